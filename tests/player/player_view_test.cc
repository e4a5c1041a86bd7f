// Modules play in a real web view: the program serves the player and Ruffle's files and fetches
// the modules, which come from a loopback server that sends no CORS headers.
#include "app/prepare_application.h"
#include "player/player.h"
#include "tests/support/scripted_server.h"
#include "tests/support/swf_fixture.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <memory>
#include <string>

using morvanel::testing::ScriptedServer;
using morvanel::testing::SwfMovie;

namespace {

constexpr int kLoadTimeout = 90'000;  // the first load compiles Ruffle on a busy machine
constexpr qint64 kFetchLimit = 16 * 1024;

// An answer without CORS headers; without a length, the body ends when the connection closes.
morvanel::testing::Script answer(const char* status, const QByteArray& body,
                                 bool with_length = true, const QString& more_headers = {}) {
    std::string headers = "Content-Type: application/x-shockwave-flash\r\n";
    headers += more_headers.toStdString();
    if (with_length) headers += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return {morvanel::testing::send(morvanel::testing::http_response(
        status, headers, std::string_view(body.constData(), body.size())))};
}

// Whether the view shows the movie: the view and the stage have the same size, so the movie fills
// the view at scale 1.
bool shows(QWebEngineView& view, const SwfMovie& movie) {
    return morvanel::testing::shows_movie(view.grab().toImage(), movie);
}

QVariant run_script(QWebEngineView& view, const QString& script) {
    QVariant result;
    bool done = false;
    view.page()->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10'000)) return {};
    return result;
}

// Ruffle's error panel, as the player shows it in the view.
bool shows_ruffle_error(QWebEngineView& view) {
    return run_script(view,
                      "document.getElementById('player')?.shadowRoot"
                      "?.querySelector('#panic') != null")
        .toBool();
}

}  // namespace

class PlayerViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        morvanel::player::Settings settings;
        settings.ruffle_dir = MORVANEL_RUFFLE_DIR;
        settings.max_fetch_bytes = kFetchLimit;
        morvanel::player::attach(*QWebEngineProfile::defaultProfile(), settings);
        view = std::make_unique<QWebEngineView>();
        view->resize(SwfMovie{}.stage);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        other_origin.respond(answer("200 OK", swf_file(SwfMovie{})));
    }
    void cleanupTestCase() { view.reset(); }

    void plays_module_data() {
        QTest::addColumn<bool>("compressed");
        QTest::addColumn<QString>("path");
        QTest::newRow("uncompressed") << false << "/mods/first.swf";
        QTest::newRow("compressed, capitals and a query") << true << "/mods/Second.SWF?v=2";
    }
    void plays_module() {
        QFETCH(bool, compressed);
        QFETCH(QString, path);
        SwfMovie movie;
        movie.compressed = compressed;
        movie.background = compressed ? QColor(0x20, 0x90, 0x40) : QColor(0x33, 0x66, 0xcc);
        ScriptedServer server;
        server.respond(answer("200 OK", swf_file(movie)));

        QVERIFY(morvanel::player::show_module(*view, server.url(path.toStdString()).c_str()));
        QTRY_VERIFY_WITH_TIMEOUT(shows(*view, movie), kLoadTimeout);
        QCOMPARE(view->url().scheme(), "morvanel-player");
    }

    void loads_second_module_of_its_origin() {
        SwfMovie first;
        first.load_into_level1 = "extra/second.swf";
        SwfMovie second;
        second.shape = QRect(QPoint(0, 0), second.stage);
        second.fill = QColor(0xd0, 0x20, 0x60);
        ScriptedServer server;
        server.respond(answer("200 OK", swf_file(first)));
        server.respond(answer("200 OK", swf_file(second)));

        QVERIFY(morvanel::player::show_module(*view, server.url("/mods/first.swf").c_str()));
        QTRY_VERIFY_WITH_TIMEOUT(shows(*view, second), kLoadTimeout);
        const auto requests = server.requests();
        QCOMPARE(requests.size(), 2U);
        QVERIFY2(requests[1].starts_with("GET /mods/extra/second.swf "), requests[1].c_str());
    }

    void broken_module_shows_error_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("with_length");
        QTest::addColumn<QString>("more_headers");
        SwfMovie large;
        large.padding = kFetchLimit;
        // Another host of the same machine, with a module that would play.
        const QString elsewhere =
            QString("Location: http://localhost:%1/good.swf\r\n").arg(other_origin.port());
        QTest::newRow("missing") << "404 Not Found" << QByteArray("<h1>Not Found</h1>") << true
                                 << "";
        QTest::newRow("garbage") << "200 OK" << QByteArray("PK\x03\x04 this is no Flash file")
                                 << true << "";
        QTest::newRow("over the limit") << "200 OK" << swf_file(large) << true << "";
        QTest::newRow("over the limit, no length") << "200 OK" << swf_file(large) << false << "";
        QTest::newRow("sent to another origin") << "302 Found" << QByteArray() << true << elsewhere;
    }
    void broken_module_shows_error() {
        QFETCH(QString, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, with_length);
        QFETCH(QString, more_headers);
        ScriptedServer server;
        server.respond(answer(status.toLatin1().constData(), body, with_length, more_headers));
        QVERIFY(morvanel::player::show_module(*view, server.url("/mods/broken.swf").c_str()));
        QTRY_VERIFY_WITH_TIMEOUT(shows_ruffle_error(*view), kLoadTimeout);

        // The view goes on playing what it is given next.
        const SwfMovie good;
        ScriptedServer next;
        next.respond(answer("200 OK", swf_file(good)));
        QVERIFY(morvanel::player::show_module(*view, next.url("/good.swf").c_str()));
        QTRY_VERIFY_WITH_TIMEOUT(shows(*view, good), kLoadTimeout);
    }

    void other_addresses_are_left_to_the_view() {
        const QUrl before = view->url();
        for (const QString address :
             {"", "about:blank", "在此点击鼠标右键复制地址", "http://127.0.0.1:9/index.html"}) {
            QVERIFY2(!morvanel::player::show_module(*view, address), qPrintable(address));
            QCOMPARE(view->url(), before);
        }
    }

private:
    std::unique_ptr<QWebEngineView> view;
    ScriptedServer other_origin;
};

int main(int argc, char** argv) {
    morvanel::prepare_application();
    QApplication app(argc, argv);
    PlayerViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "player_view_test.moc"
