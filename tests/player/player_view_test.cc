// Modules play in a real web view: the program serves the player and Ruffle's files and fetches
// the modules, which come from a loopback server that sends no CORS headers. The player is readied
// once, as the program does, and every module plays in that same page.
#include "app/prepare_application.h"
#include "player/player.h"
#include "tests/support/page_script.h"
#include "tests/support/scripted_server.h"
#include "tests/support/swf_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <chrono>
#include <memory>
#include <string>

using morvanel::testing::runScript;
using morvanel::testing::ScriptedServer;
using morvanel::testing::SwfMovie;

namespace {

constexpr int kLoadTimeout = 90'000;  // readying the player compiles Ruffle on a busy machine
// A module that cannot play says so within this time.
constexpr int kFailureBound = 5'000;
constexpr qint64 kFetchLimit = qint64{16} * 1024;

// An answer without CORS headers; without a length, the body ends when the connection closes.
morvanel::testing::Script answer(const char* status, const QByteArray& body, bool withLength = true,
                                 const QString& moreHeaders = {}) {
    std::string headers = "Content-Type: application/x-shockwave-flash\r\n";
    headers += moreHeaders.toStdString();
    if (withLength) headers += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return {morvanel::testing::send(morvanel::testing::http_response(
        status, headers, std::string_view(body.constData(), body.size())))};
}

QUrl address(const ScriptedServer& server, const char* path) {
    return QUrl(QString::fromStdString(server.url(path)));
}

// Whether the view shows the movie: the view and the stage have the same size, so the movie fills
// the view at scale 1.
bool shows(QWebEngineView& view, const SwfMovie& movie) {
    return morvanel::testing::shows_movie(view.grab().toImage(), movie);
}

// Serves `movie` at `path` of `server`, has `player` play it, and waits until `view` shows it.
bool playsUntilShown(morvanel::player::Player& player, QWebEngineView& view, ScriptedServer& server,
                     const SwfMovie& movie, const char* path) {
    server.respond(answer("200 OK", swf_file(movie)));
    return player.play(address(server, path)) &&
           QTest::qWaitFor([&] { return shows(view, movie); }, kLoadTimeout);
}

// The player's message in place of a module, or "" while there is none.
QString shownMessage(QWebEnginePage& page) {
    return runScript(page, "document.getElementById('message')?.textContent ?? ''").toString();
}

// A module that is told apart from SwfMovie{} by its colours, and heard.
SwfMovie loudMovie() {
    SwfMovie movie;
    movie.background = QColor(0x20, 0x90, 0x40);
    movie.fill = QColor(0xd0, 0x20, 0x60);
    movie.tone = true;
    return movie;
}

// Whether, for a second, `view` goes on showing `movie` and its page plays no sound.
bool staysShownAndQuiet(QWebEngineView& view, const SwfMovie& movie) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1'000) {
        if (!morvanel::testing::shows_movie(view.grab().toImage(), movie) ||
            view.page()->recentlyAudible())
            return false;
        QTest::qWait(50);
    }
    return true;
}

// Stages the module `server` answers at `path`; gives whether it was fetched while `view` went on
// showing `shown`, silent.
bool stagesUnseen(morvanel::player::Player& player, QWebEngineView& view, ScriptedServer& server,
                  const char* path, const SwfMovie& shown) {
    return player.stage(address(server, path)) &&
           server.wait_for_requests(1, std::chrono::seconds(10)) && staysShownAndQuiet(view, shown);
}

}  // namespace

class PlayerViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void playsModule_data();
    void playsModule();
    void loadsSecondModuleOfItsOrigin();
    void brokenModuleSaysSo_data();
    void brokenModuleSaysSo();
    void pageReachesNoOtherOrigin();
    void stopEndsTheModule();
    void otherAddressesAreLeftAlone();
    void stagedModuleShowsAndSoundsOnlyWhenPlayed();
    void playingAnotherModuleDropsTheStagedOne();
    void stagedFailureShowsOnlyWhenPlayed_data();
    void stagedFailureShowsOnlyWhenPlayed();

private:
    std::unique_ptr<QWebEngineView> view;
    QWebEnginePage* page = nullptr;
    morvanel::player::Player* player = nullptr;
    ScriptedServer otherOrigin;
};

