// The main window as the user meets it: layout, keyboard, the query button, start-up state, and
// a query that never holds the window up.
#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWindow>
#include <chrono>
#include <memory>

#include "app/prepare_application.h"
#include "lookup/request_address.h"
#include "player/player.h"
#include "tests/support/gate.h"
#include "tests/support/loopback_service.h"
#include "tests/support/never_resolves.h"
#include "tests/support/page_script.h"
#include "tests/support/swf_fixture.h"
#include "tests/support/telltale_bytes.h"
#include "tests/ui/window_fixture.h"
#include "ui/cp936.h"
#include "ui/module_saver.h"
#include "ui/module_view.h"
#include "ui/query_runner.h"
#include "ui/result_list_model.h"
#include "ui/result_view.h"

// Drives a real MainWindow through a WindowFixture, which pairs the window with a scripted local
// service, and checks what the user sees and can do. It covers the fixed frame and its placement,
// each control's place, text and focus, tab order and keys, and the result list's placeholder rows
// and empty-list lines. It also covers a query that leaves the window busy but responsive, a close
// that ends a waiting query at once, and the question asked when leaving during a save. init()
// builds a fresh fixture for every test and data row, and cleanup() drops it, so no window, script
// or watcher crosses tests. Gates let a test hold the service's answer, check the in-between
// state, then open the gate and wait for the query's end. The metatype declarations let Script,
// Close and Service travel in QTest data columns.
Q_DECLARE_METATYPE(morvanel::testing::Script)

using morvanel::MainWindow;
using morvanel::WindowFixture;
namespace testing = morvanel::testing;
using namespace std::chrono_literals;

namespace {

// How the user asks the window to close.
enum class Close { Escape, WindowManager };

// Escape reaches the window as a real key event, while the other path calls QWindow::close(),
// which delivers a close event to the widget. Tests that take a Close run once with each value, so
// both routes must end in the same close handling.
void askToClose(MainWindow& window, Close how) {
    if (how == Close::Escape) {
        QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
    } else {
        // As the close button and Alt+F4 do: the window system asks the window to close.
        window.windowHandle()->close();
    }
}

// How the service keeps a query waiting.
enum class Service {
    silent,         // takes the request and says nothing
    slow,           // answers in 30 s
    trickling,      // sends a byte every 200 ms, for far longer than any test runs
    neverConnects,  // never takes the connection
    neverResolves,  // its host's name never resolves
};

// Sends a complete header, then 10,000 single '<' bytes with a 200 ms pause after each, about
// 2,000 s of body that never finishes a page. Data keeps arriving, so the connection never goes
// idle, and only a close can end the fetch.
testing::Script tricklingPage() {
    testing::Script script{testing::send("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n")};
    for (int i = 0; i < 10'000; ++i) {
        script.push_back(testing::send("<"));
        script.push_back(testing::pause(200ms));
    }
    return script;
}

// A page of one module `address`, sent once `gate` opens.
testing::Script pageWhenOpen(std::shared_ptr<testing::Gate> gate, const std::string& address) {
    // The Gate is shared: the script blocks in wait_for until the test calls open(). The body
    // holds a single swfsrc tag, so a finished query lists exactly one row holding address.
    return {testing::wait_for(std::move(gate)),
            testing::send(
                testing::http_response("200 OK", "", "<i swfsrc=\"" + address + "\" width=1>"))};
}

}  // namespace

// The macro specializes a template at global scope, so it sits outside the anonymous namespace
// while still naming that namespace's enums.
Q_DECLARE_METATYPE(Close)
Q_DECLARE_METATYPE(Service)

class MainWindowTest : public QObject {
    Q_OBJECT

public:
    // The program's preparation, and a home of the test's own: a save goes to $HOME/Downloads.
    static void initMain() { morvanel::prepareWithOwnHome(); }

private slots:
    // initTestCase runs once for the whole class; init and cleanup run around every test function
    // and every data row.
    void initTestCase();
    void init();
    void cleanup();

    void frameTitleIconAndPlace();
    void controls_data();
    void controls();
    void startState();
    void headerSortsNothing();
    void htmlViewIsBlankDisabledAndAtMediumZoom();
    void tabOrder_data();
    void tabOrder();
    void escapeCloses_data();
    void escapeCloses();
    void enterNeverClicksTheButtonSpaceDoes();
    void focusReturnsOnReactivation();
    void buttonFillsTheListFromTheService();
    void homeAndEndGoToTheEndsOfTheList();
    void emptyListLine_data();
    void emptyListLine();
    void aModulePageOfAnyStatusIsListed();
    void whileAQueryRunsTheWindowIsBusyButAnswers();
    void aRunningQueryShowsOnScreen();
    void inputDuringAQueryIsNotReplayed();
    void aCloseDuringAQueryEndsItAtOnce_data();
    void aCloseDuringAQueryEndsItAtOnce();
    void aNewQueryClearsTheView_data();
    void aNewQueryClearsTheView();
    void theAccountIsTrimmed();
    void anAccountThatCannotBeSentIsRefused_data();
    void anAccountThatCannotBeSentIsRefused();
    void leavingDuringASaveAsksFirst_data();
    void leavingDuringASaveAsksFirst();
    void screenReaderSeesTheTexts();

private:
    // Searches all descendants of the window by object name and returns null on a miss, so callers
    // that index by name check the result first.
    QWidget* control(const QString& name) const {
        return fixture->window->findChild<QWidget*>(name);
    }
    // Clicks the query button and waits for the query's end.
    bool clickQuery();

