/*
 * Builds a real main window whose lookup talks to a scripted loopback server, and gives tests
 * handles on its widgets, found by object name. A query sets the server's answer first, then
 * clicks the query button and waits on the query runner. Each request address is recorded by a
 * hook that runs on the query's thread, so the list sits behind a mutex in a shared_ptr that the
 * hook shares. Free helpers drive modal dialogs and menus by polling for them, and give each test
 * its own home folder and quicker tooltips.
 */
#include "tests/ui/window_fixture.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProxyStyle>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <QWindow>

#include "app/prepare_application.h"
#include "tests/support/loopback_service.h"
#include "ui/cp936.h"
#include "ui/module_saver.h"
#include "ui/query_runner.h"
#include "ui/result_actions.h"
#include "ui/result_list_model.h"
#include "ui/result_view.h"

namespace morvanel {

// Member order matters: `requests` and `server` are declared before `lookup`, so the hook's
// shared_ptr and server.origin() exist when lookup is built. The hook copies the shared_ptr, so
// the list stays alive as long as the hook does.
WindowFixture::WindowFixture(WindowStart::HtmlView htmlView, const std::string& serviceOrigin)
    : lookup(serviceOrigin.empty() ? server.origin() : serviceOrigin,
             testing::watched_fetcher({}, {.before =
                                               [requests = requests](std::string_view url) {
                                                   const std::lock_guard lock(requests->mutex);
                                                   requests->urls.emplace_back(url);
                                               },
                                           .after = {}})),
      window(createWindow(lookup, {.htmlView = htmlView})),
      htmlView_(htmlView) {}

WindowFixture::~WindowFixture() = default;

// A window built with HtmlView::Never is done once active; otherwise this waits up to 20 s for the
// HTML view to appear.
bool WindowFixture::showAndWait() {
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get())) return false;
    return htmlView_ == WindowStart::HtmlView::Never ||
           QTest::qWaitFor([this] { return htmlView() != nullptr; }, 20'000);
}

bool WindowFixture::activate() const {
    window->activateWindow();
    return QTest::qWaitForWindowActive(window.get());
}

// The answer is set before the click, so the query finds it. Success needs the query to end in
// time and the list to hold exactly one row per address.
bool WindowFixture::query(const std::vector<std::string>& addresses) {
    server.respond(testing::page(pageWithModules(addresses)));
    QTest::mouseClick(queryButton(), Qt::LeftButton);
    return waitForQueryEnd() && resultModel()->item_count() == int(addresses.size());
}

// Text addresses are turned into code page 936 bytes, the form the service page carries.
bool WindowFixture::query(const QStringList& addresses) {
    std::vector<std::string> encoded;
    for (const QString& address : addresses) encoded.push_back(to_cp936(address));
    return query(encoded);
}

bool WindowFixture::waitForQueryEnd(int timeoutMs) const {
    return QTest::qWaitFor([this] { return !queryRunner()->isRunning(); }, timeoutMs);
}

// The point is mapped from the viewport to the window and sent to the window handle, so the event
// follows the same path a window system's click would.
void WindowFixture::rightClick(const QPoint& point) const {
    QWindow* handle = window->windowHandle();
    const QPoint inWindow = resultList()->viewport()->mapTo(window.get(), point);
    QTest::mousePress(handle, Qt::RightButton, {}, inWindow);
    QTest::mouseRelease(handle, Qt::RightButton, {}, inWindow);
}

// The point is in viewport coordinates, which is the form rightClick expects.
QPoint WindowFixture::pointOf(int row) const {
    const ResultView* list = resultList();
    return list->visualRect(list->model()->index(row, 1)).center();
}

// Returns a copy taken under the lock, so the caller can read it while queries go on writing.
std::vector<std::string> WindowFixture::asked() const {
    const std::lock_guard lock(requests->mutex);
    return requests->urls;
}

// Each lookup goes by object name and gives null when the window has no such child, as htmlView()
// does before the view exists.
QLineEdit* WindowFixture::accountEdit() const {
    return window->findChild<QLineEdit*>(QStringLiteral("accountEdit"));
}

QPushButton* WindowFixture::queryButton() const {
    return window->findChild<QPushButton*>(QStringLiteral("queryButton"));
}

ResultView* WindowFixture::resultList() const {
    return window->findChild<ResultView*>(QStringLiteral("resultList"));
}

// qobject_cast gives null if the list's model is not a ResultListModel.
ResultListModel* WindowFixture::resultModel() const {
    return qobject_cast<ResultListModel*>(resultList()->model());
}

QWebEngineView* WindowFixture::htmlView() const {
    return window->findChild<QWebEngineView*>(QStringLiteral("htmlView"));
}

QLabel* WindowFixture::viewMessage() const {
    return window->findChild<QLabel*>(QStringLiteral("viewMessage"));
}

QueryRunner* WindowFixture::queryRunner() const {
    return window->findChild<QueryRunner*>(QStringLiteral("queryRunner"));
}

ResultActions* WindowFixture::resultActions() const {
    return window->findChild<ResultActions*>(QStringLiteral("resultActions"));
}

ModuleSaver* WindowFixture::moduleSaver() const {
    return window->findChild<ModuleSaver*>(QStringLiteral("moduleSaver"));
}

WindowFixture::Rows WindowFixture::rows() const {
    const QAbstractItemModel* model = resultList()->model();
    Rows result;
    for (int row = 0; row < model->rowCount(); ++row) {
        result.emplace_back(model->index(row, 0).data().toString(),
                            model->index(row, 1).data().toString());
    }
    return result;
}

QString WindowFixture::selectedAddress() const {
    return resultModel()->shownText(resultList()->selectedRow(), 1);
}

// Polls every 10 ms. The timer is stopped before `act` runs, so an act that opens a nested event
// loop, such as a modal dialog, cannot fire it again. deleteLater is used because the timer is
// still inside its own timeout.
void whenShown(QObject* owner, const std::function<QWidget*()>& find,
               const std::function<void(QWidget*)>& act) {
    auto* timer = new QTimer(owner);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, owner, [timer, find, act] {
        QWidget* widget = find();
        if (!widget || !widget->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        act(widget);
    });
    timer->start();
}

// This works only when the active modal widget is a Qt QFileDialog with a child named
// fileNameEdit; pressing Return there accepts the proposed name.
void acceptSaveDialogWhenShown(QObject* owner) {
    whenShown(
        owner, [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
        [](QWidget* dialog) {
            QTest::keyClick(dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")),
                            Qt::Key_Return);
        });
}

// The text must match exactly, including any & mnemonic. The click lands in the middle of the
// item's geometry.
void chooseMenuItem(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return;
        }
    }
    QFAIL(qPrintable("no menu item " + text));
}

std::string pageWithModules(const std::vector<std::string>& addresses) {
    return testing::page_with_modules(addresses);
}

// The static temporary folder is made on the first call and lasts until the program exits, so
// every test in the run shares that one home.
void prepareWithOwnHome() {
    prepare_application();
    static QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
}

namespace {

// Only the tooltip wake-up delay changes, to 20 ms; every other hint goes to the base style.
class QuickToolTipStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_ToolTip_WakeUpDelay) return 20;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

}  // namespace

// QApplication takes ownership of the style; a proxy with no base style wraps the platform's
// default.
void useQuickToolTips() {
    QApplication::setStyle(new QuickToolTipStyle);
}

}  // namespace morvanel
