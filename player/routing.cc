#include "player/routing.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrlQuery>

#include <utility>

namespace morvanel::player {
namespace {

bool is_web_scheme(const QString& scheme) {
    return scheme == "http" || scheme == "https";
}

bool is_player_origin(const QUrl& url) {
    return url.scheme() == kScheme && url.host() == kHost && url.port() == -1 &&
           url.userInfo().isEmpty();
}

// A bare file name of Ruffle's bundle: no folder, no leading dot, only the two kinds of file the
// player loads.
bool is_ruffle_file_name(const QString& name) {
    static const QRegularExpression pattern("^[A-Za-z0-9][A-Za-z0-9._-]*\\.(js|wasm)$");
    return pattern.match(name).hasMatch();
}

Route route_of(Route::Kind kind, QString file = {}, QUrl remote = {}, QUrl module = {}) {
    return Route{kind, std::move(file), std::move(remote), std::move(module)};
}

QString query_value(const QUrl& url, const QString& key) {
    return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
}

}  // namespace

bool is_module_address(const QString& address) {
    const QUrl url(address.trimmed(), QUrl::TolerantMode);
    return url.isValid() && url.path().endsWith(".swf", Qt::CaseInsensitive);
}

QUrl player_page(const QString& session) {
    QUrl url;
    url.setScheme(kScheme);
    url.setHost(kHost);
    url.setPath("/player.html");
    QUrlQuery query;
    query.addQueryItem("session", session);
    url.setQuery(query);
    return url;
}

bool same_origin(const QUrl& a, const QUrl& b) {
    if (!a.isValid() || !b.isValid() || a.host().isEmpty()) return false;
    const QString scheme = a.scheme().toLower();
    if (!is_web_scheme(scheme) || b.scheme().toLower() != scheme) return false;
    const int default_port = scheme == "https" ? 443 : 80;
    return a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(default_port) == b.port(default_port);
}

Route route_request(const Request& request, const QString& ruffle_dir,
                    const SessionLookup& module_of) {
    const QUrl& url = request.url;
    if (request.method != "GET" || !is_player_origin(url)) return {};
    const bool from_player = is_player_origin(request.initiator);
    const bool from_program = request.initiator.isEmpty();
    const QString path = url.path(QUrl::FullyDecoded);

    if (path == "/player.html" && (from_program || from_player)) return route_of(Route::Kind::page);
    if (!from_player) return {};

    if (path == "/player.js") return route_of(Route::Kind::page_script);
    if (path == "/session.json") {
        const QUrl module = module_of(query_value(url, "id"));
        if (module.isEmpty()) return {};
        return route_of(Route::Kind::session_data, {}, {}, module);
    }
    if (path.startsWith("/ruffle/")) {
        const QString name = path.mid(QStringLiteral("/ruffle/").size());
        if (ruffle_dir.isEmpty() || !is_ruffle_file_name(name)) return {};
        const QFileInfo file(ruffle_dir + '/' + name);
        if (!file.isFile()) return {};
        return route_of(Route::Kind::ruffle_file, file.absoluteFilePath());
    }
    if (path == "/fetch") {
        const QUrl module = module_of(query_value(url, "session"));
        QUrl remote(query_value(url, "url"), QUrl::StrictMode);
        if (module.isEmpty() || !same_origin(remote, module)) return {};
        remote.setFragment({});
        return route_of(Route::Kind::remote, {}, remote, module);
    }
    return {};
}

}  // namespace morvanel::player
