/*
 * Plays one Flash module in a top-level window of its own, and keeps track of such windows for the
 * main window. A PlayerWindow builds its view around a player page, then its actions, tool bar and
 * status line, in that order, since later steps connect to what earlier ones made. open() starts
 * the player and a header fetch on a worker thread. takeHeader() then runs on the GUI thread,
 * sizes the window to the stage through fitStage() and fills the status line, while a timer shows
 * the window at the default size if the header is slow. PlayerWindows holds guarded pointers to
 * the windows it opened, skips the ones that closed and deleted themselves, and deletes the rest
 * in closeAll() or at its own end.
 */
#include "ui/player_window.h"

#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <utility>

#include "net/cancellation.h"
#include "player/player.h"
#include "player/routing.h"
#include "ui/failure_reasons.h"
#include "ui/module_details.h"
#include "ui/module_saver.h"
#include "ui/module_view.h"
#include "ui/plain_text.h"
#include "ui/result_actions.h"
#include "ui/save_notice.h"
#include "ui/save_plan.h"

namespace morvanel {
namespace {

// Room kept for the window's frame and title bar before the window manager has told them.
constexpr QMargins kFrameAllowance{8, 32, 8, 8};

// How long "复制成功!" stays in the status line.
constexpr int kCopiedMessageMs = 3000;

// The text with its shortcut after it in full-width parentheses, as the platform writes keys, e.g.
// ("重新开始", Ctrl+R) gives "重新开始（Ctrl+R）" where the platform writes it that way.
QString shortcutTip(const QString& text, const QKeySequence& shortcut) {
    return QStringLiteral("%1（%2）").arg(text, shortcut.toString(QKeySequence::NativeText));
}

// Why the header could not be fetched, in the window's words; empty for a fetch that was
// stopped on purpose.
QString headerFetchProblem(const Failure& failure) {
    // A cancelled fetch yields no text, so nothing is written to the status line when the window's
    // destructor stops the fetch.
    switch (failure.kind) {
        case FailureKind::cancelled:
            return {};
        case FailureKind::http_status:
            return QString::fromStdString(status_text(failure.status, failure.reason_phrase));
        case FailureKind::too_large:
            return QStringLiteral("模块过大");
        default:
            return failureReason(failure);
    }
}

}  // namespace

// Example: stage {4000, 1000} in room {1200, 900} scales by min(0.3, 0.9) = 0.3, giving {1200,
// 300}.
QSize fitStage(QSize stage, QSize room, QSize fallback) {
    if (stage.width() <= 0 || stage.height() <= 0) stage = fallback;
    // A room of no size gives 1 × 1 whatever the stage is.
    if (room.width() <= 0 || room.height() <= 0) return {1, 1};
    if (stage.width() <= room.width() && stage.height() <= room.height()) return stage;
    const double scale =
        std::min(double(room.width()) / stage.width(), double(room.height()) / stage.height());
    // The clamp keeps a thin side from rounding to 0, e.g. stage {1, 3000} in room {100, 300}
    // scales by 0.1, and lround(0.1) = 0 becomes 1.
    return {std::clamp(int(std::lround(stage.width() * scale)), 1, room.width()),
            std::clamp(int(std::lround(stage.height() * scale)), 1, room.height())};
}

// Both tests must pass: viewableAddress() trims the text and keeps only http and https addresses
// with a host, then the player decides whether the path names a module.
bool PlayerWindow::canPlay(const QString& address) {
    const std::optional<QUrl> url = viewableAddress(address);
    return url && player::isModuleAddress(*url);
}

// An address that is not viewable leaves moduleUrl empty; callers check canPlay() first.
PlayerWindow::PlayerWindow(const QString& address, QWidget* parent)
    : QMainWindow(parent, Qt::Window),
      address(address),
      moduleUrl(viewableAddress(address).value_or(QUrl())) {
    // Closing deletes the window, which turns the QPointer that PlayerWindows holds to null.
    setAttribute(Qt::WA_DeleteOnClose);
    // A file name only a safe one: no controls, no turns of direction, nothing hidden.
    setWindowTitle(moduleFileName(moduleUrl));
    // The tool bar and the status line stay; no menu of the main window's own hides them.
    setContextMenuPolicy(Qt::NoContextMenu);
    // The saver comes before the actions and the status line, because the save action and the
    // status line's notice both use it.
    saver = new ModuleSaver(this);
    saver->setObjectName(QStringLiteral("moduleSaver"));
    createView();
    createActions();
    createToolBar();
    createStatusLine();
}

PlayerWindow::~PlayerWindow() {
    // The worker keeps its own share of the Cancellation, so the flag outlives the window and the
    // fetch can stop early.
    if (headerCancellation) headerCancellation->cancel();
    // The page goes after the view has let go of it.
    playerView->setPage(nullptr);
}

void PlayerWindow::createView() {
    playerView = new QWebEngineView(this);
    playerView->setObjectName(QStringLiteral("playerView"));
    // The view deletes a page of its own that it lets go of; this one belongs to the holder.
    auto* pages = new QObject(this);
    QWebEnginePage* page = createPlayerPage(pages);
    player = new player::Player(*page);
    playerView->setPage(page);
    // A module's right click is its own; the engine's menu (reload, save page) has no place here.
    playerView->setContextMenuPolicy(Qt::NoContextMenu);
    // The view takes the keyboard, so key presses reach the module.
    playerView->setFocusPolicy(Qt::StrongFocus);
    setCentralWidget(playerView);
}

QAction* PlayerWindow::createAction(const QString& objectName, const QString& text,
                                    const QKeySequence& shortcut) {
    auto* action = new QAction(text, this);
    action->setObjectName(objectName);
    action->setShortcut(shortcut);
    // The shortcuts fire anywhere in this window, but not in other windows.
    action->setShortcutContext(Qt::WindowShortcut);
    action->setToolTip(shortcutTip(text, shortcut));
    // The window's own: its shortcuts work with the tool bar hidden too.
    addAction(action);
    return action;
}

void PlayerWindow::createActions() {
    // The first label says "暂停" because the module starts playing.
    playPause = createAction(QStringLiteral("playPauseAction"), QStringLiteral("暂停"),
                             QKeySequence(Qt::Key_Space));
    playPause->setToolTip(shortcutTip(QStringLiteral("播放/暂停"), playPause->shortcut()));
    connect(playPause, &QAction::triggered, this, &PlayerWindow::togglePaused);

    restart = createAction(QStringLiteral("restartAction"), QStringLiteral("重新开始"),
                           QKeySequence(Qt::CTRL | Qt::Key_R));
    // Restarting plays from the beginning, so a paused window resets its flag and label to match.
    connect(restart, &QAction::triggered, this, [this] {
        paused = false;
        playPause->setText(QStringLiteral("暂停"));
        player->restart();
    });

    mute =
        createAction(QStringLiteral("muteAction"), QStringLiteral("静音"), QKeySequence(Qt::Key_M));
    mute->setCheckable(true);
    // applyVolume() reads both the mute state and the slider, so either control can change the
    // volume.
    connect(mute, &QAction::toggled, this, &PlayerWindow::applyVolume);

    actualSize = createAction(QStringLiteral("actualSizeAction"), QStringLiteral("实际大小"),
                              QKeySequence(Qt::CTRL | Qt::Key_0));
    fitToWindow = createAction(QStringLiteral("fitToWindowAction"), QStringLiteral("适应窗口"),
                               QKeySequence(Qt::CTRL | Qt::Key_9));
    // The group makes the two sizes exclusive, so checking fitToWindow unchecks actualSize, and
    // that toggle sends false to setActualSize.
    auto* sizes = new QActionGroup(this);
    for (QAction* size : {actualSize, fitToWindow}) {
        size->setCheckable(true);
        sizes->addAction(size);
    }
    fitToWindow->setChecked(true);
    connect(actualSize, &QAction::toggled, player, &player::Player::setActualSize);

    fullScreen = createAction(QStringLiteral("fullScreenAction"), QStringLiteral("全屏"),
                              QKeySequence(Qt::Key_F11));
    fullScreen->setCheckable(true);
    // Triggering flips the check mark first; changeEvent() then sets it to the real state, which
    // also covers full screen refused or left by other means.
    connect(fullScreen, &QAction::triggered, this, &PlayerWindow::toggleFullScreen);
    // Esc is the module's own except in full screen.
    leaveFullScreen = createAction(QStringLiteral("leaveFullScreenAction"),
                                   QStringLiteral("退出全屏"), QKeySequence(Qt::Key_Escape));
    // Esc stays disabled outside full screen, so it goes to the module.
    leaveFullScreen->setEnabled(false);
    connect(leaveFullScreen, &QAction::triggered, this, [this] {
        if (isFullScreen()) toggleFullScreen();
    });

    copy = createAction(QStringLiteral("copyAddressAction"), QStringLiteral("复制地址"),
                        QKeySequence::Copy);
    connect(copy, &QAction::triggered, this, &PlayerWindow::copyAddress);
    save = createAction(QStringLiteral("saveModuleAction"), QStringLiteral("保存模块…"),
                        QKeySequence::Save);
    connect(save, &QAction::triggered, this, [this] {
        // canSave() is asked again after each save starts and when the saver finishes, and the
        // action is enabled to match.
        if (saver->canSave(address)) saver->saveModule(address);
        save->setEnabled(saver->canSave(address));
    });
    connect(saver, &ModuleSaver::finished, this,
            [this] { save->setEnabled(saver->canSave(address)); });
}

void PlayerWindow::createToolBar() {
    controls = new QToolBar(QStringLiteral("播放控制"), this);
    controls->setObjectName(QStringLiteral("playerControls"));
    controls->setMovable(false);
    controls->setFloatable(false);
    // The tool bar cannot be hidden by the user.
    controls->toggleViewAction()->setVisible(false);
    controls->setToolButtonStyle(Qt::ToolButtonTextOnly);
    controls->addAction(playPause);
    controls->addAction(restart);
    controls->addSeparator();
    controls->addAction(mute);

    volumeSlider = new QSlider(Qt::Horizontal, controls);
    volumeSlider->setObjectName(QStringLiteral("volumeSlider"));
    volumeSlider->setAccessibleName(QStringLiteral("音量"));
    volumeSlider->setToolTip(QStringLiteral("音量"));
    // 0–100 maps to 0.0–1.0 in applyVolume().
    volumeSlider->setRange(0, 100);
    volumeSlider->setValue(100);
    volumeSlider->setFixedWidth(80);
    // The keyboard stays with the module.
    volumeSlider->setFocusPolicy(Qt::NoFocus);
    connect(volumeSlider, &QSlider::valueChanged, this, [this] {
        // Moving the volume is wanting to hear it.
        mute->setChecked(false);
        applyVolume();
    });
    controls->addWidget(volumeSlider);
    controls->addSeparator();
    controls->addAction(actualSize);
    controls->addAction(fitToWindow);
    controls->addAction(fullScreen);
    controls->addSeparator();
    controls->addAction(copy);
    controls->addAction(save);
    // No button or slider takes focus, so the keyboard stays with the module.
    for (QWidget* button : controls->findChildren<QWidget*>()) button->setFocusPolicy(Qt::NoFocus);
    addToolBar(Qt::TopToolBarArea, controls);
}

void PlayerWindow::createStatusLine() {
    detailsLabel = new QLabel(this);
    detailsLabel->setObjectName(QStringLiteral("detailsLabel"));
    makePlain(*detailsLabel);
    // The line is cut at the window's edge rather than widening it; its tooltip holds it whole.
    detailsLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The details take the stretch; the save notice stays at the right edge.
    statusBar()->addWidget(detailsLabel, 1);
    statusBar()->addPermanentWidget(saver->notice());
    statusBar()->setSizeGripEnabled(true);
    // Until the header comes, the tooltip holds just the address.
    detailsLabel->setToolTip(plainToolTip(address));
}

void PlayerWindow::open() {
    player->play(moduleUrl);
    fetchHeader();
    // The timer shows the window only if takeHeader() has not shown it already.
    QTimer::singleShot(kShowWithinMs, this, [this] {
        if (!isVisible()) showAtStageSize();
    });
}

void PlayerWindow::fetchHeader() {
    headerCancellation = std::make_shared<Cancellation>();
    connect(&headerFetch, &QFutureWatcher<FetchedModuleHeader>::finished, this,
            &PlayerWindow::takeHeader);
    // The module's own file, as the player fetches it, as far as its header goes.
    headerFetch.setFuture(
        QtConcurrent::run([url = moduleUrl.toString(QUrl::FullyEncoded).toStdString(),
                           cancellation = headerCancellation] {
            DownloadOptions options;
            options.cancellation = cancellation.get();
            return fetch_module_header(url, options);
        }));
}

void PlayerWindow::takeHeader() {
    const FetchedModuleHeader fetched = headerFetch.result();
    if (fetched.header) {
        const ModuleHeader& header = fetched.header.header;
        // Each side is capped at 2^20 before it becomes an int, so a huge header value cannot
        // overflow.
        stage = QSize(int(std::min(std::lround(header.stage_width_pixels()), 1L << 20)),
                      int(std::min(std::lround(header.stage_height_pixels()), 1L << 20)));
        showDetails(fetched.header);
    } else if (fetched.fetch.failure) {
        const QString problem = headerFetchProblem(fetched.fetch.failure);
        if (!problem.isEmpty()) {
            detailsLabel->setText(QStringLiteral("无法读取模块信息：") + problem);
            detailsLabel->setToolTip(
                plainToolTip(address + QLatin1Char('\n') + detailsLabel->text()));
        }
    } else {
        // A fetch without a header and without a failure still shows what moduleDetailsLine() says
        // of the result.
        showDetails(fetched.header);
    }
    // A window shown at the default size takes the stage's, unless the user has made it full
    // screen or maximised it meanwhile.
    const bool shownAtDefault = isVisible() && !sizedForStage && !stage.isEmpty() &&
                                !(windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized));
    // A hidden window means the header came within kShowWithinMs; it shows now, at the default
    // size if the stage stayed empty.
    if (!isVisible() || shownAtDefault) showAtStageSize();
}

