// The main window as the user meets it: layout, keyboard, the query button and start-up state.
#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QWebEngineView>
#include <QWindow>
#include <memory>

#include "app/prepare_application.h"
#include "lookup/request_address.h"
#include "tests/support/loopback_service.h"
#include "tests/ui/window_fixture.h"
#include "ui/cp936.h"
#include "ui/result_list_model.h"
#include "ui/result_view.h"

Q_DECLARE_METATYPE(morvanel::testing::Script)

using morvanel::MainWindow;
using morvanel::WindowFixture;
namespace testing = morvanel::testing;

class MainWindowTest : public QObject {
    Q_OBJECT

public:
    static void initMain() { morvanel::prepare_application(); }

private slots:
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
    void pointerIsBusyDuringAQuery();
    void aRunningQueryShowsOnScreen();
    void aCloseDuringAQueryWaitsForItsRows();
    void screenReaderSeesTheTexts();

private:
    QWidget* control(const QString& name) const {
        return fixture->window->findChild<QWidget*>(name);
    }

    std::unique_ptr<WindowFixture> fixture;
};

void MainWindowTest::init() {
    fixture = std::make_unique<WindowFixture>();
    QVERIFY(fixture->showAndWait());
}

void MainWindowTest::cleanup() {
    fixture.reset();
}

void MainWindowTest::frameTitleIconAndPlace() {
    MainWindow& window = *fixture->window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Morvanel"));

    // Fixed size: outer 579 x 227 less whatever frame the window manager draws.
    const QMargins frame = window.windowHandle()->frameMargins();
    QCOMPARE(window.minimumSize(), window.maximumSize());
    QCOMPARE(window.size(), MainWindow::clientSizeFor(frame));
    if (frame.isNull()) QCOMPARE(window.frameGeometry().size(), QSize(579, 227));
    QVERIFY(window.width() >= 565 + 8 && window.height() >= 192 + 8);

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(window.frameGeometry().topLeft(),
             screen.topLeft() + QPoint((screen.width() - 579) / 2, (screen.height() - 227) / 2));

    const Qt::WindowFlags flags = window.windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(window.findChildren<QMenuBar*>().isEmpty());

    const QIcon icon = window.windowIcon();
    for (const int size : {16, 32, 48, 64, 128}) {
        QVERIFY2(icon.availableSizes().contains(QSize(size, size)),
                 qPrintable(QString::number(size)));
        QVERIFY(icon.pixmap(QSize(size, size)).hasAlphaChannel());
    }
}

void MainWindowTest::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("takesTabFocus");

    QTest::newRow("label") << "accountLabel" << QRect(8, 8, 48, 24) << "QQ账号：" << true << false;
    QTest::newRow("edit") << "accountEdit" << QRect(56, 8, 136, 24) << "123456789" << true << true;
    QTest::newRow("button") << "queryButton" << QRect(203, 8, 82, 23) << "查询" << true << true;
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
    QCOMPARE(QRect(widget->mapTo(fixture->window.get(), QPoint(0, 0)), widget->size()), geometry);
    QCOMPARE(widget->property("text").toString(), text);
    QCOMPARE(widget->isEnabled(), enabled);
    QCOMPARE(widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) != 0, takesTabFocus);
}