    // Rebuilt for each test by init(); aCloseDuringAQueryEndsItAtOnce replaces it with a fixture
    // built for its own origin.
    std::unique_ptr<WindowFixture> fixture;
    // Owns the watchers of whenShown(), so none outlives its test.
    std::unique_ptr<QObject> watchers;
};

// Attaches the player to the default web profile once, before any window exists, so every
// fixture's views use the player files from the directory the build macro names.
void MainWindowTest::initTestCase() {
    // The player's files from the build tree; the program finds its own beside its binary.
    morvanel::player::Settings settings;
    settings.ruffleDir = MORVANEL_RUFFLE_DIR;
    morvanel::player::attach(*QWebEngineProfile::defaultProfile(), settings);
}

// watchers exists before the fixture, so whenShown hooks always have a parent; a failed QVERIFY
// here fails the current row when the window never shows.
void MainWindowTest::init() {
    watchers = std::make_unique<QObject>();
    fixture = std::make_unique<WindowFixture>();
    QVERIFY(fixture->showAndWait());
}

// A real mouse click sends the button's enabled state and event path through the test as well;
// this returns false when waitForQueryEnd gives up, and callers wrap it in QVERIFY.
bool MainWindowTest::clickQuery() {
    QTest::mouseClick(fixture->queryButton(), Qt::LeftButton);
    return fixture->waitForQueryEnd();
}

// Watchers go before the fixture, so no pending whenShown callback is left to run against a window
// that is being destroyed.
void MainWindowTest::cleanup() {
    watchers.reset();
    fixture.reset();
}

void MainWindowTest::frameTitleIconAndPlace() {
    MainWindow& window = *fixture->window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Morvanel"));

    // Fixed size: outer 579 x 227 less whatever frame the window manager draws.
    const QMargins frame = window.windowHandle()->frameMargins();
    // Equal minimum and maximum sizes mean the user cannot resize the window.
    QCOMPARE(window.minimumSize(), window.maximumSize());
    QCOMPARE(window.size(), MainWindow::clientSizeFor(frame));
    // With no frame drawn, as on an offscreen platform, the outer size itself must be exactly 579
    // x 227.
    if (frame.isNull()) QCOMPARE(window.frameGeometry().size(), QSize(579, 227));
    // Whatever the frame, the client area must hold the rightmost edge, 565 (html view at 295 plus
    // 270 wide), and the bottom, 192 (8 plus 184), plus an 8-pixel margin.
    QVERIFY(window.width() >= 565 + 8 && window.height() >= 192 + 8);

    // The outer frame is centred, not the client area; on a 1920 x 1080 screen at the origin,
    // (1341 / 2, 853 / 2) truncates to a top left of (670, 426).
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(window.frameGeometry().topLeft(),
             screen.topLeft() + QPoint((screen.width() - 579) / 2, (screen.height() - 227) / 2));

    // Minimize and close but no maximize, which matches the fixed size, and the window has no menu
    // bar.
    const Qt::WindowFlags flags = window.windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(window.findChildren<QMenuBar*>().isEmpty());

    const QIcon icon = window.windowIcon();
    // Each of the five sizes must be present in the icon itself rather than scaled from another,
    // and every pixmap must carry an alpha channel.
    for (const int size : {16, 32, 48, 64, 128}) {
        QVERIFY2(icon.availableSizes().contains(QSize(size, size)),
                 qPrintable(QString::number(size)));
        QVERIFY(icon.pixmap(QSize(size, size)).hasAlphaChannel());
    }
}

// Geometries are in window coordinates, and takesTabFocus is true only for an enabled widget that
// accepts Tab.
void MainWindowTest::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("takesTabFocus");

    QTest::newRow("label") << "accountLabel" << QRect(8, 8, 48, 24) << "QQ账号：" << true << false;
    QTest::newRow("edit") << "accountEdit" << QRect(56, 8, 136, 24) << "123456789" << true << true;
    QTest::newRow("button") << "queryButton" << QRect(203, 8, 82, 23) << "查询" << true << true;
    // The list and the html view have no text property, so the property read below yields an empty
    // string for them.
    QTest::newRow("list") << "resultList" << QRect(7, 48, 280, 144) << "" << true << true;
    QTest::newRow("html view") << "htmlView" << QRect(295, 8, 270, 184) << "" << false << false;
}

void MainWindowTest::controls() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    QFETCH(bool, takesTabFocus);

    QWidget* widget = control(name);
    QVERIFY(widget);
    QVERIFY(widget->isVisible());
    // Mapping the widget's origin to the window gives its place in the client area, so the
    // rectangle does not depend on where the window sits on screen.
    QCOMPARE(QRect(widget->mapTo(fixture->window.get(), QPoint(0, 0)), widget->size()), geometry);
    QCOMPARE(widget->property("text").toString(), text);
    QCOMPARE(widget->isEnabled(), enabled);
    // A disabled widget takes no focus whatever its policy, hence the enabled check joined with
    // the policy.
    QCOMPARE(widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) != 0, takesTabFocus);
}

