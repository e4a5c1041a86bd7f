// The player's address rules: which addresses are modules, and what each request on the player's
// scheme is answered with.
#include "player/routing.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using morvanel::player::Request;
using morvanel::player::Route;

Q_DECLARE_METATYPE(Route::Kind)

namespace {

const QUrl kModule("http://127.0.0.1:8080/mods/a.swf");
const QUrl kSecureModule("https://example.org/b.swf");

QUrl module_of(const QString& session) {
    if (session == "s1") return kModule;
    if (session == "s2") return kSecureModule;
    return {};
}

void add(const char* name, const QString& url, const QString& method, const QString& initiator,
         Route::Kind kind, const QString& file, const QString& remote) {
    QTest::newRow(name) << url << method << initiator << kind << file << remote;
}

QString fetch(const QString& session, const QString& address) {
    return "morvanel-player://player/fetch?session=" + session +
           "&url=" + QString::fromLatin1(QUrl::toPercentEncoding(address));
}

}  // namespace

class RoutingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY(root.isValid());
        ruffle_dir = root.filePath("ruffle");
        const QDir dir(ruffle_dir);
        QVERIFY(dir.mkpath("sub"));
        for (const char* name : {"ruffle.js", "core.ruffle.1a2b.js", "0f1e.wasm", "notes.txt",
                                 ".hidden.js", "sub/inner.js"}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // A file beside the bundle that no request may reach.
        QFile secret(root.filePath("secret.js"));
        QVERIFY(secret.open(QIODevice::WriteOnly));
    }

    void module_addresses_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("is_module");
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
    void module_addresses() {
        QFETCH(QString, address);
        QFETCH(bool, is_module);
        QCOMPARE(morvanel::player::is_module_address(address), is_module);
    }

    void routes_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("initiator");
        QTest::addColumn<Route::Kind>("kind");
        QTest::addColumn<QString>("file");    // under the Ruffle folder
        QTest::addColumn<QString>("remote");  // the address fetched for the player

        const QString page = "morvanel-player://player/player.html?session=s1";
        const QString player = "morvanel-player://player";
        const QString web_page = "http://127.0.0.1:8080";
        const QString ruffle = "morvanel-player://player/ruffle/";
        using K = Route::Kind;

        add("page, opened by the program", page, "GET", "", K::page, "", "");
        add("page, opened by a player page", page, "GET", player, K::page, "", "");
        add("page, opened by a web page", page, "GET", web_page, K::rejected, "", "");
        add("page, posted", page, "POST", "", K::rejected, "", "");
        add("page on another host", "morvanel-player://elsewhere/player.html", "GET", "",
            K::rejected, "", "");
        add("page with a port", "morvanel-player://player:81/player.html", "GET", "", K::rejected,
            "", "");
        add("page on file:", "file:///player.html", "GET", "", K::rejected, "", "");
        add("page over http", "http://player/player.html", "GET", "", K::rejected, "", "");
        add("script", player + "/player.js", "GET", player, K::page_script, "", "");
        add("script, opened by the program", player + "/player.js", "GET", "", K::rejected, "", "");
        add("session data", player + "/session.json?id=s1", "GET", player, K::session_data, "", "");
        add("session data, unknown session", player + "/session.json?id=s9", "GET", player,
            K::rejected, "", "");
        add("session data, for a web page", player + "/session.json?id=s1", "GET", web_page,
            K::rejected, "", "");
        add("unknown path", player + "/etc/passwd", "GET", player, K::rejected, "", "");
        add("root", player + "/", "GET", player, K::rejected, "", "");

        add("ruffle script", ruffle + "ruffle.js", "GET", player, K::ruffle_file, "ruffle.js", "");
        add("ruffle chunk", ruffle + "core.ruffle.1a2b.js", "GET", player, K::ruffle_file,
            "core.ruffle.1a2b.js", "");
        add("ruffle wasm", ruffle + "0f1e.wasm", "GET", player, K::ruffle_file, "0f1e.wasm", "");
        add("ruffle, for a web page", ruffle + "ruffle.js", "GET", web_page, K::rejected, "", "");
        add("ruffle, missing file", ruffle + "missing.js", "GET", player, K::rejected, "", "");
        add("ruffle, other kind of file", ruffle + "notes.txt", "GET", player, K::rejected, "", "");
        add("ruffle, hidden file", ruffle + ".hidden.js", "GET", player, K::rejected, "", "");
        add("ruffle, sub folder", ruffle + "sub/inner.js", "GET", player, K::rejected, "", "");
        add("ruffle, ..", ruffle + "../secret.js", "GET", player, K::rejected, "", "");
        add("ruffle, encoded ..", ruffle + "%2e%2e%2fsecret.js", "GET", player, K::rejected, "",
            "");
        add("ruffle, encoded slash", ruffle + "sub%2Finner.js", "GET", player, K::rejected, "", "");

        const QString module = kModule.toString();
        add("fetch the module", fetch("s1", module), "GET", player, K::remote, "", module);
        add("fetch of the module's origin", fetch("s1", "http://127.0.0.1:8080/other/b.swf?x=1"),
            "GET", player, K::remote, "", "http://127.0.0.1:8080/other/b.swf?x=1");
        add("fetch, fragment dropped", fetch("s1", module + "#top"), "GET", player, K::remote, "",
            module);
        add("fetch, default port spelled out", fetch("s2", "https://EXAMPLE.org:443/c.swf"), "GET",
            player, K::remote, "", "https://example.org:443/c.swf");
        add("fetch, another host", fetch("s1", "http://127.0.0.2:8080/mods/a.swf"), "GET", player,
            K::rejected, "", "");
        add("fetch, another port", fetch("s1", "http://127.0.0.1:8081/mods/a.swf"), "GET", player,
            K::rejected, "", "");
        add("fetch, another scheme", fetch("s1", "https://127.0.0.1:8080/mods/a.swf"), "GET",
            player, K::rejected, "", "");
        add("fetch, file:", fetch("s1", "file:///etc/passwd"), "GET", player, K::rejected, "", "");
        add("fetch, the player's own scheme", fetch("s1", "morvanel-player://player/player.js"),
            "GET", player, K::rejected, "", "");
        add("fetch, relative address", fetch("s1", "b.swf"), "GET", player, K::rejected, "", "");
        add("fetch, unknown session", fetch("s9", module), "GET", player, K::rejected, "", "");
        add("fetch, posted", fetch("s1", module), "POST", player, K::rejected, "", "");
        add("fetch, opened by the program", fetch("s1", module), "GET", "", K::rejected, "", "");
        add("fetch, for a web page of the module's origin", fetch("s1", module), "GET", web_page,
            K::rejected, "", "");
    }
    void routes() {
        QFETCH(QString, url);
        QFETCH(QString, method);
        QFETCH(QString, initiator);
        QFETCH(Route::Kind, kind);
        QFETCH(QString, file);
        QFETCH(QString, remote);

        const Request request{QUrl(url), method.toLatin1(), QUrl(initiator)};
        const Route route = morvanel::player::route_request(request, ruffle_dir, module_of);
        QCOMPARE(route.kind, kind);
        QCOMPARE(route.file, file.isEmpty() ? QString() : QDir(ruffle_dir).filePath(file));
        QCOMPARE(route.remote, remote.isEmpty() ? QUrl() : QUrl(remote));
        if (kind == Route::Kind::session_data || kind == Route::Kind::remote)
            QCOMPARE(route.module, module_of(QUrlQuery(QUrl(url)).queryItemValue(
                                       kind == Route::Kind::remote ? "session" : "id")));
    }

private:
    QTemporaryDir root;
    QString ruffle_dir;
};

QTEST_GUILESS_MAIN(RoutingTest)
#include "routing_test.moc"