void PlayerWindow::showDetails(const morvanel::ModuleHeaderResult& result) {
    detailsLabel->setText(moduleDetailsLine(result));
    detailsLabel->setToolTip(plainToolTip(address + QLatin1Char('\n') + moduleDetailsText(result)));
}

void PlayerWindow::showAtStageSize() {
    // The flag is set only once the stage is known, so a window shown early by the timer is still
    // resized when the header arrives.
    if (!stage.isEmpty()) sizedForStage = true;
    const QScreen* screen = this->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // The real frame is known only once the window is shown; before that, kFrameAllowance is used.
    const QMargins frame =
        isVisible() && windowHandle() ? windowHandle()->frameMargins() : kFrameAllowance;
    const int chrome = controls->sizeHint().height() + statusBar()->sizeHint().height();
    // Example: 1920 × 1080 available, allowance 8/32/8/8 and chrome 60 leave a room of 1904 × 980,
    // so a 550 × 400 stage gives a 550 × 460 window.
    const QSize room = available.size().shrunkBy(frame) - QSize(0, chrome);
    const QSize viewSize = fitStage(stage, room, kDefaultStageSize);
    resize(viewSize + QSize(0, chrome));
    if (!isVisible()) {
        // In the middle of the screen.
        const QSize outer = size().grownBy(frame);
        move(available.x() + (available.width() - outer.width()) / 2,
             available.y() + (available.height() - outer.height()) / 2);
        show();
        // The user asked for it: it comes up in front, with the module holding the keyboard.
        activateWindow();
        playerView->setFocus();
    }
}