void MainWindowTest::startState() {
    // The edit box has the focus, the caret before its first character, nothing selected.
    QLineEdit* edit = fixture->accountEdit();
    QVERIFY(edit->hasFocus());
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
    for (const int section : {0, 1, 1}) {
        const QPoint middle(header->sectionViewportPosition(section) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
    }
    QCOMPARE(fixture->rows(), before);
    QCOMPARE(list->selectedRow(), -1);
    QVERIFY(!header->isSortIndicatorShown());
}

void MainWindowTest::htmlViewIsBlankDisabledAndAtMediumZoom() {
    QWebEngineView* view = fixture->htmlView();
    QTRY_COMPARE_WITH_TIMEOUT(view->url(), QUrl("about:blank"), 20'000);
    QCOMPARE(view->zoomFactor(), 1.0);
    QVERIFY(!view->isEnabled());

    // A click into it reaches nothing: no focus, no navigation.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(50, 50));
    QVERIFY(!view->hasFocus());
    QVERIFY(fixture->accountEdit()->hasFocus());
    QCOMPARE(view->url(), QUrl("about:blank"));
}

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
    QTest::keyClick(control(from), backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                    backwards ? Qt::ShiftModifier : Qt::NoModifier);
    QTRY_VERIFY2(control(to)->hasFocus(), qPrintable(QApplication::focusWidget()->objectName()));
    QVERIFY(fixture->asked.empty());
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

    QTest::keyClick(control(focused), Qt::Key_Escape);
    QTRY_VERIFY(!fixture->window->isVisible());
    QVERIFY(fixture->asked.empty());
}

void MainWindowTest::enterNeverClicksTheButtonSpaceDoes() {
    QPushButton* button = fixture->queryButton();
    button->setFocus();
    QTRY_VERIFY(button->hasFocus());

    QTest::keyClick(button, Qt::Key_Return);
    QTest::keyClick(button, Qt::Key_Enter);
    QCOMPARE(fixture->asked.size(), 0U);

    QTest::keyClick(button, Qt::Key_Space);
    QCOMPARE(fixture->asked.size(), 1U);
}

void MainWindowTest::focusReturnsOnReactivation() {
    morvanel::ResultView* list = fixture->resultList();
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());

    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));

    fixture->window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(fixture->window.get()));
    QTRY_COMPARE(QApplication::focusWidget(), list);
}

void MainWindowTest::buttonFillsTheListFromTheService() {
    const std::string chinese = morvanel::to_cp936(QStringLiteral("http://b.example/模块.swf"));
    fixture->server.respond(
        testing::page(morvanel::pageWithModules({"http://a.example/1.swf", chinese, "c.swf"})));
    // The account text crosses to the core in code page 936: 账号 is D5CB BAC5.
    fixture->accountEdit()->setText(QStringLiteral("账号1"));

    QTest::mouseClick(fixture->queryButton(), Qt::LeftButton);

    const WindowFixture::Rows expected{
        {"1", "http://a.example/1.swf"}, {"2", "http://b.example/模块.swf"}, {"3", "c.swf"}};
    QCOMPARE(fixture->rows(), expected);
    QCOMPARE(fixture->asked,
             std::vector<std::string>{fixture->server.origin() +
                                      std::string(morvanel::kRequestPath) + "%D5%CB%BA%C51"});
    const std::vector<std::string> requests = fixture->server.requests();
    QCOMPARE(requests.size(), 1U);
    QVERIFY2(requests[0].starts_with(testing::request_line("%D5%CB%BA%C51")), requests[0].c_str());
    QCOMPARE(fixture->resultList()->emptyText(), QString());

    // The next query starts from an empty list and numbers from 1 again.
    QTest::mouseClick(fixture->queryButton(), Qt::LeftButton);
    QCOMPARE(fixture->rows(), expected);
}

void MainWindowTest::homeAndEndGoToTheEndsOfTheList() {
    fixture->server.respond(testing::page(morvanel::pageWithModules({"a", "b", "c", "d"})));
    QTest::mouseClick(fixture->queryButton(), Qt::LeftButton);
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

    const std::string noModules = "<html><body>no modules here</body></html>";
    const auto status = [&](const char* statusLine) {
        return testing::Script{testing::send(testing::http_response(statusLine, "", noModules))};
    };
    QTest::newRow("connection reset")
        << testing::Script{testing::reset()} << "查询失败：服务器的回应不完整或有误"
        << "Recv failure";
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
    const QImage emptyList = [&] {
        fixture->resultModel()->delete_all_items();
        return list->viewport()->grab().toImage();
    }();

    QTest::mouseClick(fixture->queryButton(), Qt::LeftButton);

    QCOMPARE(fixture->resultModel()->item_count(), 0);
    QCOMPARE(list->selectedRow(), -1);
    QVERIFY2(list->emptyText().startsWith(line), qPrintable(list->emptyText()));
    // It is painted into the empty list, whole, on as many lines as it takes.
    const QImage painted = list->viewport()->grab().toImage();
    QVERIFY(painted != emptyList);
    // The tooltip tells the whole story.
    const QPoint middle = list->viewport()->rect().center();
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    QHelpEvent help(QEvent::ToolTip, middle, list->viewport()->mapToGlobal(middle));
    QApplication::sendEvent(list->viewport(), &help);
    QTRY_VERIFY(QToolTip::isVisible());
    const QString shown = QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText();
    QVERIFY2(shown.startsWith(tip.isEmpty() ? line : tip), qPrintable(shown));

    // The next query clears it.
    fixture->server.respond(testing::page(morvanel::pageWithModules({"a.swf"})));
    QTest::mouseClick(fixture->queryButton(), Qt::LeftButton);
    QCOMPARE(fixture->rows().size(), 1U);
    QCOMPARE(list->emptyText(), QString());
}

