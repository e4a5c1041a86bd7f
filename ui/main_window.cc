#include "ui/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QOpenGLWidget>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWindow>
#include <algorithm>

#include "player/player.h"
#include "ui/cp936.h"
#include "ui/module_details.h"
#include "ui/module_details_store.h"
#include "ui/module_info_dialog.h"
#include "ui/module_saver.h"
#include "ui/module_view.h"
#include "ui/player_window.h"
#include "ui/query_runner.h"
#include "ui/result_actions.h"
#include "ui/result_list_model.h"
#include "ui/result_view.h"
#include "ui/save_notice.h"
#include "ui/text_fit.h"

namespace morvanel {
namespace {

// The account number the box holds at start.
constexpr char kSampleAccount[] = "123456789";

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

std::unique_ptr<MainWindow> createWindow(Lookup& lookup, WindowStart start) {
    return std::unique_ptr<MainWindow>(new MainWindow(lookup, start));
}

MainWindow::MainWindow(Lookup& lookup) : MainWindow(lookup, WindowStart{}) {}

MainWindow::MainWindow(Lookup& lookup, WindowStart start) : start(start) {
    createWindowFrame();
    createAccountLabel();
    createAccountEdit();
    createQueryButton();
    createResultList();
    createHtmlViewArea();
    createModuleSaver();
    createModuleDetails();
    createResultActions();
    createQueryRunner(lookup);
    createKeyboardHandling();
    if (start.htmlView == WindowStart::HtmlView::WithWindow) createHtmlView();
}

MainWindow::~MainWindow() {
    // What acts on the list and the saver goes before them: a save that the saver abandons as it
    // goes still tells that it ended.
    delete resultActions;
    delete queryRunner;
}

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
    accountEdit->setFocus();
    // Either Enter key, whatever the modifiers.
    connect(accountEdit, &QLineEdit::returnPressed, this, &MainWindow::startQuery);
}

void MainWindow::createQueryButton() {
    queryButton = new QPushButton(QStringLiteral("查询"), this);
    queryButton->setObjectName(QStringLiteral("queryButton"));
    queryButton->setGeometry(kQueryButtonRect);
    // Enter never clicks it: Space does, while it has the focus.
    queryButton->setAutoDefault(false);
    queryButton->setDefault(false);
    connect(queryButton, &QPushButton::clicked, this, &MainWindow::startQuery);
}

void MainWindow::createResultList() {
    resultModel = new ResultListModel(this);
    resultList = new ResultView(this);
    resultList->setObjectName(QStringLiteral("resultList"));
    resultList->setAccessibleName(QStringLiteral("查询结果"));
    resultList->setGeometry(kResultListRect);
    resultList->setModel(resultModel);
    // The widths are the list's own, whatever smallest width the style would give a column.
    resultList->horizontalHeader()->setMinimumSectionSize(1);
    resultList->setColumnWidths({30, 225});
    resultList->fitHeaderTexts();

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

    if (start.htmlView == WindowStart::HtmlView::AfterFirstPaint) {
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

void MainWindow::createModuleSaver() {
    moduleSaver = new ModuleSaver(this);
    moduleSaver->setObjectName(QStringLiteral("moduleSaver"));
    // "已保存到 …" in the strip between the account box and the list.
    const int noticeTop = kAccountEditRect.bottom() + 1;
    moduleSaver->notice()->setGeometry(kResultListRect.left(), noticeTop, kResultListRect.width(),
                                       kResultListRect.top() - noticeTop);
}

void MainWindow::createModuleDetails() {
    moduleDetails = new ModuleDetailsStore(this);
    moduleDetails->setObjectName(QStringLiteral("moduleDetails"));
    connect(moduleSaver, &ModuleSaver::headerRead, moduleDetails, &ModuleDetailsStore::remember);
    resultList->setRowToolTip([this](int row) { return rowToolTip(row); });
}

void MainWindow::createResultActions() {
    resultActions = new ResultActions(*resultList, *resultModel, *moduleSaver, this);
    resultActions->setObjectName(QStringLiteral("resultActions"));
    connect(resultActions, &ResultActions::showRequested, this, &MainWindow::showAddress);
    connect(resultActions, &ResultActions::stageRequested, this, &MainWindow::stageAddress);
    playerWindows = new PlayerWindows(this);
    playerWindows->setObjectName(QStringLiteral("playerWindows"));
    playerWindows->addTo(*resultActions);
    resultActions->addRowAction(
        QStringLiteral("模块信息…"), QKeySequence(Qt::ALT | Qt::Key_Return),
        [this](const QString& address) { showModuleInfo(address); },
        [](const QString& address) { return viewableAddress(address).has_value(); },
        resultActions->saveModuleAction());
}

void MainWindow::createQueryRunner(Lookup& lookup) {
    queryRunner = new QueryRunner(lookup, *resultModel, this);
    queryRunner->setObjectName(QStringLiteral("queryRunner"));
    connect(queryRunner, &QueryRunner::started, this, &MainWindow::showQueryRunning);
    connect(queryRunner, &QueryRunner::finished, this, &MainWindow::showQueryResult);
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
    // What the player fetches tells what each module is.
    connect(&player::attach(*htmlView->playerPage()->profile()),
            &player::SchemeHandler::moduleHeaderRead, moduleDetails, &ModuleDetailsStore::remember);
    showAddress(pendingAddress);
    pendingAddress.clear();
    if (start.player == WindowStart::Player::WhenIdle) htmlView->preparePlayer();
    htmlView->show();
    viewMessage->raise();
    emit htmlViewCreated(htmlView);
}

void MainWindow::startQuery() {
    queryRunner->start(accountEdit->text());
}

void MainWindow::showQueryRunning() {
    focusBeforeQuery = QApplication::focusWidget();
    accountEdit->setEnabled(false);
    queryButton->setEnabled(false);
    focusDuringQuery = QApplication::focusWidget();
    resultList->setEmptyText(QueryRunner::runningLine());
    // No row names what the view showed any more.
    showAddress(QString());
    setCursor(Qt::BusyCursor);
}

void MainWindow::showQueryResult(const QueryMessage& message) {
    resultList->setEmptyText(message.line, message.details);
    accountEdit->setEnabled(true);
    queryButton->setEnabled(true);
    if (focusBeforeQuery && QApplication::focusWidget() == focusDuringQuery) {
        focusBeforeQuery->setFocus();
    }
    unsetCursor();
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

void MainWindow::stageAddress(const QString& address) {
    if (htmlView) htmlView->stageAddress(address);
}

void MainWindow::showModuleInfo(const QString& address) {
    const std::optional<QUrl> url = viewableAddress(address);
    if (!url) return;
    auto* dialog = new ModuleInfoDialog(address, *url, *moduleDetails, this);
    dialog->setObjectName(QStringLiteral("moduleInfo"));
    dialog->show();
}

QString MainWindow::rowToolTip(int row) const {
    if (!resultModel->isResult(row)) return {};
    const QString address = resultModel->shownText(row, 1);
    const std::optional<QUrl> url = viewableAddress(address);
    if (!url) return {};
    const std::optional<ModuleHeaderResult> header = moduleDetails->details(*url);
    if (!header) return {};
    return address + QLatin1Char('\n') + moduleDetailsText(*header);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (moduleSaver->isSaving() && !agreesToStopSaving()) {
        event->ignore();
        return;
    }
    // Neither the query nor the save is waited for: each stops on its own thread.
    queryRunner->cancel();
    moduleSaver->abandon();
    playerWindows->closeAll();
    moduleDetails->cancel();
    for (auto* dialog : findChildren<ModuleInfoDialog*>(Qt::FindDirectChildrenOnly)) {
        dialog->close();
    }
    QWidget::closeEvent(event);
}

bool MainWindow::agreesToStopSaving() {
    QMessageBox question(QMessageBox::Question, QStringLiteral("Morvanel"),
                         QStringLiteral("正在保存模块，确定要退出吗？"),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setObjectName(QStringLiteral("leaveWhileSaving"));
    question.setTextFormat(Qt::PlainText);
    question.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
    question.button(QMessageBox::No)->setText(QStringLiteral("否"));
    question.setDefaultButton(QMessageBox::No);
    question.setEscapeButton(QMessageBox::No);
    return question.exec() == QMessageBox::Yes;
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
    if (start.htmlView == WindowStart::HtmlView::AfterFirstPaint && !htmlViewRequested) {
        htmlViewRequested = true;
        QTimer::singleShot(0, this, &MainWindow::createHtmlView);
    }
}

}  // namespace morvanel
