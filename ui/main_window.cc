#include "ui/main_window.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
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
#include <QTimer>
#include <QWebEngineView>
#include <QWindow>
#include <algorithm>

#include "ui/cp936.h"
#include "ui/result_list_model.h"
#include "ui/result_view.h"
#include "ui/view_navigation.h"

namespace morvanel {
namespace {

constexpr int kEnterKeyCode = 13;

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

// The key code the key handler is given: 13 for either Enter key, whatever the modifiers.
int keyCodeOf(const QKeyEvent& event) {
    switch (event.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return kEnterKeyCode;
        default:
            return event.key();
    }
}

int modifierStateOf(Qt::KeyboardModifiers modifiers) {
    return (modifiers & Qt::ControlModifier ? 1 : 0) | (modifiers & Qt::ShiftModifier ? 2 : 0) |
           (modifiers & Qt::AltModifier ? 4 : 0);
}

// The grey line of an empty list after a query; nothing when rows came.
QString emptyListText(const LookupReport& report, int rowCount) {
    if (rowCount > 0) return {};
    if (report.request_failed) {
        return QStringLiteral("查询失败：") + QString::fromUtf8(report.failure_reason);
    }
    return QStringLiteral("未找到模块");
}

QIcon programIcon() {
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128}) {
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

MainWindow::MainWindow(Lookup& lookup, HtmlViewStart htmlViewStart)
    : lookup(lookup), htmlViewStart(htmlViewStart) {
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
    accountLabel->setObjectName(QStringLiteral("标签1"));
    accountLabel->setGeometry(kAccountLabelRect);
    accountLabel->setTextFormat(Qt::PlainText);
    accountLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    accountLabel->setWordWrap(false);
}

void MainWindow::createAccountEdit() {
    accountEdit = new QLineEdit(QString::fromLatin1(kSampleAccount), this);
    accountEdit->setObjectName(QStringLiteral("编辑框1"));
    accountEdit->setAccessibleName(accountLabel->text());
    accountEdit->setGeometry(kAccountEditRect);
    accountEdit->setCursorPosition(0);
    accountEdit->installEventFilter(this);
    accountEdit->setFocus();
}

void MainWindow::createQueryButton() {
    queryButton = new QPushButton(QStringLiteral("查询"), this);
    queryButton->setObjectName(QStringLiteral("按钮1"));
    queryButton->setGeometry(kQueryButtonRect);
    // Enter never clicks it: Space does, while it has the focus.
    queryButton->setAutoDefault(false);
    queryButton->setDefault(false);
    connect(queryButton, &QPushButton::clicked, this, &MainWindow::run_lookup);
}

void MainWindow::createResultList() {
    resultModel = new ResultListModel(this);
    resultView = new ResultView(this);
    resultView->setObjectName(QStringLiteral("超级列表框1"));
    resultView->setGeometry(kResultListRect);
    resultView->setModel(resultModel);
    resultView->horizontalHeader()->resizeSection(0, 30);
    resultView->horizontalHeader()->resizeSection(1, 225);
    resultView->viewport()->installEventFilter(this);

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
}

void MainWindow::createResultMenu() {
    resultMenu = new QMenu(this);
    resultMenu->setObjectName(QStringLiteral("菜单"));
    viewModuleAction = resultMenu->addAction(QStringLiteral("查看效果"));
    copyAddressAction = resultMenu->addAction(QStringLiteral("复制地址"));
}

void MainWindow::createKeyboardHandling() {
    setTabOrder(accountEdit, queryButton);
    setTabOrder(queryButton, resultView);
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
}

void MainWindow::createHtmlView() {
    if (htmlView) return;
    htmlView = new QWebEngineView(htmlViewArea);
    htmlView->setObjectName(QStringLiteral("超文本浏览框1"));
    htmlView->setGeometry(htmlViewArea->rect());
    htmlView->setFocusPolicy(Qt::NoFocus);
    htmlView->setZoomFactor(1.0);  // the middle of the browser's text sizes
    show_address(*htmlView, pendingAddress);
    pendingAddress.clear();
    htmlView->show();
    emit htmlViewCreated(htmlView);
}

void MainWindow::showAddress(const QString& address) {
    if (htmlView) {
        show_address(*htmlView, address);
    } else {
        pendingAddress = address;
    }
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
    // The handlers see the input before the control does, and never keep it from the control.
    if (watched == accountEdit && event->type() == QEvent::KeyPress) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        // Tab, Shift+Tab and Esc belong to the window.
        if (key.key() != Qt::Key_Tab && key.key() != Qt::Key_Backtab &&
            key.key() != Qt::Key_Escape) {
            handle_account_key(keyCodeOf(key), modifierStateOf(key.modifiers()));
        }
    } else if (watched == resultView->viewport()) {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<const QMouseEvent&>(*event).button() == Qt::RightButton) {
            show_result_menu();
        } else if (event->type() == QEvent::MouseButtonDblClick &&
                   static_cast<const QMouseEvent&>(*event).button() == Qt::LeftButton) {
            view_selected_module();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::run_lookup() {
    const BusyCursor busy;
    resultView->setEmptyText({});
    LookupReport report;
    {
        const ResultListModel::Batch batch(*resultModel);
        report = lookup.run_lookup(AccountEditSource(*accountEdit), *resultModel);
    }
    resultView->setEmptyText(emptyListText(report, resultModel->item_count()));
}

void MainWindow::handle_account_key(int key_code, int /*modifiers*/) {
    if (key_code == kEnterKeyCode) run_lookup();
}

void MainWindow::show_result_menu() {
    QAction* chosen = resultMenu->exec(QCursor::pos() + QPoint(3, 3));
    if (!chosen) return;
    // The right press that opened the menu has not reached the list yet; it selects the row
    // under the pointer once this handler returns. The command must act on that selection, so
    // it runs after the press, as an event of its own.
    const auto command = chosen == viewModuleAction ? &MainWindow::view_selected_module
                                                    : &MainWindow::copy_selected_address;
    QMetaObject::invokeMethod(this, command, Qt::QueuedConnection);
}

std::string MainWindow::selected_module_address() const {
    return resultModel->item_text(resultView->selectedRow(), 1);
}

void MainWindow::view_selected_module() {
    showAddress(from_cp936(selected_module_address()));
}

void MainWindow::copy_selected_address() {
    QGuiApplication::clipboard()->setText(from_cp936(selected_module_address()));

    QMessageBox box(QMessageBox::Information, QStringLiteral("信息："), QStringLiteral("复制成功!"),
                    QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

}  // namespace morvanel