void PlayerViewTest::initTestCase() {
    morvanel::player::Settings settings;
    settings.ruffleDir = MORVANEL_RUFFLE_DIR;
    settings.maxFetchBytes = kFetchLimit;
    morvanel::player::attach(*QWebEngineProfile::defaultProfile(), settings);
    view = std::make_unique<QWebEngineView>();
    page = new QWebEnginePage(view.get());
    page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    view->setPage(page);
    player = new morvanel::player::Player(*page);
    view->resize(SwfMovie{}.stage);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    otherOrigin.respond(answer("200 OK", swf_file(SwfMovie{})));

    // Ready before any module is asked for.
    QSignalSpy ready(player, &morvanel::player::Player::ready);
    player->prepare();
    QTRY_VERIFY_WITH_TIMEOUT(player->isReady(), kLoadTimeout);
    QCOMPARE(ready.count(), 1);
}

void PlayerViewTest::cleanupTestCase() {
    view.reset();
}

void PlayerViewTest::playsModule_data() {
    QTest::addColumn<bool>("compressed");
    QTest::addColumn<QString>("path");
    QTest::newRow("uncompressed") << false << "/mods/first.swf";
    QTest::newRow("compressed, capitals and a query") << true << "/mods/Second.SWF?v=2";
}

void PlayerViewTest::playsModule() {
    QFETCH(bool, compressed);
    QFETCH(QString, path);
    SwfMovie movie;
    movie.compressed = compressed;
    movie.background = compressed ? QColor(0x20, 0x90, 0x40) : QColor(0x33, 0x66, 0xcc);
    ScriptedServer server;
    server.respond(answer("200 OK", swf_file(movie)));

    // Every module plays in the page readied at the start: Ruffle is not loaded again.
    QSignalSpy loads(page, &QWebEnginePage::loadStarted);
    QVERIFY(player->play(address(server, path.toUtf8().constData())));
    QTRY_VERIFY_WITH_TIMEOUT(shows(*view, movie), kLoadTimeout);
    QCOMPARE(loads.count(), 0);
    QCOMPARE(page->url().scheme(), "morvanel-player");
}

void PlayerViewTest::loadsSecondModuleOfItsOrigin() {
    SwfMovie first;
    first.load_into_level1 = "extra/second.swf";
    SwfMovie second;
    second.shape = QRect(QPoint(0, 0), second.stage);
    second.fill = QColor(0xd0, 0x20, 0x60);
    ScriptedServer server;
    server.respond(answer("200 OK", swf_file(first)));
    server.respond(answer("200 OK", swf_file(second)));

    QVERIFY(player->play(address(server, "/mods/first.swf")));
    QTRY_VERIFY_WITH_TIMEOUT(shows(*view, second), kLoadTimeout);
    const auto requests = server.requests();
    QCOMPARE(requests.size(), 2U);
    QVERIFY2(requests[1].starts_with("GET /mods/extra/second.swf "), requests[1].c_str());
}

void PlayerViewTest::brokenModuleSaysSo_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("withLength");
    QTest::addColumn<QString>("moreHeaders");
    QTest::addColumn<QString>("message");
    SwfMovie large;
    large.padding = kFetchLimit;
    SwfMovie compressed;
    compressed.compressed = true;
    // A Flash header over a body that does not inflate.
    const QByteArray damaged = swf_file(compressed).left(8) + QByteArray(64, '\x5a');
    // Another host of the same machine, with a module that would play.
    const QString elsewhere =
        QString("Location: http://localhost:%1/good.swf\r\n").arg(otherOrigin.port());

    const QString missing = QStringLiteral("无法播放：模块不存在");
    const QString refused = QStringLiteral("无法播放：访问被拒绝");
    const QString tooLarge = QStringLiteral("无法播放：模块过大");
    QTest::newRow("missing") << "404 Not Found" << QByteArray("<h1>Not Found</h1>") << true << ""
                             << missing;
    QTest::newRow("forbidden") << "403 Forbidden" << QByteArray("no") << true << "" << refused;
    QTest::newRow("sent to another origin")
        << "302 Found" << QByteArray() << true << elsewhere << refused;
    QTest::newRow("over the limit") << "200 OK" << swf_file(large) << true << "" << tooLarge;
    QTest::newRow("over the limit, no length")
        << "200 OK" << swf_file(large) << false << "" << tooLarge;
    QTest::newRow("not a Flash file") << "200 OK" << QByteArray("PK\x03\x04 this is no Flash file")
                                      << true << "" << QStringLiteral("无法播放：不是 Flash 模块");
    QTest::newRow("empty") << "200 OK" << QByteArray() << true << ""
                           << QStringLiteral("无法播放：不是 Flash 模块");
    QTest::newRow("damaged") << "200 OK" << damaged << true << ""
                             << QStringLiteral("无法播放：模块无法运行");

    // What the file's header promises, against what arrives.
    const QString incomplete = QStringLiteral("无法播放：模块不完整");
    const QByteArray whole = swf_file(SwfMovie{});
    const QByteArray wholeCompressed = swf_file(compressed);
    QTest::newRow("declaring more than it holds")
        << "200 OK" << whole.left(whole.size() - 10) << true << "" << incomplete;
    QTest::newRow("compressed, cut short")
        << "200 OK" << wholeCompressed.left(wholeCompressed.size() / 2) << true << "" << incomplete;
    QTest::newRow("closed before the length the server gave")
        << "200 OK" << whole.left(whole.size() / 2) << false
        << QString("Content-Length: %1\r\n").arg(whole.size()) << incomplete;
    // 1 GiB once inflated, 64 MiB at most.
    QByteArray huge = wholeCompressed;
    huge.replace(4, 4, QByteArray("\x00\x00\x00\x40", 4));
    QTest::newRow("declaring more than a module may be")
        << "200 OK" << huge << true << "" << tooLarge;
}