void MainWindowTest::startState() {
    // The edit box has the focus, the caret before its first character, nothing selected.
    QLineEdit* edit = fixture->accountEdit();
    QVERIFY(edit->hasFocus());
    // The edit box starts holding 123456789, yet the caret sits at 0 with nothing selected, so
    // typing does not replace the text.
    QCOMPARE(edit->cursorPosition(), 0);
    QVERIFY(!edit->hasSelectedText());

    // The list: its header with the two columns, grid lines, the placeholder rows, no selection.
    morvanel::ResultView* list = fixture->resultList();
    QVERIFY(list->horizontalHeader()->isVisible());
    QCOMPARE(list->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("序列"));
    QCOMPARE(list->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("FLASH地址"));
    QCOMPARE(list->horizontalHeader()->sectionSize(0), 30);
    QCOMPARE(list->horizontalHeader()->sectionSize(1), 225);
    QVERIFY(list->showGrid());
    // Three rows whose first column is empty; only the middle row's address cell holds a hint
    // line.
    QCOMPARE(fixture->rows(),
             (WindowFixture::Rows{{"", ""}, {"", "在此点击鼠标右键复制地址"}, {"", ""}}));
    QCOMPARE(list->selectedRow(), -1);

    // The placeholder rows are ordinary rows: the second can be selected and read.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(1, 0)).center());
    QCOMPARE(list->selectedRow(), 1);
    QCOMPARE(fixture->selectedAddress(), QStringLiteral("在此点击鼠标右键复制地址"));
}

void MainWindowTest::headerSortsNothing() {
    morvanel::ResultView* list = fixture->resultList();
    QHeaderView* header = list->horizontalHeader();
    const auto before = fixture->rows();
    // Section 0 is clicked once and section 1 twice, enough to turn a sort both ways if sorting
    // were on.
    for (const int section : {0, 1, 1}) {
        // Five pixels into the section keeps each click off the border between sections.
        const QPoint middle(header->sectionViewportPosition(section) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
    }
    QCOMPARE(fixture->rows(), before);
    QCOMPARE(list->selectedRow(), -1);
    QVERIFY(!header->isSortIndicatorShown());
}

void MainWindowTest::htmlViewIsBlankDisabledAndAtMediumZoom() {
    QWebEngineView* view = fixture->htmlView();
    // The view reaches about:blank asynchronously, and the web engine can take many seconds to
    // start, hence the 20 s allowance.
    QTRY_COMPARE_WITH_TIMEOUT(view->url(), QUrl("about:blank"), 20'000);
    QCOMPARE(view->zoomFactor(), 1.0);
    QVERIFY(!view->isEnabled());

    // A click into it reaches nothing: no focus, no navigation.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(50, 50));
    QVERIFY(!view->hasFocus());
    QVERIFY(fixture->accountEdit()->hasFocus());
    QCOMPARE(view->url(), QUrl("about:blank"));
}

// The six rows cover one full cycle each way: edit, button, list and back to edit. The label and
// the html view are outside the cycle.
void MainWindowTest::tabOrder_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("backwards");
    QTest::addColumn<QString>("to");

    QTest::newRow("edit, Tab") << "accountEdit" << false << "queryButton";
    QTest::newRow("button, Tab") << "queryButton" << false << "resultList";
    QTest::newRow("list, Tab") << "resultList" << false << "accountEdit";
    QTest::newRow("edit, Shift+Tab") << "accountEdit" << true << "resultList";
    QTest::newRow("list, Shift+Tab") << "resultList" << true << "queryButton";
    QTest::newRow("button, Shift+Tab") << "queryButton" << true << "accountEdit";
}

void MainWindowTest::tabOrder() {
    QFETCH(QString, from);
    QFETCH(bool, backwards);
    QFETCH(QString, to);

    control(from)->setFocus();
    QTRY_VERIFY(control(from)->hasFocus());
    // Shift+Tab arrives as Backtab with Shift held, the same way a real keyboard delivers it.
    QTest::keyClick(control(from), backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                    backwards ? Qt::ShiftModifier : Qt::NoModifier);
    // On failure the message names whichever widget got the focus.
    QTRY_VERIFY2(control(to)->hasFocus(), qPrintable(QApplication::focusWidget()->objectName()));
    // Tab on the button must not start a query, so the service was asked nothing.
    QVERIFY(fixture->asked().empty());
}

void MainWindowTest::escapeCloses_data() {
    QTest::addColumn<QString>("focused");
    QTest::newRow("edit") << "accountEdit";
    QTest::newRow("button") << "queryButton";
    QTest::newRow("list") << "resultList";
}

void MainWindowTest::escapeCloses() {
    QFETCH(QString, focused);
    control(focused)->setFocus();
    QTRY_VERIFY(control(focused)->hasFocus());

    // Escape works from each focusable control: it hides the window and leaves no query running.
    QTest::keyClick(control(focused), Qt::Key_Escape);
    QTRY_VERIFY(!fixture->window->isVisible());
    QVERIFY(!fixture->queryRunner()->isRunning());
}

void MainWindowTest::enterNeverClicksTheButtonSpaceDoes() {
    QPushButton* button = fixture->queryButton();
    button->setFocus();
    QTRY_VERIFY(button->hasFocus());

    // A query starts as the key is handled, or not at all.
    QTest::keyClick(button, Qt::Key_Return);
    QTest::keyClick(button, Qt::Key_Enter);
    QVERIFY(!fixture->queryRunner()->isRunning());

    // Space clicks the focused button. The query is already running when keyClick returns, and
    // exactly one address was asked, so Return and Enter added none.
    QTest::keyClick(button, Qt::Key_Space);
    QVERIFY(fixture->queryRunner()->isRunning());
    QVERIFY(fixture->waitForQueryEnd());
    QCOMPARE(fixture->asked().size(), 1U);
}

void MainWindowTest::focusReturnsOnReactivation() {
    morvanel::ResultView* list = fixture->resultList();
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());

    // A second top-level window takes activation; it lives on the stack and goes away when the
    // test returns.
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));

    fixture->window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(fixture->window.get()));
    // Qt gives the focus back to the widget that last had it inside the window, which here is the
    // list, not the edit box that had it at start.
    QTRY_COMPARE(QApplication::focusWidget(), list);
}