void PlayerWindow::applyVolume() {
    // Mute gives 0; otherwise slider value 35 gives 0.35.
    player->setVolume(mute->isChecked() ? 0.0 : volumeSlider->value() / 100.0);
}

void PlayerWindow::togglePaused() {
    paused = !paused;
    player->setPaused(paused);
    playPause->setText(paused ? QStringLiteral("播放") : QStringLiteral("暂停"));
}

void PlayerWindow::toggleFullScreen() {
    // XOR flips only the full-screen bit, so a maximised window returns to maximised.
    setWindowState(windowState() ^ Qt::WindowFullScreen);
}

void PlayerWindow::copyAddress() {
    QGuiApplication::clipboard()->setText(address);
    statusBar()->showMessage(QStringLiteral("复制成功!"), kCopiedMessageMs);
}

void PlayerWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Every state change, whether from the shortcut or from the window manager, brings the actions
    // and bars in line with the real state.
    if (event->type() != QEvent::WindowStateChange) return;
    const bool full = isFullScreen();
    fullScreen->setChecked(full);
    leaveFullScreen->setEnabled(full);
    controls->setVisible(!full);
    statusBar()->setVisible(!full);
}

PlayerWindows::PlayerWindows(QWidget* mainWindow) : QObject(mainWindow), mainWindow(mainWindow) {}

