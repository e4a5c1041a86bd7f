// What the user does with the result list: Enter in the account box, the right-click menu, the
// double-click, and the copy with its confirmation. Real events, on the real widgets.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <functional>
#include <memory>

#include "tests/ui/window_fixture.h"
#include "ui/cp936.h"
#include "ui/result_list_model.h"
#include "ui/result_view.h"

using morvanel::WindowFixture;
namespace testing = morvanel::testing;

namespace {

// What the copy's message box showed.
struct BoxSeen {
    bool shown = false;
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttonCount = 0;
    bool okButton = false;
    Qt::WindowModality modality = Qt::NonModal;
    bool hasParent = true;
};

constexpr int kBelowTheLastRow = -1;

}  // namespace

class ResultActionsTest : public QObject {
    Q_OBJECT

public:
    static void initMain() { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); }

private slots:
    void init();
    void cleanup();

    void copyFromTheMenu_data();
    void copyFromTheMenu();
    void viewFromTheMenu_data();
    void viewFromTheMenu();
    void menuClosedWithoutAChoice_data();
    void menuClosedWithoutAChoice();
    void doubleClickShowsTheSelectedModule();
    void doubleClickBelowTheLastRowShowsBlank();
    void enterInTheAccountBox_data();
    void enterInTheAccountBox();
    void rightPressOnTheHeaderShowsNoMenu();

private:
    // Fills the list with rows of these addresses (code page 936) through a real query.
    void query(const std::vector<std::string>& addresses);
    QPoint pointOf(int row) const;
    void select(int row);
    // A double-click as the window system delivers it: press and release, then the double-click.
    void doubleClick(int row);
    // Presses the right button on `row` (kBelowTheLastRow: under the rows) with the pointer
    // really there; `close` closes the menu once it is up.
    void rightPress(int row, const std::function<void(QMenu*)>& close);
    // Runs `act` on the widget that `find` gives, as soon as there is one and it is visible.
    void whenShown(const std::function<QWidget*()>& find, const std::function<void(QWidget*)>& act);
    // Records the next message box and dismisses it with its OK button.
    void dismissNextMessageBox();
    static void choose(QMenu* menu, const QString& text);
    // Points the HTML view at an address of its own and waits for it.
    void showSomethingElse();

    std::unique_ptr<WindowFixture> fixture;
    morvanel::ResultView* list = nullptr;
    QWebEngineView* view = nullptr;
    QPoint menuPosition;
    BoxSeen box;
};

void ResultActionsTest::init() {
    fixture = std::make_unique<WindowFixture>();
    QVERIFY(fixture->showAndWait());
    list = fixture->resultView();
    view = fixture->htmlView();
    QTRY_COMPARE_WITH_TIMEOUT(view->url(), QUrl("about:blank"), 20'000);
    menuPosition = {};
    box = {};
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
}

void ResultActionsTest::cleanup() {
    list = nullptr;
    view = nullptr;
    fixture.reset();
}

void ResultActionsTest::query(const std::vector<std::string>& addresses) {
    fixture->server.respond(testing::page(morvanel::pageWithModules(addresses)));
    QTest::mouseClick(fixture->queryButton(), Qt::LeftButton);
    QCOMPARE(fixture->resultModel()->item_count(), int(addresses.size()));
}

QPoint ResultActionsTest::pointOf(int row) const {
    if (row == kBelowTheLastRow) return {60, list->viewport()->height() - 5};
    return list->visualRect(list->model()->index(row, 1)).center();
}

void ResultActionsTest::select(int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, pointOf(row));
    QCOMPARE(list->selectedRow(), row);
}

void ResultActionsTest::doubleClick(int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, pointOf(row));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, pointOf(row));
}

void ResultActionsTest::whenShown(const std::function<QWidget*()>& find,
                                  const std::function<void(QWidget*)>& act) {
    auto* timer = new QTimer(this);
    timer->setInterval(10);
    connect(timer, &QTimer::timeout, this, [timer, find, act] {
        QWidget* widget = find();
        if (!widget || !widget->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        act(widget);
    });
    timer->start();
}

void ResultActionsTest::rightPress(int row, const std::function<void(QMenu*)>& close) {
    QWidget* viewport = list->viewport();
    const QPoint point = pointOf(row);
    const QPoint global = viewport->mapToGlobal(point);
    QCursor::setPos(global);
    QTRY_COMPARE(QCursor::pos(), global);

    whenShown([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
              [this, close](QWidget* menu) {
                  menuPosition = menu->pos();
                  close(static_cast<QMenu*>(menu));
              });
    QTest::mousePress(viewport, Qt::RightButton, {}, point);
    QTest::mouseRelease(viewport, Qt::RightButton, {}, point);
    QCOMPARE(menuPosition, global + QPoint(3, 3));
}

void ResultActionsTest::choose(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return;
        }
    }
    QFAIL(qPrintable("no menu item " + text));
}