void MainWindowTest::buttonFillsTheListFromTheService() {
    // The address is encoded to code page 936 bytes, as the service would send them; the row must
    // show the decoded text again.
    const std::string chinese = morvanel::to_cp936(QStringLiteral("http://b.example/模块.swf"));
    fixture->server.respond(
        testing::page(morvanel::pageWithModules({"http://a.example/1.swf", chinese, "c.swf"})));
    // The account text crosses to the core in code page 936: 账号 is D5CB BAC5.
    fixture->accountEdit()->setText(QStringLiteral("账号1"));

    QVERIFY(clickQuery());

    const WindowFixture::Rows expected{
        {"1", "http://a.example/1.swf"}, {"2", "http://b.example/模块.swf"}, {"3", "c.swf"}};
    QCOMPARE(fixture->rows(), expected);
    // asked() holds the address the core built: origin, request path, then the percent-encoded
    // account, so 账号1 ends in %D5%CB%BA%C5 followed by a literal 1.
    QCOMPARE(fixture->asked(),
             std::vector<std::string>{fixture->server.origin() +
                                      std::string(morvanel::kRequestPath) + "%D5%CB%BA%C51"});
    const std::vector<std::string> requests = fixture->server.requests();
    QCOMPARE(requests.size(), 1U);
    // Checks the request line the server actually received, not only what the core reports having
    // asked.
    QVERIFY2(requests[0].starts_with(testing::request_line("%D5%CB%BA%C51")), requests[0].c_str());
    // A filled list shows no empty-list line.
    QCOMPARE(fixture->resultList()->emptyText(), QString());

    // The next query starts from an empty list and numbers from 1 again.
    QVERIFY(clickQuery());
    QCOMPARE(fixture->rows(), expected);
}

void MainWindowTest::homeAndEndGoToTheEndsOfTheList() {
    // fixture->query fills four rows through a whole query; End then selects the last row, 3, and
    // Home selects row 0.
    QVERIFY(fixture->query(std::vector<std::string>{"a", "b", "c", "d"}));
    morvanel::ResultView* list = fixture->resultList();
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());

    QTest::keyClick(list, Qt::Key_End);
    QCOMPARE(list->selectedRow(), 3);
    QTest::keyClick(list, Qt::Key_Home);
    QCOMPARE(list->selectedRow(), 0);
}

void MainWindowTest::emptyListLine_data() {
    QTest::addColumn<testing::Script>("answer");
    QTest::addColumn<QString>("line");  // how it starts
    QTest::addColumn<QString>("tip");   // how the tooltip starts; empty: the line itself

    // This body has no swfsrc tags, so the status line alone decides which line the list shows.
    const std::string noModules = "<html><body>no modules here</body></html>";
    const auto status = [&](const char* statusLine) {
        return testing::Script{testing::send(testing::http_response(statusLine, "", noModules))};
    };
    // A reset connection shows a line about an incomplete or faulty answer, while the tooltip
    // begins with the lower-level receive error text.
    QTest::newRow("connection reset")
        << testing::Script{testing::reset()} << "查询失败：服务器的回应不完整或有误"
        << "Recv failure";
    // A non-200 status with no module tags is reported with its status line;
    // aModulePageOfAnyStatusIsListed shows a 404 that does carry modules.
    QTest::newRow("404") << status("404 Not Found") << "查询失败：HTTP 404 Not Found"
                         << "HTTP 404 Not Found";
    QTest::newRow("500") << status("500 Internal Server Error")
                         << "查询失败：HTTP 500 Internal Server Error"
                         << "HTTP 500 Internal Server Error";
    QTest::newRow("page without modules") << testing::page(noModules) << "未找到模块"
                                          << "";
}

