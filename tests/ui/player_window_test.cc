// The player window, through the real window and real input: it takes the pointer where the view
// beside the list takes none, opens at the stage's size, and its controls pause, size and go with
// the main window; outside text in it shows as it stands.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWindow>
#include <algorithm>
#include <memory>
#include <string>

#include "app/prepare_application.h"
#include "player/player.h"
#include "sample/modules/sample_modules.h"
#include "tests/support/page_script.h"
#include "tests/support/swf_fixture.h"
#include "tests/ui/window_fixture.h"
#include "ui/player_window.h"
#include "ui/result_view.h"

using morvanel::PlayerWindow;
using morvanel::PlayerWindows;
using morvanel::WindowFixture;
using morvanel::testing::runScript;
namespace testing = morvanel::testing;
namespace button = morvanel::sample::button;

namespace {

constexpr int kPlayerTimeout = 90'000;  // a window's page compiles Ruffle on a busy machine
constexpr int kInputTimeout = 15'000;

bool near(QColor a, QColor b) {
    return qAbs(a.red() - b.red()) <= 8 && qAbs(a.green() - b.green()) <= 8 &&
           qAbs(a.blue() - b.blue()) <= 8;
}

QColor colour(morvanel::swf::Rgb rgb) {
    return {rgb.red, rgb.green, rgb.blue};
}

QPoint pixel(morvanel::swf::Point point) {
    return {static_cast<int>(point.x), static_cast<int>(point.y)};
}

// Whether `view`, showing the button module at its own size, shows the frame of `background`.
bool showsFrame(QWebEngineView& view, morvanel::swf::Rgb background) {
    const QImage picture = view.grab().toImage();
    return std::ranges::all_of(button::kBackgroundPoints, [&](morvanel::swf::Point point) {
        return near(picture.pixelColor(pixel(point)), colour(background));
    });
}

bool showsButton(QWebEngineView& view, morvanel::swf::Rgb face) {
    return near(view.grab().toImage().pixelColor(pixel(button::kClickPoint)), colour(face));
}

// The width of the button's face as `view` draws it: its pixels in the row through its middle.
int drawnButtonWidth(QWebEngineView& view) {
    const QImage picture = view.grab().toImage();
    const int y = picture.height() / 2;
    int width = 0;
    for (int x = 0; x < picture.width(); ++x) {
        width += near(picture.pixelColor(x, y), colour(button::kUp)) ? 1 : 0;
    }
    return width;
}

int changedPixels(const QImage& before, const QImage& after) {
    if (before.size() != after.size()) return before.width() * before.height();
    int changed = 0;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            changed += before.pixel(x, y) == after.pixel(x, y) ? 0 : 1;
        }
    }
    return changed;
}

// Waits until `page` has drawn `count` more frames; gives whether it did.
bool drawsFrames(QWebEnginePage& page, int count) {
    runScript(page, QStringLiteral("window.framesDrawn = 0; (function count() { "
                                   "if (++window.framesDrawn < %1) requestAnimationFrame(count); "
                                   "})()")
                        .arg(count));
    return QTest::qWaitFor([&] { return runScript(page, "window.framesDrawn").toInt() >= count; },
                           kInputTimeout);
}

// Moves the pointer to `point` of `widget` and clicks there, as the window system delivers it:
// through the top-level window, which hands it to whatever lies under the pointer.
void clickThroughWindow(QWidget* widget, QPoint point) {
    QWindow* window = widget->window()->windowHandle();
    const QPoint at = widget->mapTo(widget->window(), point);
    QTest::mouseMove(window, at);
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
}

void pressKeys(QWidget* window, const QKeySequence& keys) {
    QTest::keySequence(window->windowHandle(), keys);
}

// Waits until `window` shows, once it knows its size, and takes the keyboard; gives whether it
// did.
bool comesUp(PlayerWindow* window) {
    return QTest::qWaitFor([window] { return window->isVisible(); }) &&
           QTest::qWaitForWindowActive(window);
}

QAction* action(PlayerWindow* window, const char* name) {
    return window->findChild<QAction*>(QString::fromLatin1(name));
}

// A server that answers every request with `file`.
std::unique_ptr<testing::ScriptedServer> serving(const std::string& file) {
    auto server = std::make_unique<testing::ScriptedServer>();
    server->respond(testing::page(file));
    return server;
}

std::unique_ptr<testing::ScriptedServer> serving(const QByteArray& file) {
    return serving(file.toStdString());
}

}  // namespace