void ResultActionsTest::dismissNextMessageBox() {
    whenShown([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
              [this](QWidget* widget) {
                  auto* messageBox = static_cast<QMessageBox*>(widget);
                  box.shown = true;
                  box.text = messageBox->text();
                  box.title = messageBox->windowTitle();
                  box.icon = messageBox->icon();
                  box.buttonCount = int(messageBox->buttons().size());
                  box.okButton = messageBox->button(QMessageBox::Ok) != nullptr;
                  box.modality = messageBox->windowModality();
                  box.hasParent = messageBox->parentWidget() != nullptr;
                  QTest::mouseClick(messageBox->buttons().constFirst(), Qt::LeftButton);
              });
}

void ResultActionsTest::showSomethingElse() {
    const QUrl elsewhere("data:text/html,elsewhere");
    view->load(elsewhere);
    QTRY_COMPARE(view->url(), elsewhere);
}

void ResultActionsTest::copyFromTheMenu_data() {
    QTest::addColumn<QStringList>("addresses");  // empty: no query, the placeholder rows
    QTest::addColumn<int>("selectedBefore");
    QTest::addColumn<int>("pressedRow");
    QTest::addColumn<QString>("copied");

    const QStringList three{"http://a.example/1.swf", "http://a.example/2.swf",
                            "http://a.example/3.swf"};
    const QString longAddress = "http://a.example/" + QString(600, 'x') + ".swf";
    QTest::newRow("row 2 while row 0 is selected") << three << 0 << 2 << three[2];
    QTest::newRow("below the last row") << three << 0 << kBelowTheLastRow << "";
    QTest::newRow("over 510 bytes") << QStringList{longAddress} << -1 << 0 << longAddress;
    QTest::newRow("Chinese characters") << QStringList{"http://a.example/模块/时钟.swf"} << -1 << 0
                                        << "http://a.example/模块/时钟.swf";
    QTest::newRow("placeholder hint") << QStringList{} << -1 << 1 << "在此点击鼠标右键复制地址";
}

void ResultActionsTest::copyFromTheMenu() {
    QFETCH(QStringList, addresses);
    QFETCH(int, selectedBefore);
    QFETCH(int, pressedRow);
    QFETCH(QString, copied);

    if (!addresses.isEmpty()) {
        std::vector<std::string> encoded;
        for (const QString& address : addresses) encoded.push_back(morvanel::to_cp936(address));
        query(encoded);
    }
    if (selectedBefore >= 0) select(selectedBefore);

    dismissNextMessageBox();
    rightPress(pressedRow, [](QMenu* menu) { choose(menu, QStringLiteral("复制地址")); });
    // The list has had the press before the command runs.
    QCOMPARE(list->selectedRow(), pressedRow);
    QTRY_VERIFY(box.shown);

    QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    QVERIFY(QGuiApplication::clipboard()->mimeData()->hasText());
    QCOMPARE(box.text, QStringLiteral("复制成功!"));
    QCOMPARE(box.title, QStringLiteral("信息："));
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.buttonCount, 1);
    QVERIFY(box.okButton);
    QCOMPARE(box.modality, Qt::ApplicationModal);
    QVERIFY(!box.hasParent);
}

void ResultActionsTest::viewFromTheMenu_data() {
    QTest::addColumn<int>("pressedRow");
    QTest::addColumn<QUrl>("shown");
    QTest::newRow("row 1 while row 0 is selected") << 1 << QUrl("data:text/html,two");
    QTest::newRow("below the last row") << kBelowTheLastRow << QUrl("about:blank");
    QTest::newRow("over 510 bytes") << 2 << QUrl("data:text/html," + QString(600, 'x'));
}

void ResultActionsTest::viewFromTheMenu() {
    QFETCH(int, pressedRow);
    QFETCH(QUrl, shown);

    query({"data:text/html,one", "data:text/html,two", "data:text/html," + std::string(600, 'x')});
    select(0);
    showSomethingElse();

    rightPress(pressedRow, [](QMenu* menu) { choose(menu, QStringLiteral("查看效果")); });
    QCOMPARE(list->selectedRow(), pressedRow);
    QTRY_COMPARE(view->url(), shown);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

void ResultActionsTest::menuClosedWithoutAChoice_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("Esc") << true;
    QTest::newRow("click outside") << false;
}

