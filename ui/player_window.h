// A Flash module in a window of its own: it takes the pointer and the keyboard, so the module's
// own buttons work, and has the controls of a player. The result list's "在窗口中播放" opens one.
#pragma once

#include <QFutureWatcher>
#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>
#include <memory>

#include "lookup/module_header.h"
#include "lookup/module_header_fetch.h"

class QAction;
class QLabel;
class QSlider;
class QToolBar;
class QWebEngineView;

namespace morvanel {

class Cancellation;
class ModuleSaver;
class ResultActions;

namespace player {
class Player;
}

// The size a stage of `stage` pixels is shown at in a room of `room`: its own where it fits,
// else scaled down in its own proportions until it does, never below 1 × 1. A stage of no size
// (a header not read yet, or one that says 0) counts as `fallback`.
//
//   fitStage({270, 184}, {1280, 1000})   -> {270, 184}
//   fitStage({4000, 3000}, {1200, 900})  -> {1200, 900}
//   fitStage({4000, 1000}, {1200, 900})  -> {1200, 300}
QSize fitStage(QSize stage, QSize room, QSize fallback);

// One module playing in a window, titled with the module's file name (moduleFileName). It plays
// in a player page of its own, in the profile of the view beside the list, under the same rules:
// http and https only, every fetch the program's own with its caps, the page's
// Content-Security-Policy, no navigation away. The window fetches the module's header, off its
// thread, for the stage's size and the status line; it opens at that size, scaled down to fit the
// screen (PlayerWindow::kDefaultStageSize until the header is known).
//
// Its controls are actions on a tool bar (playerControls), each with a shortcut that works
// anywhere in the window and a tooltip that names it: playPauseAction (Space), restartAction
// (Ctrl+R), muteAction (M), the volumeSlider, actualSizeAction (Ctrl+0), fitToWindowAction
// (Ctrl+9), fullScreenAction (F11), leaveFullScreenAction (Esc, in full screen only),
// copyAddressAction (Copy) and saveModuleAction (Save, through a ModuleSaver of its own). In
// full screen the tool bar and the status line (detailsLabel) are hidden; the keys still work.
class PlayerWindow : public QMainWindow {
    Q_OBJECT

public:
    // The stage shown until the module's header tells its own.
    static constexpr QSize kDefaultStageSize{550, 400};
    // How long the window waits for the header before it shows at kDefaultStageSize.
    static constexpr int kShowWithinMs = 300;

    // Whether `address`, as the list shows it, is a module a window can play: an http or https
    // address whose path ends in ".swf".
    static bool canPlay(const QString& address);

    // A hidden window for `address`, as the list shows it, which canPlay() accepts; open()
    // starts it. It deletes itself when closed.
    explicit PlayerWindow(const QString& address, QWidget* parent = nullptr);
    ~PlayerWindow() override;

    // Starts playing and fetching the header, and shows the window once the stage's size is
    // known, or after kShowWithinMs at the default size.
    void open();

    const QUrl& module() const { return moduleUrl; }
    QWebEngineView* view() const { return playerView; }

public slots:
    // Shows what the module's header says in the status line (moduleDetailsLine), as plain text.
    void showDetails(const morvanel::ModuleHeaderResult& result);

protected:
    void changeEvent(QEvent* event) override;

private:
    void createView();
    void createActions();
    QAction* createAction(const QString& objectName, const QString& text,
                          const QKeySequence& shortcut);
    void createToolBar();
    void createStatusLine();
    void fetchHeader();
    void takeHeader();
    void showAtStageSize();
    void applyVolume();
    void togglePaused();
    void toggleFullScreen();
    void copyAddress();

    // The address as the list shows it, which "复制地址" copies and "保存模块…" saves, and the
    // module it names.
    QString address;
    QUrl moduleUrl;
    QWebEngineView* playerView = nullptr;
    player::Player* player = nullptr;
    ModuleSaver* saver = nullptr;
    QToolBar* controls = nullptr;
    QSlider* volumeSlider = nullptr;
    QLabel* detailsLabel = nullptr;
    QAction* playPause = nullptr;
    QAction* restart = nullptr;
    QAction* mute = nullptr;
    QAction* actualSize = nullptr;
    QAction* fitToWindow = nullptr;
    QAction* fullScreen = nullptr;
    QAction* leaveFullScreen = nullptr;
    QAction* copy = nullptr;
    QAction* save = nullptr;
    bool paused = false;
    // The stage's size once the header tells it; empty until then.
    QSize stage;
    bool sizedForStage = false;
    std::shared_ptr<Cancellation> headerCancellation;
    QFutureWatcher<FetchedModuleHeader> headerFetch;
};

// The player windows of the main window: "在窗口中播放" opens one for the selected row, and
// several may be open at once. closeAll() closes them, for the main window's close; the windows
// left go with this object.
class PlayerWindows : public QObject {
    Q_OBJECT

public:
    // `mainWindow` parents this object and gives the windows its icon.
    explicit PlayerWindows(QWidget* mainWindow);
    ~PlayerWindows() override;

    // Adds "在窗口中播放" (Ctrl+Enter, either Enter key) to `actions`, after "查看效果", for rows
    // that canPlay().
    QAction* addTo(ResultActions& actions);

    // Opens a player window for `address`, when canPlay() holds; gives it, or null.
    PlayerWindow* open(const QString& address);
    void closeAll();
    // The windows open, oldest first.
    QList<PlayerWindow*> windows() const;

signals:
    // `window` has been made and started, for whoever fills its status line.
    void opened(morvanel::PlayerWindow* window);

private:
    QWidget* mainWindow;
    QList<QPointer<PlayerWindow>> openWindows;
};

}  // namespace morvanel
