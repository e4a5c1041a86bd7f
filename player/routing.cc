/*
 * Decides what each request on the player's scheme is answered with, from its method, its
 * initiator and its decoded path. routeRequest admits only GET requests on the player's own scheme
 * and host. It lets the player page through for the program or a player page, and everything else
 * only for a player page. Ruffle files are checked by name and by existence on disk. Fetches are
 * tied to a session's module through the lookup given, under the origin rules of hasWebOrigin and
 * sameOrigin.
 */
#include "player/routing.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrlQuery>

#include <utility>

namespace morvanel::player {
namespace {

// Port -1 means no port was written, so an address naming any port or carrying user info is
// refused even with the right scheme and host.
bool isPlayerOrigin(const QUrl& url) {
    return url.scheme() == kScheme && url.host() == kHost && url.port() == -1 &&
           url.userInfo().isEmpty();
}

// A bare file name of Ruffle's bundle: no folder, no leading dot, only the two kinds of file the
// player loads.
bool isRuffleFileName(const QString& name) {
    // The first character must be a letter or digit and no slash is allowed, so "ruffle.js"
    // matches while ".x.js" and "a/b.js" do not.
    static const QRegularExpression pattern("^[A-Za-z0-9][A-Za-z0-9._-]*\\.(js|wasm)$");
    return pattern.match(name).hasMatch();
}

Route routeOf(Route::Kind kind, QString file = {}, QUrl remote = {}, QUrl module = {}) {
    return Route{kind, std::move(file), std::move(remote), std::move(module)};
}

QString queryValue(const QUrl& url, const QString& key) {
    return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
}

}  // namespace

bool isWebScheme(const QString& scheme) {
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool isModuleAddress(const QUrl& address) {
    return address.isValid() && address.path().endsWith(".swf", Qt::CaseInsensitive);
}

QUrl playerPage() {
    QUrl url;
    url.setScheme(kScheme);
    url.setHost(kHost);
    url.setPath("/player.html");
    return url;
}

bool hasWebOrigin(const QUrl& url) {
    return url.isValid() && isWebScheme(url.scheme()) && !url.host().isEmpty();
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
    if (!hasWebOrigin(a) || !hasWebOrigin(b) || a.scheme() != b.scheme()) return false;
    const int defaultPort = a.scheme() == QLatin1String("https") ? 443 : 80;
    return a.host() == b.host() && a.port(defaultPort) == b.port(defaultPort);
}

Route routeRequest(const Request& request, const QString& ruffleDir,
                   const SessionLookup& moduleOf) {
    const QUrl& url = request.url;
    if (request.method != "GET" || !isPlayerOrigin(url)) return {};
    const bool fromPlayer = isPlayerOrigin(request.initiator);
    const bool fromProgram = request.initiator.isEmpty();
    const QString path = url.path(QUrl::FullyDecoded);

    if (path == "/player.html" && (fromProgram || fromPlayer)) return routeOf(Route::Kind::Page);
    if (!fromPlayer) return {};

    if (path == "/player.js") return routeOf(Route::Kind::PageScript);
    if (path.startsWith("/ruffle/")) {
        const QString name = path.mid(QStringLiteral("/ruffle/").size());
        // The name comes from the decoded path, so an encoded "%2F" has already become "/" and
        // fails the name rule.
        if (ruffleDir.isEmpty() || !isRuffleFileName(name)) return {};
        const QFileInfo file(ruffleDir + '/' + name);
        if (!file.isFile()) return {};
        return routeOf(Route::Kind::RuffleFile, file.absoluteFilePath());
    }
    if (path == "/fetch") {
        const QUrl module = moduleOf(queryValue(url, "session"));
        QUrl remote(queryValue(url, "url"), QUrl::StrictMode);
        // An unknown session gives an empty module, and an invalid or non-web url fails
        // sameOrigin, so both cases are rejected here.
        if (module.isEmpty() || !sameOrigin(remote, module)) return {};
        remote.setFragment({});
        return routeOf(Route::Kind::Remote, {}, remote, module);
    }
    return {};
}

}  // namespace morvanel::player
