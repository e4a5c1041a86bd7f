// The player's address rules: which addresses are modules, and what each request on the player's
// scheme is answered with; and the web engine's flags the player adds to the user's.
#include "player/routing.h"
#include "player/player.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using morvanel::player::Request;
using morvanel::player::Route;

// Registering Route::Kind as a metatype lets it be a QTest data column, stored by
// addColumn<Route::Kind> and read back with QFETCH.
Q_DECLARE_METATYPE(Route::Kind)

namespace {

// The module of session "s1". The fetch rows accept only addresses that share its scheme, host and
// port 8080, and reject the rows that change any one of them.
const QUrl kModule("http://127.0.0.1:8080/mods/a.swf");
// The module of session "s2", used by the row that spells out https's default port 443.
const QUrl kSecureModule("https://example.org/b.swf");

// The session lookup that routeRequest is given. Only "s1" and "s2" have a module; any other
// session gives an empty QUrl, which the "unknown session" row expects to be rejected.
QUrl moduleOf(const QString& session) {
    if (session == "s1") return kModule;
    if (session == "s2") return kSecureModule;
    return {};
}

// Adds one row to routes_data in the order of its columns: url, method, initiator, kind, file,
// remote. An empty file or remote means the route must leave that field empty.
void add(const char* name, const QString& url, const QString& method, const QString& initiator,
         Route::Kind kind, const QString& file, const QString& remote) {
    QTest::newRow(name) << url << method << initiator << kind << file << remote;
}

QString fetch(const QString& session, const QString& address) {
    return "morvanel-player://player/fetch?session=" + session +
           "&url=" + QString::fromLatin1(QUrl::toPercentEncoding(address));
}

}  // namespace

// routeRequest, isModuleAddress and the flag helpers are checked here as plain functions, given a
// folder and a session lookup, without a web page.
class RoutingTest : public QObject {
    Q_OBJECT

private slots:
    // Builds a Ruffle folder of empty files inside a temporary directory. Only the names and the
    // existence of the files matter to the routing rows, not their contents.
    void initTestCase() {
        QVERIFY(root.isValid());
        ruffleDir = root.filePath("ruffle");
        const QDir dir(ruffleDir);
        QVERIFY(dir.mkpath("sub"));
        // One file for each case the routes rows check: script, chunk and wasm, which are served,
        // and another extension, a hidden name and a sub folder, which are rejected.
        for (const char* name : {"ruffle.js", "core.ruffle.1a2b.js", "0f1e.wasm", "notes.txt",
                                 ".hidden.js", "sub/inner.js"}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // A file beside the bundle that no request may reach.
        QFile secret(root.filePath("secret.js"));
        // secret.js lies in the parent of the Ruffle folder, which is where the ".." rows try to
        // reach.
        QVERIFY(secret.open(QIODevice::WriteOnly));
    }

    // The path's last suffix decides, in any case of letters. The query and the fragment are
    // ignored, so "?w=.html" does not hide a module, and "?file=m.swf" does not make one.
    void moduleAddresses_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("isModule");
        QTest::newRow("module") << "http://a.example/x/m.swf" << true;
        QTest::newRow("capitals") << "http://a.example/x/M.SWF" << true;
        QTest::newRow("query") << "http://a.example/m.swf?v=2&w=.html" << true;
        QTest::newRow("fragment") << "http://a.example/m.swf#start" << true;
        QTest::newRow("https") << "https://a.example/m.Swf" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("placeholder") << "在此点击鼠标右键复制地址" << false;
        QTest::newRow("page") << "http://a.example/index.html" << false;
        QTest::newRow("swf inside the name") << "http://a.example/m.swf.html" << false;
        QTest::newRow("swf in the query only") << "http://a.example/play?file=m.swf" << false;
        QTest::newRow("no dot") << "http://a.example/swf" << false;
    }
    void moduleAddresses() {
        QFETCH(QString, address);
        QFETCH(bool, isModule);
        QCOMPARE(morvanel::player::isModuleAddress(QUrl(address)), isModule);
    }

    void routes_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("initiator");
        QTest::addColumn<Route::Kind>("kind");
        QTest::addColumn<QString>("file");    // under the Ruffle folder
        QTest::addColumn<QString>("remote");  // the address fetched for the player

