// What can be done with the rows of the result list: the actions of its popup menu, shared with
// its keys, when each is enabled, and which gestures get a row's module ready ahead.
#pragma once

#include <QKeySequence>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class QTimer;

namespace morvanel {

class ModuleSaver;
class ResultListModel;
class ResultView;

// The actions on the result list, each a QAction shown in the list's menu with its shortcut:
// - for the selected row: "查看效果" (Enter, or a double-click: the list's activated()),
//   "复制地址" (Copy) and "保存模块…" (Save);
// - for the whole list, below them: "保存全部模块…", enabled while the list holds results.
// A row action acts on the selected row, which the list highlights, and is enabled only while
// that row is a result of a query that the action can act on; updateActions() keeps every
// action's state, and runs whenever the selection, the rows or the saving change.
//
// The menu opens on the list's customContextMenuRequested: a right press, which has selected the
// row under the pointer by then, or the Menu key; and on Shift+F10, which the platform may not
// map. It opens 3 pixels right of and below the point it was asked for.
//
// A row whose module is likely to be shown next is staged (stageRequested()): the row pressed,
// by the first click of a double-click or the right press that opens the menu; the row the menu
// opens on; and a row that rests selected for restInterval(), so that arrowing through the list
// stages only the row it stops at.
class ResultActions : public QObject {
    Q_OBJECT

public:
    // What a row action does with the row's address (as the list shows it), and whether it can.
    using RowCommand = std::function<void(const QString& address)>;
    using RowCondition = std::function<bool(const QString& address)>;

    // The actions on the rows of `model` shown in `list`; modules are saved by `saver`. All three
    // must outlive the actions.
    ResultActions(ResultView& list, ResultListModel& model, ModuleSaver& saver,
                  QObject* parent = nullptr);
    ~ResultActions() override;

    // Adds an action for the selected row, shown in the menu as `text` with `shortcut`, before
    // `before` (after the other row actions when null). The shortcut works while the list has the
    // focus. The action is enabled on a result row whose address passes `canRun` (every result
    // row without one), and runs `run` with that address.
    //
    //   addRowAction("模块信息…", {}, showDetails, isWebAddress, saveModuleAction());
    QAction* addRowAction(const QString& text, const QKeySequence& shortcut, RowCommand run,
                          RowCondition canRun = {}, QAction* before = nullptr);

    QAction* viewModuleAction() const { return viewModule; }
    QAction* copyAddressAction() const { return copyAddress; }
    QAction* saveModuleAction() const { return saveModule; }
    QAction* saveAllModulesAction() const { return saveAllModules; }
    QMenu* menu() const { return resultMenu; }

    // How long a selected row rests before its module is staged: 150 ms, longer than the gap
    // between two presses of an arrow key, held or typed.
    std::chrono::milliseconds restInterval() const;
    void setRestInterval(std::chrono::milliseconds interval);

    // The address of the selected row when it is a result; nothing otherwise.
    std::optional<QString> selectedResultAddress() const;

public slots:
    // Enables each action as the selected row, the rows and the saving allow.
    void updateActions();

signals:
    // The HTML view should show `address`.
    void showRequested(const QString& address);
    // The HTML view should get `address` ready out of sight.
    void stageRequested(const QString& address);

private:
    struct RowAction {
        QAction* action;
        RowCommand run;
        RowCondition canRun;
    };

    void createActions();
    void createMenu();
    void createStaging();
    void runRowAction(const RowAction& rowAction);
    void openMenu(const QPoint& position);
    void openMenuFromKeyboard();
    void stageRow(int row);
    void copyToClipboard(const QString& address);
    void saveAll();

    ResultView& list;
    ResultListModel& model;
    ModuleSaver& saver;
    std::vector<RowAction> rowActions;
    QAction* viewModule = nullptr;
    QAction* copyAddress = nullptr;
    QAction* saveModule = nullptr;
    QAction* saveAllModules = nullptr;
    QMenu* resultMenu = nullptr;
    // Runs out once a selection has rested.
    QTimer* selectionRest = nullptr;
};

}  // namespace morvanel