void ResultActionsTest::menuClosedWithoutAChoice() {
    QFETCH(bool, escape);

    query({"data:text/html,one", "data:text/html,two", "data:text/html,three"});
    select(0);
    showSomethingElse();
    QSignalSpy loads(view, &QWebEngineView::loadStarted);

    rightPress(2, [escape](QMenu* menu) {
        if (escape) {
            QTest::keyClick(menu, Qt::Key_Escape);
        } else {
            QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(-20, -20));
        }
    });
    QCoreApplication::processEvents();  // where a queued command would run

    QCOMPARE(list->selectedRow(), 2);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    QCOMPARE(loads.size(), 0);
    QVERIFY(fixture->window->isVisible());  // the Esc closed the menu only
}

void ResultActionsTest::doubleClickShowsTheSelectedModule() {
    query({"data:text/html,one", "data:text/html,two"});
    QSignalSpy loads(view, &QWebEngineView::loadFinished);

    doubleClick(1);
    QTRY_COMPARE(loads.size(), 1);
    QCOMPARE(view->url(), QUrl("data:text/html,two"));

    // The same row again navigates again.
    doubleClick(1);
    QTRY_COMPARE(loads.size(), 2);
    QCOMPARE(view->url(), QUrl("data:text/html,two"));
}

void ResultActionsTest::doubleClickBelowTheLastRowShowsBlank() {
    query({"data:text/html,one"});
    select(0);
    showSomethingElse();

    doubleClick(kBelowTheLastRow);
    QCOMPARE(list->selectedRow(), -1);
    QTRY_COMPARE(view->url(), QUrl("about:blank"));
}

void ResultActionsTest::enterInTheAccountBox_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("autoRepeat");
    QTest::addColumn<int>("queries");

    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << false << 1;
    QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false << 1;
    QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return) << int(Qt::ControlModifier) << false << 1;
    QTest::newRow("Alt+Enter") << int(Qt::Key_Return) << int(Qt::AltModifier) << false << 1;
    QTest::newRow("Ctrl+Shift+Alt+Enter")
        << int(Qt::Key_Return) << int(Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)
        << false << 1;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false << 1;
    QTest::newRow("auto-repeated Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << true << 1;
    QTest::newRow("a digit") << int(Qt::Key_5) << int(Qt::NoModifier) << false << 0;
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << false << 0;
    QTest::newRow("Ctrl+M") << int(Qt::Key_M) << int(Qt::ControlModifier) << false << 0;
    QTest::newRow("F1") << int(Qt::Key_F1) << int(Qt::NoModifier) << false << 0;
    QTest::newRow("Tab") << int(Qt::Key_Tab) << int(Qt::NoModifier) << false << 0;
}

void ResultActionsTest::enterInTheAccountBox() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, autoRepeat);
    QFETCH(int, queries);

    fixture->server.respond(testing::page(morvanel::pageWithModules({"a.swf", "b.swf"})));
    QLineEdit* edit = fixture->accountEdit();
    edit->setText(QStringLiteral("10001"));
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    const auto keyModifiers = Qt::KeyboardModifiers(modifiers);

    if (autoRepeat) {
        QKeyEvent repeated(QEvent::KeyPress, key, keyModifiers, QStringLiteral("\r"), true);
        QApplication::sendEvent(edit, &repeated);
    } else {
        QTest::keyPress(edit, Qt::Key(key), keyModifiers);
    }
    QTest::keyRelease(edit, Qt::Key(key), keyModifiers);

    QCOMPARE(int(fixture->asked.size()), queries);
    QCOMPARE(fixture->resultModel()->item_count(), queries ? 2 : 3);
    if (queries) QCOMPARE(edit->text(), QStringLiteral("10001"));
}

void ResultActionsTest::rightPressOnTheHeaderShowsNoMenu() {
    QWidget* header = list->horizontalHeader()->viewport();
    bool menuShown = false;
    whenShown([] { return QApplication::activePopupWidget(); },
              [&menuShown](QWidget* popup) {
                  menuShown = true;
                  popup->close();
              });
    QTest::mousePress(header, Qt::RightButton, {}, QPoint(40, header->height() / 2));
    QTest::mouseRelease(header, Qt::RightButton, {}, QPoint(40, header->height() / 2));
    QTest::qWait(100);  // long enough for the watcher to see a menu, were there one
    QVERIFY(!menuShown);
    QCOMPARE(list->selectedRow(), -1);
}

QTEST_MAIN(ResultActionsTest)
#include "result_actions_test.moc"
