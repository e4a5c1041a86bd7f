// Modules play in a real web view: the program serves the player and Ruffle's files and fetches
// the modules, which come from a loopback server that sends no CORS headers. The player is readied
// once, as the program does, and every module plays in that same page.
#include "app/prepare_application.h"
#include "player/player.h"
#include "sample/modules/swf_writer.h"
#include "tests/support/page_script.h"
#include "tests/support/scripted_server.h"
#include "tests/support/swf_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <chrono>
#include <memory>
#include <optional>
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

// The staged player's state in `page`: "waiting" (loaded, not running), "loading", "running", or
// "gone" when nothing is staged (or a staged module failed).
QString stagedState(QWebEnginePage& page) {
    return runScript(page,
                     "(() => { const staged = [...document.body.children]"
                     "    .find((e) => e.id !== 'player' && e.id !== 'message');"
                     "  if (!staged) return 'gone';"
                     "  const ruffle = staged.ruffle();"
                     "  if (ruffle.readyState !== 2) return 'loading';"
                     "  return ruffle.isPlaying ? 'running' : 'waiting'; })()")
        .toString();
}

// Whether a thread of this process, the web engine's browser, polls gamepads.
bool pollsGamepads() {
    for (const QString& thread :
         QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name("/proc/self/task/" + thread + "/comm");
        if (name.open(QIODevice::ReadOnly) && name.readAll().startsWith("Gamepad")) return true;
    }
    return false;
}

// A movie of two frames, each a movie of the fixture's own (SwfMovie{}, then its shape moved to
// the right half), one frame in 256 s.
QByteArray twoFrameMovie() {
    const SwfMovie first;
    morvanel::swf::MovieWriter writer(first.stage.width(), first.stage.height(), 1.0 / 256,
                                      {0x33, 0x66, 0xcc});
    const morvanel::swf::CharacterId shape = writer.define_shape(
        {{0xff, 0xcc, 0x00}, {morvanel::swf::rectangle_outline({0, 0}, 135, 184)}});
    writer.place(1, shape);
    writer.show_frame();
    writer.move(1, {morvanel::swf::Matrix::transform({135, 0}), std::nullopt});
    writer.show_frame();
    return QByteArray::fromStdString(std::move(writer).finish(morvanel::swf::Compression::none));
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
    void ruffleRunsFramesByTheAnimationClock();
    void gamepadsAreNeverPolled();

private:
    // Plays `shown` and, once it shows and the page is silent, stages the module `server` answers
    // at `path`. Gives whether the staged module was fetched and its player made, or its failure
    // taken in, while the view went on showing `shown` and the page played no sound.
    bool showThenStage(ScriptedServer& server, const char* path, const SwfMovie& shown = {});

    std::unique_ptr<QWebEngineView> view;
    QWebEnginePage* page = nullptr;
    morvanel::player::Player* player = nullptr;
    ScriptedServer otherOrigin;
    ScriptedServer shownOrigin;
};

bool PlayerViewTest::showThenStage(ScriptedServer& server, const char* path,
                                   const SwfMovie& shown) {
    if (!playsUntilShown(*player, *view, shownOrigin, shown, "/shown.swf") ||
        !QTest::qWaitFor([this] { return !page->recentlyAudible(); }, 10'000) ||
        !player->stage(address(server, path)) ||
        !QTest::qWaitFor(
            [this] {
                const QString state = stagedState(*page);
                return state == "waiting" || state == "gone";
            },
            kLoadTimeout))
        return false;
    return server.requests().size() == 1 && shows(*view, shown) && !page->recentlyAudible();
}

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
    // Ruffle was readied in a frame, which is gone with its instance; the page made none.
    QCOMPARE(runScript(*page, "document.body.children.length").toInt(), 0);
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

    // Ruffle fetches the module with the page's fetch(), looked up as it fetches, which player.js
    // routes through the program: the server sends no CORS headers, so a module that shows came
    // that way. Every module plays in the page readied at the start: Ruffle is not loaded again.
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
    // A Flash header over a body that does not inflate: Ruffle gives no error for it, but shows its
    // panic panel (#panic in the player's shadow root), which the page replaces with the message.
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
    // The browser refuses them before any request is made.
    QTRY_COMPARE(runScript(*page, "window.refusals").toInt(), 3);
    // The module's own origin is still reached, through the program, after them.
    const std::size_t before = modules.requests().size();
    runScript(
        *page,
        QString("fetch('%1').catch(() => {})").arg(address(modules, "/again.swf").toString()));
    QTRY_COMPARE(modules.requests().size(), before + 1);
    QCOMPARE(elsewhere.requests().size(), 0U);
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
    runScript(*page, "0");  // a turn of the page after the calls
    QCOMPARE(loads.count(), 0);
}