void PlayerViewTest::brokenModuleSaysSo() {
    QFETCH(QString, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, withLength);
    QFETCH(QString, moreHeaders);
    QFETCH(QString, message);
    ScriptedServer server;
    server.respond(answer(status.toLatin1().constData(), body, withLength, moreHeaders));

    QVERIFY(player->play(address(server, "/mods/broken.swf")));
    QTRY_COMPARE_WITH_TIMEOUT(shownMessage(*page), message, kFailureBound);
    // The message fits the view as it is: nothing cut off, nothing to scroll, nothing of Ruffle's.
    QCOMPARE(runScript(*page,
                       "(() => { const m = document.getElementById('message');"
                       "  return m.scrollWidth <= m.clientWidth &&"
                       "    m.scrollHeight <= m.clientHeight && m.clientWidth <= innerWidth &&"
                       "    m.clientHeight <= innerHeight &&"
                       "    document.documentElement.scrollHeight <= innerHeight &&"
                       "    document.getElementById('player') === null; })()")
                 .toBool(),
             true);

    // The page goes on playing what it is given next.
    ScriptedServer next;
    QVERIFY(playsUntilShown(*player, *view, next, SwfMovie{}, "/good.swf"));
    QCOMPARE(shownMessage(*page), QString());
}

void PlayerViewTest::pageReachesNoOtherOrigin() {
    // A module plays, so the page's own routing knows an origin: the module's, not this one.
    const SwfMovie movie;
    ScriptedServer modules;
    QVERIFY(playsUntilShown(*player, *view, modules, movie, "/m.swf"));

    ScriptedServer elsewhere;
    elsewhere.respond(answer("200 OK", swf_file(movie)));
    const QString target = address(elsewhere, "/x").toString();
    runScript(*page, QString("window.refusals = 0;"
                             "document.addEventListener('securitypolicyviolation',"
                             "  () => window.refusals++);"
                             "fetch('%1?fetch').catch(() => {});"
                             "const r = new XMLHttpRequest(); r.open('GET', '%1?xhr'); r.send();"
                             "new Image().src = '%1?img';")
                         .arg(target));
    QTRY_COMPARE(runScript(*page, "window.refusals").toInt(), 3);
    QTest::qWait(500);
    QCOMPARE(elsewhere.requests().size(), 0U);
    // The module's own origin is still reached, through the program.
    const std::size_t before = modules.requests().size();
    runScript(
        *page,
        QString("fetch('%1').catch(() => {})").arg(address(modules, "/again.swf").toString()));
    QTRY_COMPARE(modules.requests().size(), before + 1);
}

void PlayerViewTest::stopEndsTheModule() {
    const SwfMovie movie;
    ScriptedServer server;
    QVERIFY(playsUntilShown(*player, *view, server, movie, "/m.swf"));

    player->stop();
    QTRY_COMPARE(runScript(*page, "document.body.childElementCount").toInt(), 0);
    QTRY_VERIFY(!shows(*view, movie));
}