void MainWindowTest::aModulePageOfAnyStatusIsListed() {
    fixture->server.respond({testing::send(testing::http_response(
        "404 Not Found", "", morvanel::pageWithModules({"a.swf", "b.swf"})))});
    QTest::mouseClick(fixture->queryButton(), Qt::LeftButton);
    QCOMPARE(fixture->rows(), (WindowFixture::Rows{{"1", "a.swf"}, {"2", "b.swf"}}));
    QCOMPARE(fixture->resultList()->emptyText(), QString());
}

void MainWindowTest::pointerIsBusyDuringAQuery() {
    int shapeDuringFetch = -1;
    fixture->duringFetch = [&] {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        shapeDuringFetch = cursor ? cursor->shape() : -1;
    };
    QTest::mouseClick(fixture->queryButton(), Qt::LeftButton);
    QCOMPARE(shapeDuringFetch, int(Qt::WaitCursor));
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void MainWindowTest::aRunningQueryShowsOnScreen() {
    // An earlier query left its line in the list.
    fixture->server.respond({testing::reset()});
    QTest::mouseClick(fixture->queryButton(), Qt::LeftButton);
    morvanel::ResultView* list = fixture->resultList();
    QVERIFY(list->emptyText().startsWith(QStringLiteral("查询失败：")));

    // While the next one waits for its page, the screen shows the emptied list saying so.
    QString lineDuringFetch;
    QImage screenDuringFetch;
    QImage listDuringFetch;
    fixture->duringFetch = [&] {
        lineDuringFetch = list->emptyText();
        QWidget* viewport = list->viewport();
        const QPoint corner = viewport->mapTo(fixture->window.get(), QPoint(0, 0));
        screenDuringFetch = QGuiApplication::primaryScreen()
                                ->grabWindow(fixture->window->winId(), corner.x(), corner.y(),
                                             viewport->width(), viewport->height())
                                .toImage();
        listDuringFetch = viewport->grab().toImage();
    };
    fixture->server.respond(testing::page(morvanel::pageWithModules({"a.swf"})));
    QTest::mouseClick(fixture->queryButton(), Qt::LeftButton);

    QCOMPARE(lineDuringFetch, QStringLiteral("查询中…"));
    QCOMPARE(screenDuringFetch.convertToFormat(QImage::Format_RGB32),
             listDuringFetch.convertToFormat(QImage::Format_RGB32));
    QCOMPARE(fixture->rows().size(), 1U);
}

void MainWindowTest::aCloseDuringAQueryWaitsForItsRows() {
    // As the window manager asks for it: an event that reaches the window while the query runs.
    fixture->server.respond(testing::page(morvanel::pageWithModules({"a.swf", "b.swf"})));
    QCoreApplication::postEvent(fixture->window.get(), new QCloseEvent);
    QTest::mouseClick(fixture->queryButton(), Qt::LeftButton);

    QCOMPARE(fixture->rows().size(), 2U);
    QVERIFY(fixture->window->isVisible());
    QTRY_VERIFY(!fixture->window->isVisible());
}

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
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
