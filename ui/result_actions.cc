#include "ui/result_actions.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QShortcut>
#include <QStringList>
#include <QTimer>

#include "ui/module_saver.h"
#include "ui/plain_text.h"
#include "ui/result_list_model.h"
#include "ui/result_view.h"

namespace morvanel {
namespace {

// Arrowing through the list, a key comes every 30 to 100 ms, held or typed.
constexpr std::chrono::milliseconds kRestInterval{150};

// Where a menu asked for at `position` (in the list's rows) pops up: a little off the pointer, so
// that a press there does not choose its first item.
constexpr QPoint kMenuOffset{3, 3};

}  // namespace

ResultActions::ResultActions(ResultView& list, ResultListModel& model, ModuleSaver& saver,
                             QObject* parent)
    : QObject(parent), list(list), model(model), saver(saver) {
    createActions();
    createMenu();
    createStaging();
    updateActions();
}

ResultActions::~ResultActions() = default;

void ResultActions::createActions() {
    // Enter comes from the list as activated(), with the double-click; the shortcut is only shown.
    viewModule = addRowAction(QStringLiteral("查看效果"), {},
                              [this](const QString& address) { emit showRequested(address); });
    viewModule->setShortcut(QKeySequence(Qt::Key_Enter));
    connect(&list, &QAbstractItemView::activated, viewModule, &QAction::trigger);

    copyAddress = addRowAction(
        QStringLiteral("复制地址"), QKeySequence::Copy,
        [this](const QString& address) { copyToClipboard(address); },
        [](const QString& address) { return !address.isEmpty(); });
    saveModule = addRowAction(
        QStringLiteral("保存模块…"), QKeySequence::Save,
        [this](const QString& address) { saver.saveModule(address); },
        [this](const QString& address) { return saver.canSave(address); });

    saveAllModules = new QAction(QStringLiteral("保存全部模块…"), this);
    connect(saveAllModules, &QAction::triggered, this, &ResultActions::saveAll);

    connect(list.selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ResultActions::updateActions);
    connect(&model, &QAbstractItemModel::modelReset, this, &ResultActions::updateActions);
    connect(&model, &QAbstractItemModel::rowsInserted, this, &ResultActions::updateActions);
    connect(&model, &QAbstractItemModel::dataChanged, this, &ResultActions::updateActions);
    connect(&saver, &ModuleSaver::finished, this, &ResultActions::updateActions);
}

QAction* ResultActions::addRowAction(const QString& text, const QKeySequence& shortcut,
                                     RowCommand run, RowCondition canRun, QAction* before) {
    auto* action = new QAction(text, this);
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        list.addAction(action);
    }
    const std::size_t index = rowActions.size();
    rowActions.push_back({action, std::move(run), std::move(canRun)});
    connect(action, &QAction::triggered, this, [this, index] { runRowAction(rowActions[index]); });
    if (resultMenu) {
        resultMenu->insertAction(before ? before : saveAllModules, action);
        updateActions();
    }
    return action;
}

void ResultActions::createMenu() {
    resultMenu = new QMenu(&list);
    resultMenu->setObjectName(QStringLiteral("resultMenu"));
    for (const RowAction& rowAction : rowActions) resultMenu->addAction(rowAction.action);
    resultMenu->addAction(saveAllModules);

    list.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&list, &QWidget::customContextMenuRequested, this, &ResultActions::openMenu);
    // Where the platform gives Shift+F10 no menu of its own, it asks for the one the Menu key
    // opens.
    auto* shiftF10 = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), &list);
    shiftF10->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shiftF10, &QShortcut::activated, this, &ResultActions::openMenuFromKeyboard);
}

void ResultActions::createStaging() {
    // The first click of a double-click comes a good tenth of a second before the second; a
    // right press comes before the menu's "查看效果".
    connect(&list, &QAbstractItemView::pressed, this,
            [this](const QModelIndex& index) { stageRow(index.row()); });
    selectionRest = new QTimer(this);
    selectionRest->setSingleShot(true);
    selectionRest->setInterval(kRestInterval);
    connect(selectionRest, &QTimer::timeout, this, [this] { stageRow(list.selectedRow()); });
    connect(list.selectionModel(), &QItemSelectionModel::selectionChanged, selectionRest,
            qOverload<>(&QTimer::start));
}

std::chrono::milliseconds ResultActions::restInterval() const {
    return selectionRest->intervalAsDuration();
}

void ResultActions::setRestInterval(std::chrono::milliseconds interval) {
    selectionRest->setInterval(interval);
}

std::optional<QString> ResultActions::selectedResultAddress() const {
    const int row = list.selectedRow();
    if (!model.isResult(row)) return std::nullopt;
    return model.shownText(row, 1);
}

void ResultActions::updateActions() {
    const std::optional<QString> address = selectedResultAddress();
    for (const RowAction& rowAction : rowActions) {
        rowAction.action->setEnabled(address && (!rowAction.canRun || rowAction.canRun(*address)));
    }
    saveAllModules->setEnabled(model.holdsResults() && model.item_count() > 0 && !saver.isSaving());
}

void ResultActions::runRowAction(const RowAction& rowAction) {
    // A shortcut or a queued trigger may come after the state changed: check again.
    updateActions();
    const std::optional<QString> address = selectedResultAddress();
    if (!rowAction.action->isEnabled() || !address) return;
    rowAction.run(*address);
    updateActions();
}

void ResultActions::openMenu(const QPoint& position) {
    updateActions();
    // The Menu key stages what the right press would have.
    stageRow(list.selectedRow());
    resultMenu->exec(list.viewport()->mapToGlobal(position) + kMenuOffset);
}

void ResultActions::openMenuFromKeyboard() {
    // As the platform asks for the Menu key's menu: at the current cell.
    const QPoint at = list.visualRect(list.currentIndex()).center();
    QContextMenuEvent request(QContextMenuEvent::Keyboard, at, list.viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(&list, &request);
}

void ResultActions::stageRow(int row) {
    if (model.isResult(row)) emit stageRequested(model.shownText(row, 1));
}

void ResultActions::copyToClipboard(const QString& address) {
    QGuiApplication::clipboard()->setText(address);
    QMessageBox box(QMessageBox::Information, QStringLiteral("信息："), QStringLiteral("复制成功!"),
                    QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    makePlain(box);
    box.exec();
}

void ResultActions::saveAll() {
    updateActions();
    if (!saveAllModules->isEnabled()) return;
    QStringList addresses;
    for (int row = 0; row < model.item_count(); ++row) {
        addresses.append(model.shownText(row, 1));
    }
    saver.saveAllModules(addresses);
    updateActions();
}

}  // namespace morvanel