class PlayerWindowTest : public QObject {
    Q_OBJECT

public:
    static void initMain() { morvanel::prepare_application(); }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fitStage_data();
    void fitStage();
    void buttonWorksInTheWindowButNotInTheView();
    void opensAtTheStageSize_data();
    void opensAtTheStageSize();
    void pauseHoldsThePicture();
    void actualSizeAndFit();
    void theControlsTakeTheirKeys();
    void closingTheMainWindowClosesThePlayerWindows();
    void outsideTextShowsAsItStands();

private:
    PlayerWindows* playerWindows() const {
        return fixture->window->findChild<PlayerWindows*>(QStringLiteral("playerWindows"));
    }
    // Opens a window for `address` and waits until it is on screen.
    PlayerWindow* openWindow(const QString& address) const;

    std::unique_ptr<WindowFixture> fixture;
};

void PlayerWindowTest::initTestCase() {
    morvanel::player::Settings settings;
    settings.ruffleDir = MORVANEL_RUFFLE_DIR;
    morvanel::player::attach(*QWebEngineProfile::defaultProfile(), settings);
}

void PlayerWindowTest::init() {
    fixture = std::make_unique<WindowFixture>();
    QVERIFY(fixture->showAndWait());
}

void PlayerWindowTest::cleanup() {
    fixture.reset();
}

PlayerWindow* PlayerWindowTest::openWindow(const QString& address) const {
    PlayerWindow* window = playerWindows()->open(address);
    return window != nullptr && comesUp(window) ? window : nullptr;
}