void PlayerViewTest::stagedModuleShowsAndSoundsOnlyWhenPlayed() {
    const SwfMovie loud = loudMovie();
    ScriptedServer server;
    server.respond(answer("200 OK", swf_file(loud)));
    QVERIFY(showThenStage(server, "/loud.swf"));
    QCOMPARE(stagedState(*page), QStringLiteral("waiting"));

    // Played, the staged module shows and is heard, without a second fetch.
    QVERIFY(player->play(address(server, "/loud.swf")));
    QTRY_VERIFY_WITH_TIMEOUT(shows(*view, loud), kLoadTimeout);
    QTRY_VERIFY(page->recentlyAudible());
    QCOMPARE(server.requests().size(), 1U);
    QTRY_COMPARE(runScript(*page, "document.body.childElementCount").toInt(), 1);
    player->stop();
}

void PlayerViewTest::playingAnotherModuleDropsTheStagedOne() {
    const SwfMovie loud = loudMovie();
    ScriptedServer loudServer;
    loudServer.respond(answer("200 OK", swf_file(loud)));
    QVERIFY(showThenStage(loudServer, "/loud.swf"));

    // Another module plays alone: the staged one is gone, and was never heard.
    SwfMovie other;
    other.shape = QRect(135, 0, 135, 184);
    ScriptedServer otherServer;
    QVERIFY(playsUntilShown(*player, *view, otherServer, other, "/other.swf"));
    QTRY_COMPARE(stagedState(*page), QStringLiteral("gone"));
    QVERIFY(shows(*view, other));
    QVERIFY(!page->recentlyAudible());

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
    ScriptedServer server;
    server.respond(answer(status.toLatin1().constData(), body));
    QVERIFY(showThenStage(server, "/broken.swf"));
    QCOMPARE(shownMessage(*page), QString());

    QVERIFY(player->play(address(server, "/broken.swf")));
    QTRY_COMPARE_WITH_TIMEOUT(shownMessage(*page), message, kFailureBound);
    QCOMPARE(server.requests().size(), 1U);
}

void PlayerViewTest::ruffleRunsFramesByTheAnimationClock() {
    // The player has a staged module's first frame run at the next animation frame by moving the
    // time Ruffle's animation frames are given ahead (player.js, showStaged): Ruffle must run a
    // module's frames by that time, and by nothing else. Here the clock stands, and moves only a
    // frame period (256 s) at a time.
    runScript(*page,
              "window.clock = { at: null, ahead: 0, frames: 0 };"
              "window.pageAnimationFrame = window.requestAnimationFrame;"
              "window.requestAnimationFrame = (callback) => window.pageAnimationFrame((time) => {"
              "  if (window.clock.at === null) window.clock.at = time; window.clock.frames++;"
              "  callback(window.clock.at + window.clock.ahead); });");
    ScriptedServer server;
    server.respond(answer("200 OK", twoFrameMovie()));
    QVERIFY(player->play(address(server, "/two.swf")));
    QTRY_VERIFY_WITH_TIMEOUT(
        runScript(*page,
                  "document.getElementById('player')?.ruffle().readyState === 2 && "
                  "window.clock.frames >= 10")
            .toBool(),
        kLoadTimeout);
    SwfMovie second;
    second.shape = QRect(135, 0, 135, 184);
    QVERIFY(!shows(*view, SwfMovie{}) && !shows(*view, second));

    runScript(*page, "window.clock.ahead = 256001");
    QTRY_VERIFY_WITH_TIMEOUT(shows(*view, SwfMovie{}), 10'000);
    runScript(*page, "window.clock.ahead = 2 * 256001");
    QTRY_VERIFY_WITH_TIMEOUT(shows(*view, second), 10'000);

    player->stop();
    runScript(*page, "window.requestAnimationFrame = window.pageAnimationFrame");
}

void PlayerViewTest::gamepadsAreNeverPolled() {
    // Ruffle asks for the gamepads at every frame; the page answers with none, so that the engine
    // never starts polling them (player.js).
    ScriptedServer server;
    QVERIFY(playsUntilShown(*player, *view, server, SwfMovie{}, "/m.swf"));
    runScript(*page,
              "window.frameCount = 0;"
              "(function count() { window.frameCount++; requestAnimationFrame(count); })();");
    QTRY_VERIFY(runScript(*page, "window.frameCount").toInt() >= 30);
    QVERIFY(!pollsGamepads());
    player->stop();
}

int main(int argc, char** argv) {
    morvanel::prepare_application();
    QApplication app(argc, argv);
    PlayerViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "player_view_test.moc"