void MainWindowTest::emptyListLine() {
    QFETCH(testing::Script, answer);
    QFETCH(QString, line);
    QFETCH(QString, tip);

    fixture->server.respond(answer);
    morvanel::ResultView* list = fixture->resultList();
    // The reference image is the list with every row deleted and no line, so after the query a
    // differing image shows that the line was painted.
    const QImage emptyList = [&] {
        fixture->resultModel()->delete_all_items();
        return list->viewport()->grab().toImage();
    }();

    QVERIFY(clickQuery());

    QCOMPARE(fixture->resultModel()->item_count(), 0);
    QCOMPARE(list->selectedRow(), -1);
    QVERIFY2(list->emptyText().startsWith(line), qPrintable(list->emptyText()));
    // It is painted into the empty list, whole, on as many lines as it takes.
    const QImage painted = list->viewport()->grab().toImage();
    QVERIFY(painted != emptyList);
    // The tooltip tells the whole story.
    const QPoint middle = list->viewport()->rect().center();
    // Hides any tooltip left from earlier, so the visibility wait below can only pass for this
    // one.
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    // A synthetic ToolTip help event at the viewport centre avoids waiting for the hover delay.
    QHelpEvent help(QEvent::ToolTip, middle, list->viewport()->mapToGlobal(middle));
    QApplication::sendEvent(list->viewport(), &help);
    QTRY_VERIFY(QToolTip::isVisible());
    // The tooltip may be rich text; plain text lets the prefix match ignore markup.
    const QString shown = QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText();
    QVERIFY2(shown.startsWith(tip.isEmpty() ? line : tip), qPrintable(shown));

    // The next query clears it.
    QVERIFY(fixture->query(std::vector<std::string>{"a.swf"}));
    QCOMPARE(list->emptyText(), QString());
}

void MainWindowTest::aModulePageOfAnyStatusIsListed() {
    // The status is ignored when the body has module tags: a 404 page with two modules gives two
    // numbered rows and no failure line.
    fixture->server.respond({testing::send(testing::http_response(
        "404 Not Found", "", morvanel::pageWithModules({"a.swf", "b.swf"})))});
    QVERIFY(clickQuery());
    QCOMPARE(fixture->rows(), (WindowFixture::Rows{{"1", "a.swf"}, {"2", "b.swf"}}));
    QCOMPARE(fixture->resultList()->emptyText(), QString());
}

void MainWindowTest::whileAQueryRunsTheWindowIsBusyButAnswers() {
    // The service answers when the test says so.
    const auto answer = std::make_shared<testing::Gate>();
    fixture->server.respond(pageWhenOpen(answer, "a"));
    QLineEdit* edit = fixture->accountEdit();
    // The click returns while the script still waits on the gate, so every check before open()
    // sees the query mid-flight.
    QTest::mouseClick(fixture->queryButton(), Qt::LeftButton);

    QVERIFY(fixture->queryRunner()->isRunning());
    QVERIFY(!edit->isEnabled());
    QVERIFY(!fixture->queryButton()->isEnabled());
    // The busy cursor is set on the window alone, not as an application override.
    QCOMPARE(fixture->window->cursor().shape(), Qt::BusyCursor);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);  // the rest of the desktop is not busy
    // The list is emptied and shows a waiting line before any answer comes.
    QCOMPARE(fixture->resultList()->emptyText(), QStringLiteral("查询中…"));
    QCOMPARE(fixture->resultModel()->item_count(), 0);

    // The window moves meanwhile.
    const QPoint before = fixture->window->pos();
    // The move only takes effect if the event loop keeps running, so the query is not blocking the
    // GUI thread.
    fixture->window->move(before + QPoint(20, 10));
    QTRY_COMPARE(fixture->window->pos(), before + QPoint(20, 10));
    QVERIFY(fixture->queryRunner()->isRunning());

    answer->open();
    QVERIFY(fixture->waitForQueryEnd());
    QCOMPARE(fixture->rows(), (WindowFixture::Rows{{"1", "a"}}));
    QVERIFY(edit->isEnabled());
    QVERIFY(fixture->queryButton()->isEnabled());
    // The cursor returns to the arrow, and the edit box and button are enabled again.
    QCOMPARE(fixture->window->cursor().shape(), Qt::ArrowCursor);
}