void PlayerWindowTest::fitStage_data() {
    QTest::addColumn<QSize>("stage");
    QTest::addColumn<QSize>("room");
    QTest::addColumn<QSize>("shown");
    const QSize room(1200, 900);
    QTest::newRow("fits") << QSize(270, 184) << room << QSize(270, 184);
    QTest::newRow("fills it exactly") << QSize(1200, 900) << room << QSize(1200, 900);
    QTest::newRow("too large, same shape") << QSize(4000, 3000) << room << QSize(1200, 900);
    QTest::newRow("too wide") << QSize(4000, 1000) << room << QSize(1200, 300);
    QTest::newRow("too tall") << QSize(300, 1800) << room << QSize(150, 900);
    QTest::newRow("a line") << QSize(100'000, 1) << room << QSize(1200, 1);
    QTest::newRow("no size: the default") << QSize(0, 0) << room << QSize(550, 400);
    QTest::newRow("no room") << QSize(270, 184) << QSize(0, 0) << QSize(1, 1);
}

void PlayerWindowTest::fitStage() {
    QFETCH(QSize, stage);
    QFETCH(QSize, room);
    QFETCH(QSize, shown);
    QCOMPARE(morvanel::fitStage(stage, room, PlayerWindow::kDefaultStageSize), shown);
}

void PlayerWindowTest::buttonWorksInTheWindowButNotInTheView() {
    const auto server = serving(morvanel::sample::button_module().bytes);
    const QString address = QString::fromStdString(server->url("/m/button.swf"));
    QVERIFY(fixture->query(QStringList{address}));

    // The view beside the list shows the module, and a click on its button goes nowhere.
    QWidget* rows = fixture->resultList()->viewport();
    QTest::mouseClick(rows, Qt::LeftButton, {}, fixture->pointOf(0));
    QTest::mouseDClick(rows, Qt::LeftButton, {}, fixture->pointOf(0));
    QWebEngineView* view = fixture->htmlView();
    QTRY_VERIFY_WITH_TIMEOUT(showsFrame(*view, button::kFirstBackground), kPlayerTimeout);
    clickThroughWindow(view, pixel(button::kClickPoint));

    // Ctrl+Enter on the row opens the window, at the stage's size and titled with the file name.
    QTest::keyClick(fixture->resultList(), Qt::Key_Return, Qt::ControlModifier);
    QTRY_COMPARE(playerWindows()->windows().size(), 1);
    PlayerWindow* window = playerWindows()->windows().constFirst();
    QVERIFY(comesUp(window));
    QCOMPARE(window->windowTitle(), QStringLiteral("button.swf"));
    QTRY_COMPARE(window->view()->size(),
                 QSize(morvanel::sample::kStageWidth, morvanel::sample::kStageHeight));
    QWebEngineView* played = window->view();
    QTRY_VERIFY_WITH_TIMEOUT(showsFrame(*played, button::kFirstBackground), kPlayerTimeout);

    // The module's button takes the pointer: lit under it, and a click shows the other frame.
    QWindow* handle = window->windowHandle();
    const QPoint click = played->mapTo(window, pixel(button::kClickPoint));
    QTest::mouseMove(handle, click);
    QTRY_VERIFY_WITH_TIMEOUT(showsButton(*played, button::kOver), kInputTimeout);
    QTest::mouseClick(handle, Qt::LeftButton, {}, click);
    QTRY_VERIFY_WITH_TIMEOUT(showsFrame(*played, button::kSecondBackground), kInputTimeout);

    // By now the view would have shown its click's answer too, had it taken the click.
    QVERIFY(showsFrame(*view, button::kFirstBackground));
}

void PlayerWindowTest::opensAtTheStageSize_data() {
    QTest::addColumn<QSize>("stage");
    QTest::newRow("smaller than the screen") << QSize(320, 200);
    QTest::newRow("larger than the screen") << QSize(4000, 3000);
}

void PlayerWindowTest::opensAtTheStageSize() {
    QFETCH(QSize, stage);
    testing::SwfMovie movie;
    movie.stage = stage;
    movie.shape = QRect(0, 0, stage.width() / 2, stage.height());
    const auto server = serving(testing::swf_file(movie));
    PlayerWindow* window = openWindow(QString::fromStdString(server->url("/stage.swf")));
    QVERIFY(window != nullptr);

    const QRect available = window->screen()->availableGeometry();
    const QSize shown = window->view()->size();
    if (stage.width() <= available.width() && stage.height() <= available.height()) {
        QCOMPARE(shown, stage);
    } else {
        QVERIFY2(window->frameGeometry().width() <= available.width() &&
                     window->frameGeometry().height() <= available.height(),
                 qPrintable(QStringLiteral("%1 x %2").arg(shown.width()).arg(shown.height())));
        // In the stage's proportions, to the pixel.
        QVERIFY(qAbs(shown.width() * stage.height() - shown.height() * stage.width()) <=
                std::max(stage.width(), stage.height()));
        QVERIFY(shown.height() > available.height() / 2);
    }
}

void PlayerWindowTest::pauseHoldsThePicture() {
    const auto server = serving(morvanel::sample::sample_modules().front().bytes);
    PlayerWindow* window = openWindow(QString::fromStdString(server->url("/moving.swf")));
    QVERIFY(window != nullptr);
    QWebEngineView* view = window->view();
    const auto moves = [view] {
        const QImage before = view->grab().toImage();
        return QTest::qWaitFor([&] { return changedPixels(before, view->grab().toImage()) > 200; },
                               kPlayerTimeout);
    };
    QVERIFY(moves());

    // Space, with the module's page holding the keyboard.
    QVERIFY(view->focusProxy() != nullptr && view->focusProxy()->hasFocus());
    pressKeys(window, QKeySequence(Qt::Key_Space));
    QCOMPARE(action(window, "playPauseAction")->text(), QStringLiteral("播放"));
    // Once the pause has reached the page (scripts run in turn) and a frame has been drawn,
    // the page draws 30 more, a second and a quarter of the module's own at 24 a second: none
    // of them changes the picture.
    QWebEnginePage& page = *view->page();
    QVERIFY(drawsFrames(page, 2));
    const QImage held = view->grab().toImage();
    QVERIFY(drawsFrames(page, 30));
    QCOMPARE(changedPixels(held, view->grab().toImage()), 0);

    // Space again lets it run on.
    pressKeys(window, QKeySequence(Qt::Key_Space));
    QCOMPARE(action(window, "playPauseAction")->text(), QStringLiteral("暂停"));
    QVERIFY(moves());
}

void PlayerWindowTest::actualSizeAndFit() {
    const auto server = serving(morvanel::sample::button_module().bytes);
    PlayerWindow* window = openWindow(QString::fromStdString(server->url("/button.swf")));
    QVERIFY(window != nullptr);
    QWebEngineView* view = window->view();
    const QSize stage(morvanel::sample::kStageWidth, morvanel::sample::kStageHeight);
    QTRY_COMPARE(view->size(), stage);
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(drawnButtonWidth(*view) - int(button::kWidth)) <= 2,
                             kPlayerTimeout);

    // Twice the stage's size: fitted, the button is drawn twice as wide.
    window->resize(window->size() + stage);
    QTRY_COMPARE(view->size(), stage * 2);
    QTRY_VERIFY(qAbs(drawnButtonWidth(*view) - 2 * int(button::kWidth)) <= 4);
    pressKeys(window, QKeySequence(Qt::CTRL | Qt::Key_0));
    QVERIFY(action(window, "actualSizeAction")->isChecked());
    QTRY_VERIFY(qAbs(drawnButtonWidth(*view) - int(button::kWidth)) <= 2);
    pressKeys(window, QKeySequence(Qt::CTRL | Qt::Key_9));
    QVERIFY(action(window, "fitToWindowAction")->isChecked());
    QTRY_VERIFY(qAbs(drawnButtonWidth(*view) - 2 * int(button::kWidth)) <= 4);
}