void PlayerViewTest::otherAddressesAreLeftAlone() {
    QSignalSpy loads(page, &QWebEnginePage::loadStarted);
    for (const QString address :
         {"", "about:blank", "在此点击鼠标右键复制地址", "http://127.0.0.1:9/index.html"}) {
        QVERIFY2(!player->play(QUrl(address)), qPrintable(address));
    }
    QTest::qWait(200);
    QCOMPARE(loads.count(), 0);
}

void PlayerViewTest::stagedModuleShowsAndSoundsOnlyWhenPlayed() {
    const SwfMovie shown;
    ScriptedServer shownServer;
    QVERIFY(playsUntilShown(*player, *view, shownServer, shown, "/shown.swf"));
    QTRY_VERIFY_WITH_TIMEOUT(!page->recentlyAudible(), 10'000);

    const SwfMovie loud = loudMovie();
    ScriptedServer server;
    server.respond(answer("200 OK", swf_file(loud)));
    QVERIFY(stagesUnseen(*player, *view, server, "/loud.swf", shown));

    // Played, the staged module shows and is heard, without a second fetch.
    QVERIFY(player->play(address(server, "/loud.swf")));
    QTRY_VERIFY_WITH_TIMEOUT(shows(*view, loud), kLoadTimeout);
    QTRY_VERIFY(page->recentlyAudible());
    QCOMPARE(server.requests().size(), 1U);
    QTRY_COMPARE(runScript(*page, "document.body.childElementCount").toInt(), 1);
    player->stop();
}

void PlayerViewTest::playingAnotherModuleDropsTheStagedOne() {
    const SwfMovie shown;
    ScriptedServer shownServer;
    QVERIFY(playsUntilShown(*player, *view, shownServer, shown, "/shown.swf"));
    QTRY_VERIFY_WITH_TIMEOUT(!page->recentlyAudible(), 10'000);
    const SwfMovie loud = loudMovie();
    ScriptedServer loudServer;
    loudServer.respond(answer("200 OK", swf_file(loud)));
    QVERIFY(stagesUnseen(*player, *view, loudServer, "/loud.swf", shown));
    QCOMPARE(runScript(*page, "document.body.childElementCount").toInt(), 2);

    // Another module plays alone: the staged one is gone, and never heard.
    SwfMovie other;
    other.shape = QRect(135, 0, 135, 184);
    ScriptedServer otherServer;
    QVERIFY(playsUntilShown(*player, *view, otherServer, other, "/other.swf"));
    QTRY_COMPARE(runScript(*page, "document.body.childElementCount").toInt(), 1);
    QVERIFY(staysShownAndQuiet(*view, other));

    // Played after all, it is fetched anew.
    QVERIFY(player->play(address(loudServer, "/loud.swf")));
    QTRY_VERIFY_WITH_TIMEOUT(shows(*view, loud), kLoadTimeout);
    QCOMPARE(loudServer.requests().size(), 2U);
    player->stop();
}

void PlayerViewTest::stagedFailureShowsOnlyWhenPlayed_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    SwfMovie compressed;
    compressed.compressed = true;
    QTest::newRow("missing") << "404 Not Found" << QByteArray("<h1>Not Found</h1>")
                             << QStringLiteral("无法播放：模块不存在");
    QTest::newRow("not a Flash file") << "200 OK" << QByteArray("PK\x03\x04 no Flash")
                                      << QStringLiteral("无法播放：不是 Flash 模块");
    QTest::newRow("damaged") << "200 OK" << swf_file(compressed).left(8) + QByteArray(64, '\x5a')
                             << QStringLiteral("无法播放：模块无法运行");
}

void PlayerViewTest::stagedFailureShowsOnlyWhenPlayed() {
    QFETCH(QString, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    const SwfMovie shown;
    ScriptedServer shownServer;
    QVERIFY(playsUntilShown(*player, *view, shownServer, shown, "/shown.swf"));
    QVERIFY(staysShownAndQuiet(*view, shown));

    ScriptedServer server;
    server.respond(answer(status.toLatin1().constData(), body));
    QVERIFY(stagesUnseen(*player, *view, server, "/broken.swf", shown));
    QCOMPARE(shownMessage(*page), QString());

    QVERIFY(player->play(address(server, "/broken.swf")));
    QTRY_COMPARE_WITH_TIMEOUT(shownMessage(*page), message, kFailureBound);
    QCOMPARE(server.requests().size(), 1U);
}

int main(int argc, char** argv) {
    morvanel::prepare_application();
    QApplication app(argc, argv);
    PlayerViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "player_view_test.moc"
