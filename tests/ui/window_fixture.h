// A main window whose queries go to a loopback server in the service's place.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "lookup/lookup.h"
#include "tests/support/scripted_server.h"
#include "ui/main_window.h"
#include "ui/window_start.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QWebEngineView;

namespace morvanel {

class ModuleSaver;
class QueryRunner;
class ResultActions;
class ResultListModel;
class ResultView;

class WindowFixture {
public:
    // The window over the loopback server, or over `serviceOrigin` when one is given.
    explicit WindowFixture(WindowStart::HtmlView htmlView = WindowStart::HtmlView::AfterFirstPaint,
                           const std::string& serviceOrigin = {});
    ~WindowFixture();

    // Shows the window and waits until it is active, painted and its HTML view exists (unless the
    // window never makes one).
    bool showAndWait();
    // Makes the window active again and waits for it. A user's window manager gives the window
    // back its activation when a box over it closes; the tests' display has none to do it, and
    // the window's shortcuts work only while it is active.
    bool activate() const;

    // Fills the list with one row per address through a real query: the service answers with a
    // page naming them, the query button is clicked, and the rows are waited for. Gives whether
    // the list then holds exactly that many rows. The addresses are code page 936 bytes, or text.
    bool query(const std::vector<std::string>& addresses);
    bool query(const QStringList& addresses);
    // Waits until no query runs; gives whether that happened in time.
    bool waitForQueryEnd(int timeoutMs = 60'000) const;

    // Presses and releases the right button at `point` of the list's rows, through the window as
    // the window system delivers it: the list has the press, then the window asks for the menu,
    // which stays up until something closes it.
    void rightClick(const QPoint& point) const;
    // The middle of column 1 of `row`, in the list's rows.
    QPoint pointOf(int row) const;

    // The request address of every query so far, in order.
    std::vector<std::string> asked() const;

private:
    // Written by the query's thread.
    struct Requests {
        std::mutex mutex;
        std::vector<std::string> urls;
    };
    std::shared_ptr<Requests> requests = std::make_shared<Requests>();

public:
    // Plays the service.
    testing::ScriptedServer server;
    Lookup lookup;
    std::unique_ptr<MainWindow> window;

    QLineEdit* accountEdit() const;
    QPushButton* queryButton() const;
    ResultView* resultList() const;
    ResultListModel* resultModel() const;
    QWebEngineView* htmlView() const;
    QLabel* viewMessage() const;
    QueryRunner* queryRunner() const;
    ResultActions* resultActions() const;
    ModuleSaver* moduleSaver() const;

    // The rows of the result list as the user reads them: {column 0, column 1}.
    using Rows = std::vector<std::pair<QString, QString>>;
    Rows rows() const;
    // Column 1 of the selected row as the user reads it; empty without a selection.
    QString selectedAddress() const;

private:
    WindowStart::HtmlView htmlView_;
};

// Runs `act` on the widget that `find` gives, as soon as there is one and it is visible. The watch
// belongs to `owner` and ends with it.
void whenShown(QObject* owner, const std::function<QWidget*()>& find,
               const std::function<void(QWidget*)>& act);

// Accepts the next save dialog as it comes up, with the folder and name it proposes (Return in its
// file name box). The watch belongs to `owner`.
void acceptSaveDialogWhenShown(QObject* owner);

// Clicks the item of `menu` whose text is `text`; fails the test when there is none.
void chooseMenuItem(QMenu* menu, const QString& text);

// The program's preparation before its QApplication, as a test's initMain() does it, with a home
// of the test's own: $HOME and $XDG_CONFIG_HOME in a folder that lasts the run, so the download
// folder and the settings are the test's, never the user's.
void prepareWithOwnHome();

// Sets the application's style to the platform's, with tooltips that come up as soon as the
// pointer rests rather than after most of a second.
void useQuickToolTips();

// A page holding the given module addresses (code page 936 bytes), each as the service writes
// them.
std::string pageWithModules(const std::vector<std::string>& addresses);

}  // namespace morvanel