        // The player page carries its session in the query. The page is still served without one,
        // as the next row shows.
        const QString page = "morvanel-player://player/player.html?session=s1";
        const QString player = "morvanel-player://player";
        const QString webPage = "http://127.0.0.1:8080";
        const QString ruffle = "morvanel-player://player/ruffle/";
        using K = Route::Kind;

        // An empty initiator stands for a request the program opened itself. The page is served
        // then, and also to the player's own origin, but not to a web page's origin or to a POST.
        add("page, opened by the program", page, "GET", "", K::Page, "", "");
        add("page without a session", player + "/player.html", "GET", "", K::Page, "", "");
        add("page, opened by a player page", page, "GET", player, K::Page, "", "");
        add("page, opened by a web page", page, "GET", webPage, K::Rejected, "", "");
        add("page, posted", page, "POST", "", K::Rejected, "", "");
        add("page on another host", "morvanel-player://elsewhere/player.html", "GET", "",
            K::Rejected, "", "");
        add("page with a port", "morvanel-player://player:81/player.html", "GET", "", K::Rejected,
            "", "");
        add("page on file:", "file:///player.html", "GET", "", K::Rejected, "", "");
        add("page over http", "http://player/player.html", "GET", "", K::Rejected, "", "");
        // The page's script is served only to the player's origin, never to a request with no
        // initiator.
        add("script", player + "/player.js", "GET", player, K::PageScript, "", "");
        add("script, opened by the program", player + "/player.js", "GET", "", K::Rejected, "", "");
        add("unknown path", player + "/etc/passwd", "GET", player, K::Rejected, "", "");
        add("root", player + "/", "GET", player, K::Rejected, "", "");

        add("ruffle script", ruffle + "ruffle.js", "GET", player, K::RuffleFile, "ruffle.js", "");
        add("ruffle chunk", ruffle + "core.ruffle.1a2b.js", "GET", player, K::RuffleFile,
            "core.ruffle.1a2b.js", "");
        add("ruffle wasm", ruffle + "0f1e.wasm", "GET", player, K::RuffleFile, "0f1e.wasm", "");
        add("ruffle, for a web page", ruffle + "ruffle.js", "GET", webPage, K::Rejected, "", "");
        add("ruffle, missing file", ruffle + "missing.js", "GET", player, K::Rejected, "", "");
        add("ruffle, other kind of file", ruffle + "notes.txt", "GET", player, K::Rejected, "", "");
        add("ruffle, hidden file", ruffle + ".hidden.js", "GET", player, K::Rejected, "", "");
        add("ruffle, sub folder", ruffle + "sub/inner.js", "GET", player, K::Rejected, "", "");
        // Plain and percent-encoded ".." and encoded slashes must not escape the Ruffle folder or
        // enter its sub folder.
        add("ruffle, ..", ruffle + "../secret.js", "GET", player, K::Rejected, "", "");
        add("ruffle, encoded ..", ruffle + "%2e%2e%2fsecret.js", "GET", player, K::Rejected, "",
            "");
        add("ruffle, encoded slash", ruffle + "sub%2Finner.js", "GET", player, K::Rejected, "", "");

