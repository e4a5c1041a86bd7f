#include "ui/main_window.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QOpenGLWidget>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStringList>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>

#include "ui/cp936.h"
#include "ui/module_saver.h"
#include "ui/module_view.h"
#include "ui/plain_text.h"
#include "ui/query_messages.h"
#include "ui/result_list_model.h"
#include "ui/result_view.h"
#include "ui/save_notice.h"
#include "ui/text_fit.h"

namespace morvanel {
namespace {

// The account number the box holds at start.
constexpr char kSampleAccount[] = "123456789";

// How long a row selected from the keyboard stays selected before its module is staged: longer
// than the gap between two presses of an arrow key, held or typed.
constexpr int kSelectionRestMs = 150;

// The account box as the query reads it: its text in code page 936.
class AccountEditSource : public AccountSource {
public:
    explicit AccountEditSource(const QLineEdit& edit) : edit_(edit) {}
    std::string account_text() const override { return to_cp936(edit_.text()); }

private:
    const QLineEdit& edit_;
};

// Shows the busy pointer over every window of the program for as long as it lives.
class BusyCursor {
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

bool isEnterKey(const QKeyEvent& key) {
    return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
}

QIcon programIcon() {
    QIcon icon;
    for (const int size : {MORVANEL_ICON_SIZES}) {
        icon.addFile(QStringLiteral(":/icons/morvanel-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

// The smallest client area that holds every control with the layout's margins around them.
QSize layoutClientSize() {
    const QRect controls = MainWindow::kAccountLabelRect.united(MainWindow::kAccountEditRect)
                               .united(MainWindow::kQueryButtonRect)
                               .united(MainWindow::kResultListRect)
                               .united(MainWindow::kHtmlViewRect);
    const int margin = controls.top();
    return {controls.right() + 1 + margin, controls.bottom() + 1 + margin};
}

}  // namespace

MainWindow::MainWindow(Lookup& lookup, HtmlViewStart htmlViewStart, PlayerStart playerStart)
    : lookup(lookup), htmlViewStart(htmlViewStart), playerStart(playerStart) {
    createWindowFrame();
    createAccountLabel();
    createAccountEdit();
    createQueryButton();
    createResultList();
    createHtmlViewArea();
    createResultMenu();
    createKeyboardHandling();
    if (htmlViewStart == HtmlViewStart::WithWindow) createHtmlView();
}

MainWindow::~MainWindow() = default;

QSize MainWindow::clientSizeFor(const QMargins& frame) {
    const QSize least = layoutClientSize();
    return {std::max(least.width(), kOuterSize.width() - frame.left() - frame.right()),
            std::max(least.height(), kOuterSize.height() - frame.top() - frame.bottom())};
}

void MainWindow::createWindowFrame() {
    setWindowTitle(QStringLiteral("Morvanel"));
    setWindowIcon(programIcon());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // The frame is unknown until the window manager has put one around the window; until then
    // the client takes the whole outer size.
    setFixedSize(clientSizeFor({}));
    // Centred on the whole primary screen by the outer size; a screen smaller than the window
    // gives a negative position, which stands.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - kOuterSize.width()) / 2,
             area.y() + (area.height() - kOuterSize.height()) / 2);
    }
}

void MainWindow::createAccountLabel() {
    accountLabel = new QLabel(QStringLiteral("QQ账号："), this);
    accountLabel->setObjectName(QStringLiteral("accountLabel"));
    accountLabel->setGeometry(kAccountLabelRect);
    accountLabel->setTextFormat(Qt::PlainText);
    accountLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    accountLabel->setWordWrap(false);
    // The box keeps its size; the caption's font gives way until the caption shows whole.
    accountLabel->setFont(
        fontToFit(accountLabel->font(), {accountLabel->text()}, kAccountLabelRect.width()));
}

void MainWindow::createAccountEdit() {
    accountEdit = new QLineEdit(QString::fromLatin1(kSampleAccount), this);
    accountEdit->setObjectName(QStringLiteral("accountEdit"));
    accountEdit->setAccessibleName(accountLabel->text());
    accountEdit->setGeometry(kAccountEditRect);
    accountEdit->setCursorPosition(0);
    accountEdit->installEventFilter(this);
    accountEdit->setFocus();
}

void MainWindow::createQueryButton() {
    queryButton = new QPushButton(QStringLiteral("查询"), this);
    queryButton->setObjectName(QStringLiteral("queryButton"));
    queryButton->setGeometry(kQueryButtonRect);
    // Enter never clicks it: Space does, while it has the focus.
    queryButton->setAutoDefault(false);
    queryButton->setDefault(false);
    connect(queryButton, &QPushButton::clicked, this, &MainWindow::run_lookup);
}

void MainWindow::createResultList() {
    resultModel = new ResultListModel(this);
    resultList = new ResultView(this);
    resultList->setObjectName(QStringLiteral("resultList"));
    resultList->setGeometry(kResultListRect);
    resultList->setModel(resultModel);
    // The widths are the list's own, whatever smallest width the style would give a column.
    resultList->horizontalHeader()->setMinimumSectionSize(1);
    resultList->horizontalHeader()->resizeSection(0, 30);
    resultList->horizontalHeader()->resizeSection(1, 225);
    resultList->fitHeaderTexts();
    resultList->installEventFilter(this);
    resultList->viewport()->installEventFilter(this);
    selectionRest = new QTimer(this);
    selectionRest->setSingleShot(true);
    selectionRest->setInterval(kSelectionRestMs);
    connect(selectionRest, &QTimer::timeout, this,
            [this] { stageModuleOf(resultList->selectedRow()); });
    connect(resultList->selectionModel(), &QItemSelectionModel::selectionChanged, selectionRest,
            qOverload<>(&QTimer::start));

    // Three placeholder rows, the second with a hint.
    for (int row = 0; row < 3; ++row) resultModel->insert_item({});
    resultModel->set_item_text(1, 1, to_cp936(QStringLiteral("在此点击鼠标右键复制地址")));
}

void MainWindow::createHtmlViewArea() {
    htmlViewArea = new QWidget(this);
    htmlViewArea->setGeometry(kHtmlViewRect);
    htmlViewArea->setBackgroundRole(QPalette::Base);
    htmlViewArea->setAutoFillBackground(true);
    // Shows pages but takes no input from the user.
    htmlViewArea->setEnabled(false);

    if (htmlViewStart == HtmlViewStart::AfterFirstPaint) {
        // The web view draws through OpenGL. Were it the window's first such child, its arrival
        // would turn the window's surface from raster to OpenGL by destroying the native window
        // and making a new one: a blink on screen and the focus lost. A hidden OpenGL child gives
        // the window that surface from the start.
        auto* openGlSurface = new QOpenGLWidget(htmlViewArea);
        openGlSurface->hide();
    }

    viewMessage = new QLabel(htmlViewArea);
    viewMessage->setObjectName(QStringLiteral("viewMessage"));
    viewMessage->setGeometry(htmlViewArea->rect().adjusted(6, 6, -6, -6));
    viewMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    viewMessage->setWordWrap(true);
    viewMessage->setTextFormat(Qt::PlainText);
    viewMessage->hide();
}

void MainWindow::createResultMenu() {
    resultMenu = new QMenu(this);
    resultMenu->setObjectName(QStringLiteral("resultMenu"));
    viewModuleAction = resultMenu->addAction(QStringLiteral("查看效果"));
    copyAddressAction = resultMenu->addAction(QStringLiteral("复制地址"));
    saveModuleAction = resultMenu->addAction(QStringLiteral("保存模块…"));
    saveAllAction = resultMenu->addAction(QStringLiteral("保存全部模块…"));
    moduleSaver = new ModuleSaver(this);
    moduleSaver->setObjectName(QStringLiteral("moduleSaver"));
    // "已保存到 …" in the strip between the account box and the list.
    const int noticeTop = kAccountEditRect.bottom() + 1;
    moduleSaver->notice()->setGeometry(kResultListRect.left(), noticeTop, kResultListRect.width(),
                                       kResultListRect.top() - noticeTop);
}

void MainWindow::createKeyboardHandling() {
    setTabOrder(accountEdit, queryButton);
    setTabOrder(queryButton, resultList);
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
}

void MainWindow::createHtmlView() {
    if (htmlView) return;
    htmlView = new ModuleView(htmlViewArea);
    htmlView->setObjectName(QStringLiteral("htmlView"));
    htmlView->setGeometry(htmlViewArea->rect());
    htmlView->setFocusPolicy(Qt::NoFocus);
    htmlView->setZoomFactor(1.0);  // the middle of the browser's text sizes
    showAddress(pendingAddress);
    pendingAddress.clear();
    if (playerStart == PlayerStart::WhenIdle) htmlView->preparePlayer();
    htmlView->show();
    viewMessage->raise();
    emit htmlViewCreated(htmlView);
}

void MainWindow::showAddress(const QString& address) {
    if (!htmlView) {
        pendingAddress = address;
        return;
    }
    const bool shown = htmlView->showAddress(address);
    viewMessage->setText(shown ? QString() : QStringLiteral("无法查看：不支持的地址"));
    viewMessage->setVisible(!shown);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (queryRunning) {
        closeAfterQuery = true;
        event->ignore();
        return;
    }
    moduleSaver->abandon();
    QWidget::closeEvent(event);
}

void MainWindow::fitToFrame() {
    if (!windowHandle()) return;
    const QSize wanted = clientSizeFor(windowHandle()->frameMargins());
    if (wanted != size()) setFixedSize(wanted);
}

void MainWindow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (windowHandle() && clientSizeFor(windowHandle()->frameMargins()) != size()) {
        QTimer::singleShot(0, this, &MainWindow::fitToFrame);
    }
    // The web engine starts once the window has been painted: the user sees the window at
    // once, and the view follows within the second.
    if (htmlViewStart == HtmlViewStart::AfterFirstPaint && !htmlViewRequested) {
        htmlViewRequested = true;
        QTimer::singleShot(0, this, &MainWindow::createHtmlView);
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The handlers see the input before the control does, and leave it to the control, but for
    // the keys of the result list that are the window's own.
    if (watched == accountEdit && event->type() == QEvent::KeyPress) {
        handle_account_key(static_cast<const QKeyEvent&>(*event));
    } else if (watched == resultList && event->type() == QEvent::KeyPress) {
        if (handle_result_key(static_cast<const QKeyEvent&>(*event))) return true;
    } else if (watched == resultList->viewport() &&
               (event->type() == QEvent::MouseButtonPress ||
                event->type() == QEvent::MouseButtonDblClick)) {
        const auto& mouse = static_cast<const QMouseEvent&>(*event);
        const int row = resultList->indexAt(mouse.position().toPoint()).row();
        if (event->type() == QEvent::MouseButtonDblClick) {
            if (mouse.button() == Qt::LeftButton) view_selected_module();
        } else if (mouse.button() == Qt::LeftButton) {
            // Most likely the first click of a double-click, whose second comes a good tenth of a
            // second later.
            stageModuleOf(row);
        } else if (mouse.button() == Qt::RightButton) {
            show_result_menu(mouse.globalPosition().toPoint() + QPoint(3, 3), row);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::run_lookup() {
    const BusyCursor busy;
    placeholdersShown = false;
    // The window takes no input until the query ends, but it shows that one runs: the emptied
    // list says so on screen before the fetch starts.
    resultModel->delete_all_items();
    resultList->setEmptyText(QStringLiteral("查询中…"));
    // One turn of the event loop brings the paint to the screen; input waits for its turn, and
    // a close asked for meanwhile waits for the end of the query.
    queryRunning = true;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    LookupReport report;
    {
        const ResultListModel::Batch batch(*resultModel);
        report = lookup.run_lookup(AccountEditSource(*accountEdit), *resultModel);
    }
    queryRunning = false;
    const QueryMessage message = queryMessage(report, resultModel->item_count());
    resultList->setEmptyText(message.line, message.details);
    if (message.failed) {
        std::fprintf(stderr, "morvanel: query failed: %s\n",
                     message.details.toLocal8Bit().constData());
        std::fflush(stderr);
    }
    if (closeAfterQuery) QTimer::singleShot(0, this, &QWidget::close);
}

void MainWindow::handle_account_key(const QKeyEvent& key) {
    if (isEnterKey(key)) run_lookup();
}

bool MainWindow::handle_result_key(const QKeyEvent& key) {
    if (isEnterKey(key)) {
        if (!isResultRow(resultList->selectedRow())) return false;
        view_selected_module();
        return true;
    }
    if (key.matches(QKeySequence::Copy)) {
        copy_selected_address();
        return true;
    }
    if (key.matches(QKeySequence::Save)) {
        save_selected_module();
        return true;
    }
    if (key.key() == Qt::Key_Menu ||
        (key.key() == Qt::Key_F10 && key.modifiers() == Qt::ShiftModifier)) {
        const int row = resultList->selectedRow();
        const QRect cell = resultList->visualRect(resultModel->index(row, 1));
        const QPoint at = cell.isValid() ? cell.center() : QPoint(0, 0);
        show_result_menu(resultList->viewport()->mapToGlobal(at) + QPoint(3, 3), row);
        return true;
    }
    return false;
}

void MainWindow::show_result_menu(const QPoint& globalPosition, int row) {
    const bool onResult = isResultRow(row);
    viewModuleAction->setEnabled(onResult);
    copyAddressAction->setEnabled(onResult);
    saveModuleAction->setEnabled(onResult &&
                                 moduleSaver->canSave(from_cp936(resultModel->item_text(row, 1))));
    saveAllAction->setEnabled(!placeholdersShown && resultModel->item_count() > 0 &&
                              !moduleSaver->isSaving());
    // "查看效果" would show this row: the list selects it once the menu has closed.
    stageModuleOf(row);
    QAction* chosen = resultMenu->exec(globalPosition);
    if (!chosen) return;
    // A right press that opened the menu has not reached the list yet; it selects the row
    // under the pointer once this handler returns. The command must act on that selection, so
    // it runs after the press, as an event of its own.
    const auto command = chosen == viewModuleAction    ? &MainWindow::view_selected_module
                         : chosen == copyAddressAction ? &MainWindow::copy_selected_address
                         : chosen == saveModuleAction  ? &MainWindow::save_selected_module
                                                       : &MainWindow::save_all_modules;
    QMetaObject::invokeMethod(this, command, Qt::QueuedConnection);
}

bool MainWindow::isResultRow(int row) const {
    return !placeholdersShown && row >= 0 && row < resultModel->item_count();
}

std::string MainWindow::selected_module_address() const {
    const int row = resultList->selectedRow();
    return isResultRow(row) ? resultModel->item_text(row, 1) : std::string();
}

void MainWindow::view_selected_module() {
    showAddress(from_cp936(selected_module_address()));
}

void MainWindow::stageModuleOf(int row) {
    if (htmlView && isResultRow(row))
        htmlView->stageAddress(from_cp936(resultModel->item_text(row, 1)));
}

void MainWindow::copy_selected_address() {
    if (!isResultRow(resultList->selectedRow())) return;
    QGuiApplication::clipboard()->setText(from_cp936(selected_module_address()));

    QMessageBox box(QMessageBox::Information, QStringLiteral("信息："), QStringLiteral("复制成功!"),
                    QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    makePlain(box);
    box.exec();
}

void MainWindow::save_selected_module() {
    if (!isResultRow(resultList->selectedRow())) return;
    moduleSaver->saveModule(from_cp936(selected_module_address()));
}

void MainWindow::save_all_modules() {
    if (placeholdersShown) return;
    QStringList addresses;
    for (int row = 0; row < resultModel->item_count(); ++row) {
        addresses.append(from_cp936(resultModel->item_text(row, 1)));
    }
    moduleSaver->saveAllModules(addresses);
}

}  // namespace morvanel
