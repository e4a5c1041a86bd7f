// The program's one window: the account box, the query button, the result list, the HTML view,
// the result list's popup menu, and the handlers of their events.
#pragma once

#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <string>

#include "lookup/lookup.h"

class QAction;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class QWebEngineView;

namespace morvanel {

class ModuleSaver;
class ModuleView;
class ResultListModel;
class ResultView;

class MainWindow : public QWidget {
    Q_OBJECT

public:
    // When the HTML view comes up. The web engine takes a good part of a second to start, so the
    // program lets the window paint first; the other two exist to measure what that saves.
    enum class HtmlViewStart { AfterFirstPaint, WithWindow, Never };
    // When the player gets ready: in the background once the view shows its first page, so the
    // first module starts quickly, or only with the first module (to measure what that costs).
    enum class PlayerStart { WhenIdle, WithFirstModule };

    // The window's outer size (frame and title bar included) where the frame allows it.
    static constexpr QSize kOuterSize{579, 227};

    // Where each control sits in the client area.
    static constexpr QRect kAccountLabelRect{8, 8, 48, 24};
    static constexpr QRect kAccountEditRect{56, 8, 136, 24};
    static constexpr QRect kQueryButtonRect{203, 8, 82, 23};
    static constexpr QRect kResultListRect{7, 48, 280, 144};
    static constexpr QRect kHtmlViewRect{295, 8, 270, 184};

    // The window over `lookup`, which must outlive it. Its controls have object names by role:
    // accountLabel, accountEdit, queryButton, resultList, htmlView (once it exists), viewMessage,
    // resultMenu, moduleSaver.
    explicit MainWindow(Lookup& lookup,
                        HtmlViewStart htmlViewStart = HtmlViewStart::AfterFirstPaint,
                        PlayerStart playerStart = PlayerStart::WhenIdle);
    ~MainWindow() override;

    // The client size for a frame of `frame`: the outer size less the frame, but never less
    // than the controls and their margins need.
    static QSize clientSizeFor(const QMargins& frame);

signals:
    // The HTML view exists and has been pointed at its first address.
    void htmlViewCreated(QWebEngineView* view);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // A close asked for during a query takes effect once the query has ended; a close during a
    // save cancels the save.
    void closeEvent(QCloseEvent* event) override;

private:
    void createWindowFrame();
    void createAccountLabel();
    void createAccountEdit();
    void createQueryButton();
    void createResultList();
    void createHtmlViewArea();
    void createResultMenu();
    void createKeyboardHandling();
    void createHtmlView();
    void fitToFrame();

    // The query: empties the result list and fills it with the rows of the account in the edit
    // box. The pointer is busy meanwhile. A query that leaves the list empty says why in a grey
    // line in the list: the request failed, or no module was found.
    void run_lookup();
    // A key pressed in the account box, before the box has it: either Enter key, whatever the
    // modifiers, runs the query.
    void handle_account_key(const QKeyEvent& key);
    // A key pressed in the result list, before the list has it; gives whether it was the
    // window's (Enter views the row, Ctrl+C copies its address, Ctrl+S saves its module, the Menu
    // key and Shift+F10 open the menu at the row).
    bool handle_result_key(const QKeyEvent& key);
    // Pops up the menu with its top-left corner at `globalPosition` and waits for it to close. The
    // items for a row act only on a result row: they are enabled when `row` is one, "保存模块…"
    // only when its address can be saved too. "保存全部模块…" is enabled whenever the list holds
    // results. Neither save item is while a save runs. A chosen item's command runs later, as an
    // event of its own, on the row then selected.
    void show_result_menu(const QPoint& globalPosition, int row);
    // A double-click in the list's rows, Enter on a row, or "查看效果": the HTML view goes to
    // the selected result's address ("about:blank" when no result is selected).
    void view_selected_module();
    // "复制地址" or Ctrl+C: puts the selected result's address on the clipboard, then confirms
    // with a message box that holds up the whole program. Does nothing without a selected result.
    void copy_selected_address();
    // "保存模块…" or Ctrl+S: saves the module of the selected result. Does nothing without a
    // selected result, for an address that cannot be saved, or while a save runs.
    void save_selected_module();
    // "保存全部模块…": saves the modules of all the results.
    void save_all_modules();
    // Column 1 of the selected row as stored (code page 936); the empty text when the selected
    // row is no result of a query, or no row is selected.
    std::string selected_module_address() const;
    // Whether `row` is a row that a query put in the list (the placeholder rows are not).
    bool isResultRow(int row) const;
    // Shows `address` in the HTML view, or keeps it for the view until the view exists.
    void showAddress(const QString& address);
    // Has the HTML view ready the address of `row` out of sight, when `row` is a result: a press
    // on a row, or a row that rests selected, is likely to be shown next (by the double-click
    // that the press begins, the menu's "查看效果", Enter).
    void stageModuleOf(int row);

    Lookup& lookup;
    HtmlViewStart htmlViewStart;
    PlayerStart playerStart;
    bool htmlViewRequested = false;
    // Until the first query the list holds placeholder rows, no results.
    bool placeholdersShown = true;
    bool queryRunning = false;
    bool closeAfterQuery = false;

    QLabel* accountLabel = nullptr;
    QLineEdit* accountEdit = nullptr;
    QPushButton* queryButton = nullptr;
    ResultListModel* resultModel = nullptr;
    ResultView* resultList = nullptr;
    // Holds the place, the colour and the disabled state of the HTML view until the view exists.
    QWidget* htmlViewArea = nullptr;
    QPointer<ModuleView> htmlView;
    // A grey line over the view, for an address it was not allowed to show.
    QLabel* viewMessage = nullptr;
    // Where the view goes once it exists, when it was asked to go somewhere before.
    QString pendingAddress;
    // Runs out once a selection has rested for a moment: arrowing through the list stages only
    // the row it stops at.
    QTimer* selectionRest = nullptr;
    QMenu* resultMenu = nullptr;
    QAction* viewModuleAction = nullptr;
    QAction* copyAddressAction = nullptr;
    QAction* saveModuleAction = nullptr;
    QAction* saveAllAction = nullptr;
    ModuleSaver* moduleSaver = nullptr;
};

}  // namespace morvanel