PlayerWindows::~PlayerWindows() {
    // Every page goes before the web engine's profile does, at the program's end.
    for (const QPointer<PlayerWindow>& window : std::as_const(openWindows)) delete window.data();
}

QAction* PlayerWindows::addTo(ResultActions& actions) {
    QAction* play = actions.addRowAction(
        QStringLiteral("在窗口中播放"), QKeySequence(Qt::CTRL | Qt::Key_Enter),
        [this](const QString& address) { open(address); }, &PlayerWindow::canPlay,
        actions.copyAddressAction());
    play->setObjectName(QStringLiteral("playInWindowAction"));
    // Either Enter key; the menu shows the first.
    play->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Enter), QKeySequence(Qt::CTRL | Qt::Key_Return)});
    return play;
}

PlayerWindow* PlayerWindows::open(const QString& address) {
    if (!PlayerWindow::canPlay(address)) return nullptr;
    // Closed windows are dropped first so the list does not grow with dead entries.
    openWindows.removeAll(nullptr);
    // No parent, so it is a top-level window; only its icon comes from the main window.
    auto* window = new PlayerWindow(address);
    window->setWindowIcon(mainWindow->windowIcon());
    openWindows.append(window);
    window->open();
    emit opened(window);
    return window;
}

void PlayerWindows::closeAll() {
    // The list is emptied before any window closes, and close() only schedules deletion, so the
    // explicit delete makes it happen at once.
    for (const QPointer<PlayerWindow>& window : std::exchange(openWindows, {})) {
        if (window) {
            window->close();
            delete window.data();
        }
    }
}

QList<PlayerWindow*> PlayerWindows::windows() const {
    QList<PlayerWindow*> shown;
    for (const QPointer<PlayerWindow>& window : openWindows) {
        if (window) shown.append(window.data());
    }
    return shown;
}

}  // namespace morvanel