void PlayerWindowTest::theControlsTakeTheirKeys() {
    const auto server = serving(morvanel::sample::button_module().bytes);
    const QString address = QString::fromStdString(server->url("/button.swf"));
    PlayerWindow* window = openWindow(address);
    QVERIFY(window != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(showsFrame(*window->view(), button::kFirstBackground), kPlayerTimeout);
    QVERIFY(window->view()->focusProxy() != nullptr && window->view()->focusProxy()->hasFocus());
    auto* controls = window->findChild<QWidget*>(QStringLiteral("playerControls"));
    QVERIFY(controls != nullptr && controls->isVisible());

    // The editing keys are the window's, with the page holding the keyboard.
    QGuiApplication::clipboard()->clear();
    pressKeys(window, QKeySequence::Copy);
    QCOMPARE(QGuiApplication::clipboard()->text(), address);

    // Mute, and the volume the module plays at, which a restart keeps for the new start.
    QWebEnginePage& page = *window->view()->page();
    const QString volume = QStringLiteral("document.getElementById('player').ruffle().volume");
    pressKeys(window, QKeySequence(Qt::Key_M));
    QTRY_COMPARE(runScript(page, volume).toDouble(), 0.0);
    pressKeys(window, QKeySequence(Qt::Key_M));
    QTRY_COMPARE(runScript(page, volume).toDouble(), 1.0);
    window->findChild<QSlider*>(QStringLiteral("volumeSlider"))->setValue(25);
    QTRY_COMPARE(runScript(page, volume).toDouble(), 0.25);
    runScript(page, "document.getElementById('player').dataset.before = 'restart'");
    pressKeys(window, QKeySequence(Qt::CTRL | Qt::Key_R));
    QTRY_COMPARE_WITH_TIMEOUT(runScript(page,
                                        "(p => p ? String(p.dataset.before) : 'none')("
                                        "document.getElementById('player'))")
                                  .toString(),
                              QStringLiteral("undefined"), kPlayerTimeout);
    QTRY_COMPARE(runScript(page, volume).toDouble(), 0.25);

    pressKeys(window, QKeySequence(Qt::Key_F11));
    QVERIFY(window->isFullScreen());
    QVERIFY(!controls->isVisible());
    pressKeys(window, QKeySequence(Qt::Key_Escape));
    QVERIFY(!window->isFullScreen());
    QVERIFY(controls->isVisible());
    QVERIFY(!action(window, "leaveFullScreenAction")->isEnabled());
}

void PlayerWindowTest::closingTheMainWindowClosesThePlayerWindows() {
    const auto server = serving(morvanel::sample::button_module().bytes);
    QList<QPointer<PlayerWindow>> windows;
    for (const char* path : {"/one.swf", "/two.swf"}) {
        windows.append(openWindow(QString::fromStdString(server->url(path))));
        QVERIFY(windows.constLast() != nullptr);
    }
    QVERIFY(fixture->window->close());
    for (const QPointer<PlayerWindow>& window : windows) QVERIFY(window.isNull());
}

void PlayerWindowTest::outsideTextShowsAsItStands() {
    testing::ScriptedServer server;
    const std::string phrase = R"(<img src="/dev/zero"><a href="file:///etc/passwd">x</a>)";
    server.respond({testing::send(testing::http_response("500 " + phrase, "", ""))});
    const QString address =
        QString::fromStdString(server.url("/%3Cb%3Ebold%20%26amp%3B.swf?<i>x</i>"));
    PlayerWindow* window = openWindow(address);
    QVERIFY(window != nullptr);

    QCOMPARE(window->windowTitle(), QStringLiteral("<b>bold &amp;.swf"));
    auto* details = window->findChild<QLabel*>(QStringLiteral("detailsLabel"));
    QVERIFY(details != nullptr);
    QTRY_COMPARE(details->text(),
                 QStringLiteral("无法读取模块信息：HTTP 500 ") + QString::fromStdString(phrase));
    QCOMPARE(details->textFormat(), Qt::PlainText);
    QVERIFY(!details->openExternalLinks());
    QVERIFY(details->toolTip().contains(QStringLiteral("?&lt;i&gt;x&lt;/i&gt;")));
    // The page says why the module does not play, as the view would.
    QTRY_VERIFY_WITH_TIMEOUT(
        runScript(*window->view()->page(), "document.getElementById('message')?.textContent ?? ''")
            .toString()
            .startsWith(QStringLiteral("无法播放：")),
        kPlayerTimeout);
}

QTEST_MAIN(PlayerWindowTest)

#include "player_window_test.moc"