        const QString module = kModule.toString();
        add("fetch the module", fetch("s1", module), "GET", player, K::Remote, "", module);
        add("fetch of the module's origin", fetch("s1", "http://127.0.0.1:8080/other/b.swf?x=1"),
            "GET", player, K::Remote, "", "http://127.0.0.1:8080/other/b.swf?x=1");
        add("fetch, fragment dropped", fetch("s1", module + "#top"), "GET", player, K::Remote, "",
            module);
        add("fetch, default port spelled out", fetch("s2", "https://EXAMPLE.org:443/c.swf"), "GET",
            player, K::Remote, "", "https://example.org:443/c.swf");
        add("fetch, another host", fetch("s1", "http://127.0.0.2:8080/mods/a.swf"), "GET", player,
            K::Rejected, "", "");
        add("fetch, another port", fetch("s1", "http://127.0.0.1:8081/mods/a.swf"), "GET", player,
            K::Rejected, "", "");
        add("fetch, another scheme", fetch("s1", "https://127.0.0.1:8080/mods/a.swf"), "GET",
            player, K::Rejected, "", "");
        add("fetch, file:", fetch("s1", "file:///etc/passwd"), "GET", player, K::Rejected, "", "");
        add("fetch, the player's own scheme", fetch("s1", "morvanel-player://player/player.js"),
            "GET", player, K::Rejected, "", "");
        add("fetch, relative address", fetch("s1", "b.swf"), "GET", player, K::Rejected, "", "");
        add("fetch, unknown session", fetch("s9", module), "GET", player, K::Rejected, "", "");
        add("fetch, posted", fetch("s1", module), "POST", player, K::Rejected, "", "");
        add("fetch, opened by the program", fetch("s1", module), "GET", "", K::Rejected, "", "");
        add("fetch, for a web page of the module's origin", fetch("s1", module), "GET", webPage,
            K::Rejected, "", "");
    }
    void routes() {
        QFETCH(QString, url);
        QFETCH(QString, method);
        QFETCH(QString, initiator);
        QFETCH(Route::Kind, kind);
        QFETCH(QString, file);
        QFETCH(QString, remote);

        // QUrl("") gives an empty initiator, which is what the rows marked "opened by the program"
        // rely on.
        const Request request{QUrl(url), method.toLatin1(), QUrl(initiator)};
        const Route route = morvanel::player::routeRequest(request, ruffleDir, moduleOf);
        QCOMPARE(route.kind, kind);
        // The file column is relative to the Ruffle folder, so the expected path is that folder
        // joined with it. An empty column expects a null QString.
        QCOMPARE(route.file, file.isEmpty() ? QString() : QDir(ruffleDir).filePath(file));
        QCOMPARE(route.remote, remote.isEmpty() ? QUrl() : QUrl(remote));
        // A remote route must also name the module of the session given in the url's own query,
        // here kModule or kSecureModule.
        if (kind == Route::Kind::Remote)
            QCOMPARE(route.module, moduleOf(QUrlQuery(QUrl(url)).queryItemValue("session")));
    }

    // The player's flags follow the user's, separated by spaces. Each one is left out when the
    // user already gives a flag of that name, so both are left out when the user gives both.
    void engineFlags_data() {
        QTest::addColumn<QByteArray>("given");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray script = morvanel::player::kScriptEngineFlags;
        const QByteArray audio = morvanel::player::kAudioServiceFlag;
        QTest::newRow("none") << QByteArray() << script + ' ' + audio;
        QTest::newRow("others kept")
            << QByteArray("--disable-gpu") << "--disable-gpu " + script + ' ' + audio;
        QTest::newRow("script engine flags of the user's")
            << QByteArray("--js-flags=--no-lazy") << "--js-flags=--no-lazy " + audio;
        QTest::newRow("an audio time-out of the user's")
            << QByteArray("--audio-service-quit-timeout-ms=-1")
            << "--audio-service-quit-timeout-ms=-1 " + script;
        QTest::newRow("both the user's")
            << QByteArray("--js-flags=--jitless --audio-service-quit-timeout-ms=9")
            << QByteArray("--js-flags=--jitless --audio-service-quit-timeout-ms=9");
    }

    void engineFlags() {
        QFETCH(QByteArray, given);
        QFETCH(QByteArray, expected);
        QCOMPARE(morvanel::player::withEngineFlags(given), expected);
    }

    // Tunables are joined with ':', and the player's follows the user's. When the user gives the
    // mmap_threshold setting of the last row, the text comes back unchanged, without the player's
    // tunable.
    void mallocTunable_data() {
        QTest::addColumn<QByteArray>("given");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray tunable = morvanel::player::kMallocTunable;
        QTest::newRow("none") << QByteArray() << tunable;
        QTest::newRow("others kept")
            << QByteArray("glibc.malloc.arena_max=2") << "glibc.malloc.arena_max=2:" + tunable;
        QTest::newRow("the user's") << QByteArray("glibc.malloc.mmap_threshold=4096")
                                    << QByteArray("glibc.malloc.mmap_threshold=4096");
    }

    void mallocTunable() {
        QFETCH(QByteArray, given);
        QFETCH(QByteArray, expected);
        QCOMPARE(morvanel::player::withMallocTunable(given), expected);
    }

private:
    // Removed with the test object. ruffleDir is its "ruffle" sub folder, and secret.js lies at
    // its top.
    QTemporaryDir root;
    QString ruffleDir;
};

// Runs with a QCoreApplication, since none of the functions under test opens a window.
QTEST_GUILESS_MAIN(RoutingTest)
#include "routing_test.moc"