void MainWindowTest::aRunningQueryShowsOnScreen() {
    // An earlier query left its line in the list.
    fixture->server.respond({testing::reset()});
    QVERIFY(clickQuery());
    morvanel::ResultView* list = fixture->resultList();
    QVERIFY(list->emptyText().startsWith(QStringLiteral("查询失败：")));

    // While the next one waits for the service, the screen shows the emptied list saying so.
    const auto answer = std::make_shared<testing::Gate>();
    fixture->server.respond(pageWhenOpen(answer, "a"));
    QTest::mouseClick(fixture->queryButton(), Qt::LeftButton);
    QWidget* viewport = list->viewport();
    // Both images are converted to RGB32, so the widget grab and the screen grab compare pixel for
    // pixel whatever their native formats.
    const QImage running = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const auto onScreen = [&] {
        const QPoint corner = viewport->mapTo(fixture->window.get(), QPoint(0, 0));
        // grabWindow reads what the window system shows for the viewport's rectangle, given in
        // window coordinates.
        return QGuiApplication::primaryScreen()
            ->grabWindow(fixture->window->winId(), corner.x(), corner.y(), viewport->width(),
                         viewport->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    // Retried until the screen matches the widget's own rendering, so the emptied list and its
    // waiting line reach the screen while the query still runs.
    QTRY_COMPARE(onScreen(), running);
    QCOMPARE(list->emptyText(), QStringLiteral("查询中…"));
    QVERIFY(fixture->queryRunner()->isRunning());

    answer->open();
    QVERIFY(fixture->waitForQueryEnd());
    QCOMPARE(fixture->rows().size(), 1U);
}

void MainWindowTest::inputDuringAQueryIsNotReplayed() {
    const auto answer = std::make_shared<testing::Gate>();
    fixture->server.respond(pageWhenOpen(answer, "a.swf"));
    QLineEdit* edit = fixture->accountEdit();
    edit->setText(QStringLiteral("777001"));
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    // Return in the edit box starts a query, unlike Return on the button.
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(fixture->queryRunner()->isRunning());

    // A digit and Enter go where the keyboard's focus went, not into the disabled box; a click
    // on the disabled button does nothing.
    QWidget* focused = QApplication::focusWidget();
    QVERIFY(focused != nullptr && focused != edit);
    QTest::keyClick(focused, Qt::Key_9);
    QTest::keyClick(focused, Qt::Key_Return);
    QTest::mouseClick(fixture->queryButton(), Qt::LeftButton);
    // Still the first query: the click on the disabled button started nothing.
    QVERIFY(fixture->queryRunner()->isRunning());
    answer->open();
    QVERIFY(fixture->waitForQueryEnd());
    QCOMPARE(fixture->rows(), (WindowFixture::Rows{{"1", "a.swf"}}));
    // The digit reached neither the disabled box nor any queue that fed it back once the box was
    // enabled again.
    QCOMPARE(edit->text(), QStringLiteral("777001"));
    QTRY_VERIFY(edit->hasFocus());  // back where it was

    // A query of its own, after whatever a replay would have started: the one before it was the
    // first.
    fixture->server.respond(testing::page("<i swfsrc=\"a.swf\" width=1>"));
    QVERIFY(clickQuery());
    const std::string request =
        fixture->server.origin() + std::string(morvanel::kRequestPath) + "777001";
    // Exactly two identical addresses: the first query and this one, with nothing replayed between
    // them.
    QCOMPARE(fixture->asked(), (std::vector<std::string>{request, request}));
}

void MainWindowTest::aCloseDuringAQueryEndsItAtOnce_data() {
    QTest::addColumn<Service>("service");
    QTest::addColumn<Close>("how");
    // Ten rows in all: each of the five service behaviours crossed with both ways of closing.
    for (const auto& [name, how] :
         {std::pair{"Esc", Close::Escape}, std::pair{"close button", Close::WindowManager}}) {
        QTest::addRow("silent, %s", name) << Service::silent << how;
        QTest::addRow("slow, %s", name) << Service::slow << how;
        QTest::addRow("trickling, %s", name) << Service::trickling << how;
        QTest::addRow("never connects, %s", name) << Service::neverConnects << how;
        QTest::addRow("never resolves, %s", name) << Service::neverResolves << how;
    }
}

void MainWindowTest::aCloseDuringAQueryEndsItAtOnce() {
    QFETCH(Service, service);
    QFETCH(Close, how);

    // A window of its own, over a service that keeps it waiting.
    testing::UnansweredPort unanswered;
    std::string origin;
    // Only the neverConnects row points the window at the unanswered port; the silent, slow and
    // trickling rows pass an empty origin, and their scripts go to fixture->server.
    if (service == Service::neverConnects) origin = unanswered.url("");
    // A name under the reserved .test domain; the support code counts lookup calls, so the test
    // can see the query reach name resolution.
    if (service == Service::neverResolves) origin = "http://service.never-resolves.test";
    fixture = std::make_unique<WindowFixture>(morvanel::WindowStart::HtmlView::Never, origin);
    QVERIFY(fixture->showAndWait());
    // The count is read before the click, so the wait below looks for one lookup more than before
    // rather than an absolute number.
    const int resolving = morvanel_never_resolves_calls();
    switch (service) {
        case Service::silent:
            fixture->server.respond({testing::stall()});
            break;
        case Service::slow:
            // The 30 s pause is far longer than the 5 s the close allows the fetch to end in.
            fixture->server.respond(
                {testing::pause(30s),
                 testing::send(testing::http_response("200 OK", "", "<i swfsrc=\"a\" width=1>"))});
            break;
        case Service::trickling:
            fixture->server.respond(tricklingPage());
            break;
        default:
            break;
    }

    QTest::mouseClick(fixture->queryButton(), Qt::LeftButton);
    // The query waits where the service keeps it.
    switch (service) {
        case Service::neverConnects:
            QVERIFY(unanswered.wait_for_connect_attempt(20s));
            break;
        case Service::neverResolves:
            QVERIFY(morvanel_never_resolves_wait_for_calls(resolving + 1, 20'000));
            break;
        default:
            QVERIFY(fixture->server.wait_for_requests(1, 20s));
    }
    morvanel::QueryRunner* runner = fixture->queryRunner();
    // isBusy reports the fetch on its own thread. After the close, isRunning is already false
    // while the fetch may still be busy, and it must stop within 5 s.
    QVERIFY(runner->isBusy());

    // The window goes as it is asked to, without waiting for the query ...
    askToClose(*fixture->window, how);
    QVERIFY(!fixture->window->isVisible());
    QVERIFY(!runner->isRunning());
    // ... and the query's fetch ends on its own thread soon after, long before the service
    // would have let it.
    QVERIFY(QTest::qWaitFor([runner] { return !runner->isBusy(); }, 5'000));
}

void MainWindowTest::aNewQueryClearsTheView_data() {
    QTest::addColumn<bool>("module");
    QTest::newRow("a page") << false;
    QTest::newRow("a module") << true;
}

void MainWindowTest::aNewQueryClearsTheView() {
    QFETCH(bool, module);

    testing::ScriptedServer shown;
    // The module row serves a minimal SWF movie from a second local server, and the page row
    // serves plain HTML, so the opened row shows real content.
    const QByteArray movie = testing::swf_file(testing::SwfMovie{});
    shown.respond(module ? testing::page(std::string_view(movie.constData(), movie.size()))
                         : testing::page("<html><body>a page</body></html>"));
    const std::string address = shown.url(module ? "/m.swf" : "/page.html");
    QVERIFY(fixture->query(std::vector<std::string>{address}));

    auto* view = qobject_cast<morvanel::ModuleView*>(fixture->htmlView());
    morvanel::ResultView* list = fixture->resultList();
    // A click selects row 0's address cell, and a double-click opens it in the view.
    const QPoint row = list->visualRect(list->model()->index(0, 1)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row);
    if (module) {
        // The long allowance covers the player loading the movie and drawing a frame that
        // shows_movie can find in the grab.
        QTRY_VERIFY_WITH_TIMEOUT(testing::shows_movie(view->grab().toImage(), testing::SwfMovie{}),
                                 90'000);
    } else {
        QTRY_COMPARE(view->url(), QUrl(QString::fromStdString(address)));
    }

    // The next query has not found anything yet, and the view already shows nothing.
    fixture->server.respond({testing::stall()});
    QTest::mouseClick(fixture->queryButton(), Qt::LeftButton);
    QTRY_COMPARE(view->url(), QUrl("about:blank"));
    // The page's URL and body must both be empty, and for a module the player page must no longer
    // hold a 'player' element.
    QTRY_COMPARE(testing::runScript(*view->page(), "document.body.innerHTML").toString(),
                 QString());
    if (module) {
        QTRY_COMPARE(
            testing::runScript(*view->playerPage(), "document.getElementById('player') === null")
                .toBool(),
            true);
    }
    QVERIFY(fixture->queryRunner()->isRunning());
    // No message covers the view either.
    QVERIFY(!fixture->viewMessage()->isVisible());
}

void MainWindowTest::theAccountIsTrimmed() {
    fixture->server.respond(testing::page(morvanel::pageWithModules({"a.swf"})));
    // A leading space and tab, and a trailing ideographic space U+3000 plus a space, are all
    // trimmed, so the request carries just 10001.
    fixture->accountEdit()->setText(QStringLiteral(" \t10001\u3000 "));
    QVERIFY(clickQuery());
    QCOMPARE(fixture->rows().size(), 1U);
    const std::vector<std::string> requests = fixture->server.requests();
    QCOMPARE(requests.size(), 1U);
    QVERIFY2(requests[0].starts_with(testing::request_line("10001")), requests[0].c_str());
}

void MainWindowTest::anAccountThatCannotBeSentIsRefused_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("line");
    QTest::newRow("empty") << ""
                           << "请输入QQ账号";
    QTest::newRow("spaces only") << "   "
                                 << "请输入QQ账号";
    QTest::newRow("an emoji") << "10001\U0001F600"
                              << "QQ账号中有无法发送的字符";
    // U+202E is a direction-override format character placed between the digits, and it alone gets
    // the account refused.
    QTest::newRow("a right-to-left override") << "100" + QString(QChar(0x202E)) + "01"
                                              << "QQ账号中有无法发送的字符";
}

void MainWindowTest::anAccountThatCannotBeSentIsRefused() {
    QFETCH(QString, account);
    QFETCH(QString, line);

    // The list of an earlier query, and a page shown from it.
    QVERIFY(fixture->query(std::vector<std::string>{"a.swf", "b.swf"}));
    fixture->accountEdit()->setText(account);
    // clickQuery still succeeds, because a refusal ends the query at once.
    QVERIFY(clickQuery());

    // The list says why where the grey line goes, and nothing was asked of the service.
    QCOMPARE(fixture->resultModel()->item_count(), 0);
    QCOMPARE(fixture->resultList()->emptyText(), line);
    // asked() and the server each hold only the earlier query's one request, so the refused
    // account never reached the service.
    QCOMPARE(fixture->asked().size(), 1U);
    QCOMPARE(fixture->server.requests().size(), 1U);
    QVERIFY(fixture->accountEdit()->isEnabled());
    // The box stays enabled and keeps the text exactly as typed, untrimmed, for the user to
    // correct.
    QCOMPARE(fixture->accountEdit()->text(), account);
}

void MainWindowTest::leavingDuringASaveAsksFirst_data() {
    QTest::addColumn<Close>("how");
    QTest::addColumn<bool>("leave");
    // Each row name carries the text of the button it clicks; leave picks Yes over No.
    QTest::newRow("Esc, 否") << Close::Escape << false;
    QTest::newRow("Esc, 是") << Close::Escape << true;
    QTest::newRow("close button, 否") << Close::WindowManager << false;
    QTest::newRow("close button, 是") << Close::WindowManager << true;
}

void MainWindowTest::leavingDuringASaveAsksFirst() {
    QFETCH(Close, how);
    QFETCH(bool, leave);

    QDir downloads(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    // The download folder must lie under the HOME set up by initMain, and it is emptied and
    // recreated, so the listings below see only this save.
    QVERIFY(downloads.path().startsWith(qEnvironmentVariable("HOME")));
    QVERIFY(downloads.removeRecursively());
    QVERIFY(downloads.mkpath("."));

    // A module whose first 64 KiB of 1 MiB come, and the rest once the test says so.
    const std::string bytes = testing::telltale_bytes(std::size_t{1} << 20);
    const auto rest = std::make_shared<testing::Gate>();
    testing::ScriptedServer modules;
    modules.respond({testing::send(testing::http_response("200 OK", "Content-Length: 1048576\r\n",
                                                          bytes.substr(0, 65'536))),
                     testing::wait_for(rest), testing::send(bytes.substr(65'536))});
    QVERIFY(fixture->query(QStringList{QString::fromStdString(modules.url("/m.swf"))}));

    // Saved from the list with Ctrl+S, into the folder the save dialog proposes.
    morvanel::ResultView* list = fixture->resultList();
    // The watcher is installed before Ctrl+S, so it accepts the save dialog as soon as that opens.
    morvanel::acceptSaveDialogWhenShown(watchers.get());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(0, 1)).center());
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    QTest::keyClick(list, Qt::Key_S, Qt::ControlModifier);
    morvanel::ModuleSaver* saver = fixture->moduleSaver();
    QVERIFY(saver->isSaving());
    // The module server received the save's request, so the download is underway.
    QVERIFY(modules.wait_for_requests(1, 20s));

    // The window asks before it goes.
    QString text;
    QStringList buttons;
    QString defaultButton;
    QString escapeButton;
    // whenShown waits until the active modal widget is a QMessageBox, then records its texts and
    // clicks the chosen button.
    morvanel::whenShown(
        watchers.get(),
        [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
        [&](QWidget* widget) {
            auto* question = static_cast<QMessageBox*>(widget);
            text = question->text();
            for (const QAbstractButton* button : question->buttons())
                buttons.append(button->text());
            defaultButton = question->defaultButton()->text();
            escapeButton = question->escapeButton()->text();
            QTest::mouseClick(question->button(leave ? QMessageBox::Yes : QMessageBox::No),
                              Qt::LeftButton);
        });
    // The texts are compared right after this returns, so by then the watcher has already answered
    // the question.
    askToClose(*fixture->window, how);

    QCOMPARE(text, QStringLiteral("正在保存模块，确定要退出吗？"));
    // Sorted, because the order of buttons in a QMessageBox follows the platform's style.
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"否", "是"}));
    // No is both the default button and Escape's button, so a reflexive Enter or Esc keeps the
    // window and the save.
    QCOMPARE(defaultButton, QStringLiteral("否"));
    QCOMPARE(escapeButton, QStringLiteral("否"));
    QCOMPARE(fixture->window->isVisible(), !leave);
    QCOMPARE(saver->isSaving(), !leave);
    const auto files = [&downloads] {
        return downloads.entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                   QDir::NoDotAndDotDot);
    };
    // Leaving ends the save and removes everything it wrote; the Hidden and System filters make
    // partial files count too.
    if (leave) {
        // Nothing of the module is left, not even a hidden part.
        QCOMPARE(files(), QStringList());
        return;
    }
    // The save goes on to its end.
    QSignalSpy ended(saver, &morvanel::ModuleSaver::finished);
    rest->open();
    QVERIFY(ended.wait(60'000));
    QCOMPARE(files(), QStringList{"m.swf"});
    QFile saved(downloads.filePath("m.swf"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The saved file must equal all 1 MiB, the part sent before the question and the rest sent
    // after it.
    QVERIFY(saved.readAll() == QByteArray::fromStdString(bytes));
    QVERIFY(fixture->window->isVisible());
}

// Queries the accessible name of each text control, the edit's current text as its Value, and the
// result list as a 2-column, 3-row table with the hint in cell (1, 1) and a name of its own.
void MainWindowTest::screenReaderSeesTheTexts() {
    const auto name = [](QObject* object) {
        return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
    };
    QCOMPARE(name(fixture->window.get()), QStringLiteral("Morvanel"));
    QCOMPARE(name(control("accountLabel")), QStringLiteral("QQ账号："));
    QCOMPARE(name(control("queryButton")), QStringLiteral("查询"));
    QCOMPARE(
        QAccessible::queryAccessibleInterface(fixture->accountEdit())->text(QAccessible::Value),
        QStringLiteral("123456789"));

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(fixture->resultList());
    QAccessibleTableInterface* table = list->tableInterface();
    QVERIFY(table);
    QCOMPARE(table->columnCount(), 2);
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->columnDescription(1), QStringLiteral("FLASH地址"));
    QCOMPARE(table->cellAt(1, 1)->text(QAccessible::Name),
             QStringLiteral("在此点击鼠标右键复制地址"));
    QCOMPARE(list->text(QAccessible::Name), QStringLiteral("查询结果"));
}

// QTEST_MAIN creates the QApplication and runs every slot; the moc include is needed because the
// Q_OBJECT class is defined in this file.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
