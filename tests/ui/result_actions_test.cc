// What the user does with the result list: Enter in the account box, the right-click menu, the
// double-click, the keys of the row actions, and the copy with its confirmation. Real events, on
// the real widgets; the right presses and the menu come through the window, as the window system
// delivers them.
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
#include <QWebEngineView>
#include <QWindow>
#include <cstdlib>
#include <functional>
#include <memory>

#include "app/prepare_application.h"
#include "tests/ui/window_fixture.h"
#include "ui/cp936.h"
#include "ui/query_runner.h"
#include "ui/result_actions.h"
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

// The menu's items as they are enabled on a result row of an http or https module, and of an http
// or https page.
const QStringList kAllItems{"查看效果",  "在窗口中播放", "复制地址",
                            "模块信息…", "保存模块…",    "保存全部模块…"};
const QStringList kPageItems{"查看效果", "复制地址", "模块信息…", "保存模块…", "保存全部模块…"};

}  // namespace

class ResultActionsTest : public QObject {
    Q_OBJECT

public:
    static void initMain() { morvanel::prepare_application(); }

private slots:
    void init();
    void cleanup();

    void copyFromTheMenu_data();
    void copyFromTheMenu();
    void viewFromTheMenu_data();
    void viewFromTheMenu();
    void menuActsOnlyOnResults_data();
    void menuActsOnlyOnResults();
    void saveOnlyWhatCanBeFetched_data();
    void saveOnlyWhatCanBeFetched();
    void menuClosedWithoutAChoice_data();
    void menuClosedWithoutAChoice();
    void doubleClickShowsTheSelectedModule();
    void doubleClickBelowTheLastRowShowsNothingNew();
    void enterInTheAccountBox_data();
    void enterInTheAccountBox();
    void rightPressOnTheHeaderShowsNoMenu();
    void theMenuShowsItsShortcuts();
    void keyboardOpensTheMenuAtTheSelectedRow_data();
    void keyboardOpensTheMenuAtTheSelectedRow();
    void enterOnARowShowsIt_data();
    void enterOnARowShowsIt();
    void ctrlCCopiesTheAddress();
    void nothingToCopyOnARowWithoutAnAddress();
    void tabThenDownSelectsTheFirstRow();

private:
    QPoint pointOf(int row) const;
    void select(int row);
    // A double-click as the window system delivers it: press and release, then the double-click.
    void doubleClick(int row);
    // Presses the right button on `row` (kBelowTheLastRow: under the rows) with the pointer
    // really there; `close` closes the menu once it is up.
    void rightPress(int row, const std::function<void(QMenu*)>& close);
    // The rows the list paints as highlighted, read off its picture.
    QList<int> highlightedRows() const;
    void whenShown(const std::function<QWidget*()>& find,
                   const std::function<void(QWidget*)>& act) {
        morvanel::whenShown(watchers.get(), find, act);
    }
    // Records the next message box and dismisses it with its OK button.
    void dismissNextMessageBox();
    // Runs `act` on the menu once it pops up, after noting where it popped up, which of its
    // items were enabled and which row was highlighted.
    void whenMenuShown(const std::function<void(QMenu*)>& act);
    static void choose(QMenu* menu, const QString& text) { morvanel::chooseMenuItem(menu, text); }
    // Points the HTML view at an address of its own and waits for it.
    void showSomethingElse();
    // An address of a page on the loopback page server.
    std::string page(const char* path) const { return pages.url(path); }

    std::unique_ptr<WindowFixture> fixture;
    // Owns the watchers of whenShown(), so none outlives its test.
    std::unique_ptr<QObject> watchers;
    // Serves the ordinary pages the rows name.
    testing::ScriptedServer pages;
    QStringList enabledItems;
    morvanel::ResultView* list = nullptr;
    QWebEngineView* view = nullptr;
    QPoint menuPosition;
    QList<int> highlightedUnderMenu;
    BoxSeen box;
};

void ResultActionsTest::init() {
    watchers = std::make_unique<QObject>();
    fixture = std::make_unique<WindowFixture>();
    QVERIFY(fixture->showAndWait());
    list = fixture->resultList();
    view = fixture->htmlView();
    QTRY_COMPARE_WITH_TIMEOUT(view->url(), QUrl("about:blank"), 20'000);
    menuPosition = {};
    highlightedUnderMenu.clear();
    enabledItems.clear();
    box = {};
    pages.respond(testing::page("<html><body>a page</body></html>"));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
}

void ResultActionsTest::cleanup() {
    watchers.reset();
    list = nullptr;
    view = nullptr;
    fixture.reset();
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

void ResultActionsTest::rightPress(int row, const std::function<void(QMenu*)>& close) {
    QWidget* viewport = list->viewport();
    const QPoint point = pointOf(row);
    const QPoint global = viewport->mapToGlobal(point);
    QCursor::setPos(global);
    QTRY_COMPARE(QCursor::pos(), global);

    whenMenuShown(close);
    fixture->rightClick(point);
    QCOMPARE(menuPosition, global + QPoint(3, 3));
}

QList<int> ResultActionsTest::highlightedRows() const {
    const QImage picture = list->viewport()->grab().toImage();
    const QColor highlight = list->palette().color(QPalette::Active, QPalette::Highlight);
    const QColor base = list->palette().color(QPalette::Active, QPalette::Base);
    // The style may shade the highlight a little.
    const auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue());
    };
    QList<int> rows;
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QRect cell = list->visualRect(list->model()->index(row, 1));
        if (!cell.isValid() || !list->viewport()->rect().contains(cell.topLeft())) continue;
        // Beside the text, where only the cell's background shows.
        const QPoint background(cell.right() - 3, cell.center().y());
        const QColor painted = picture.pixelColor(background * picture.devicePixelRatio());
        if (distance(painted, highlight) < distance(painted, base)) rows.append(row);
    }
    return rows;
}

void ResultActionsTest::whenMenuShown(const std::function<void(QMenu*)>& act) {
    whenShown([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
              [this, act](QWidget* widget) {
                  auto* menu = static_cast<QMenu*>(widget);
                  menuPosition = menu->pos();
                  highlightedUnderMenu = highlightedRows();
                  for (const QAction* action : menu->actions()) {
                      if (action->isEnabled()) enabledItems.append(action->text());
                  }
                  act(menu);
              });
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
    const QUrl elsewhere(QString::fromStdString(page("/elsewhere")));
    view->load(elsewhere);
    QTRY_COMPARE(view->url(), elsewhere);
}

void ResultActionsTest::copyFromTheMenu_data() {
    QTest::addColumn<QStringList>("addresses");  // empty: no query, the placeholder rows
    QTest::addColumn<int>("selectedBefore");
    QTest::addColumn<int>("pressedRow");
    QTest::addColumn<QString>("copied");
    QTest::addColumn<QStringList>("enabled");

    const QStringList three{"http://a.example/1.swf", "http://a.example/2.swf",
                            "http://a.example/3.swf"};
    const QString longAddress = "http://a.example/" + QString(600, 'x') + ".swf";
    QTest::newRow("row 2 while row 0 is selected") << three << 0 << 2 << three[2] << kAllItems;
    QTest::newRow("over 510 bytes")
        << QStringList{longAddress} << -1 << 0 << longAddress << kAllItems;
    QTest::newRow("Chinese characters") << QStringList{"http://a.example/模块/时钟.swf"} << -1 << 0
                                        << "http://a.example/模块/时钟.swf" << kAllItems;
    QTest::newRow("not an address")
        << QStringList{"javascript:alert(1)"} << -1 << 0 << "javascript:alert(1)"
        << QStringList{"查看效果", "复制地址", "保存全部模块…"};
}

void ResultActionsTest::copyFromTheMenu() {
    QFETCH(QStringList, addresses);
    QFETCH(int, selectedBefore);
    QFETCH(int, pressedRow);
    QFETCH(QString, copied);
    QFETCH(QStringList, enabled);

    QVERIFY(fixture->query(addresses));
    if (selectedBefore >= 0) {
        select(selectedBefore);
        QCOMPARE(highlightedRows(), QList<int>{selectedBefore});
    }

    dismissNextMessageBox();
    rightPress(pressedRow, [](QMenu* menu) { choose(menu, QStringLiteral("复制地址")); });
    // While the menu was up, the row it acted on was the one highlighted.
    QCOMPARE(highlightedUnderMenu, QList<int>{pressedRow});
    QCOMPARE(list->selectedRow(), pressedRow);
    QVERIFY(box.shown);

    QCOMPARE(enabledItems, enabled);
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
    QTest::addColumn<QString>("shown");
    QTest::newRow("row 1 while row 0 is selected") << 1 << "/two";
    QTest::newRow("over 510 bytes") << 2 << "/" + QString(600, 'x');
}

void ResultActionsTest::viewFromTheMenu() {
    QFETCH(int, pressedRow);
    QFETCH(QString, shown);

    QVERIFY(
        fixture->query({page("/one"), page("/two"), page(("/" + std::string(600, 'x')).c_str())}));
    select(0);
    showSomethingElse();

    rightPress(pressedRow, [](QMenu* menu) { choose(menu, QStringLiteral("查看效果")); });
    QCOMPARE(highlightedUnderMenu, QList<int>{pressedRow});
    QCOMPARE(list->selectedRow(), pressedRow);
    QTRY_COMPARE(view->url(), QUrl(QString::fromStdString(page(shown.toUtf8().constData()))));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

void ResultActionsTest::menuActsOnlyOnResults_data() {
    QTest::addColumn<bool>("queried");
    QTest::addColumn<QStringList>("addresses");  // of the query; none: two pages
    QTest::addColumn<int>("pressedRow");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QStringList>("enabled");
    // Below the rows of a query, only "保存全部模块…" has something to act on.
    const QStringList saveAll{"保存全部模块…"};
    const QStringList none;
    QTest::newRow("below the last row, copy")
        << true << none << kBelowTheLastRow << "复制地址" << saveAll;
    QTest::newRow("below the last row, view")
        << true << none << kBelowTheLastRow << "查看效果" << saveAll;
    QTest::newRow("below the last row, save")
        << true << none << kBelowTheLastRow << "保存模块…" << saveAll;
    QTest::newRow("placeholder hint, copy") << false << none << 1 << "复制地址" << none;
    QTest::newRow("empty placeholder, view") << false << none << 0 << "查看效果" << none;
    QTest::newRow("placeholder hint, save all") << false << none << 1 << "保存全部模块…" << none;
    // An empty address has nothing to copy or save.
    QTest::newRow("empty address, copy")
        << true << QStringList{""} << 0 << "复制地址" << QStringList{"查看效果", "保存全部模块…"};
}

void ResultActionsTest::menuActsOnlyOnResults() {
    QFETCH(bool, queried);
    QFETCH(QStringList, addresses);
    QFETCH(int, pressedRow);
    QFETCH(QString, item);
    QFETCH(QStringList, enabled);

    if (queried) {
        if (addresses.isEmpty()) {
            addresses = {QString::fromStdString(page("/one")),
                         QString::fromStdString(page("/two"))};
        }
        QVERIFY(fixture->query(addresses));
    }
    showSomethingElse();
    QSignalSpy loads(view, &QWebEngineView::loadStarted);

    // The menu pops up all the same, with every item shown but those for a row disabled;
    // choosing one of those does nothing, and Esc closes the menu.
    dismissNextMessageBox();
    rightPress(pressedRow, [item](QMenu* menu) {
        choose(menu, item);
        QTest::keyClick(menu, Qt::Key_Escape);
    });

    QCOMPARE(enabledItems, enabled);
    QVERIFY(!box.shown);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    QCOMPARE(loads.size(), 0);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

void ResultActionsTest::saveOnlyWhatCanBeFetched_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("enabled");
    const QStringList notSaved{"查看效果", "复制地址", "保存全部模块…"};
    QTest::newRow("https") << "https://a.example/x.swf" << kAllItems;
    QTest::newRow("http page, not a module") << "http://a.example/x.html" << kPageItems;
    QTest::newRow("white space and capitals") << "  HTTP://a.example/x.swf " << kAllItems;
    QTest::newRow("ftp") << "ftp://a.example/x.swf" << notSaved;
    QTest::newRow("file") << "file:///tmp/x.swf" << notSaved;
    QTest::newRow("no host") << "http:///x.swf" << notSaved;
    QTest::newRow("a relative address") << "x.swf" << notSaved;
}

void ResultActionsTest::saveOnlyWhatCanBeFetched() {
    QFETCH(QString, address);
    QFETCH(QStringList, enabled);

    QVERIFY(fixture->query(QStringList{address}));
    rightPress(0, [](QMenu* menu) { QTest::keyClick(menu, Qt::Key_Escape); });
    QCOMPARE(enabledItems, enabled);
}

void ResultActionsTest::menuClosedWithoutAChoice_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("Esc") << true;
    QTest::newRow("click outside") << false;
}

void ResultActionsTest::menuClosedWithoutAChoice() {
    QFETCH(bool, escape);

    QVERIFY(fixture->query({page("/one"), page("/two"), page("/three")}));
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

    QCOMPARE(list->selectedRow(), 2);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    QCOMPARE(loads.size(), 0);
    QVERIFY(fixture->window->isVisible());  // the Esc closed the menu only
}

void ResultActionsTest::doubleClickShowsTheSelectedModule() {
    QVERIFY(fixture->query({page("/one"), page("/two")}));
    QSignalSpy loads(view, &QWebEngineView::loadFinished);
    const QUrl two(QString::fromStdString(page("/two")));

    doubleClick(1);
    QTRY_COMPARE(loads.size(), 1);
    QCOMPARE(view->url(), two);

    // The same row again navigates again.
    doubleClick(1);
    QTRY_COMPARE(loads.size(), 2);
    QCOMPARE(view->url(), two);
}

void ResultActionsTest::doubleClickBelowTheLastRowShowsNothingNew() {
    QVERIFY(fixture->query({page("/one")}));
    select(0);
    showSomethingElse();
    QSignalSpy loads(view, &QWebEngineView::loadStarted);
    QSignalSpy activated(list, &QAbstractItemView::activated);

    // No row is activated there, so nothing is shown: the view keeps its page.
    doubleClick(kBelowTheLastRow);
    QCOMPARE(list->selectedRow(), -1);
    QCOMPARE(activated.size(), 0);
    QCOMPARE(loads.size(), 0);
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
    // A query starts as the key is handled, or not at all.
    QCOMPARE(fixture->queryRunner()->isRunning(), queries > 0);
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key(key), keyModifiers);
    QVERIFY(fixture->waitForQueryEnd());

    QCOMPARE(int(fixture->asked().size()), queries);
    QCOMPARE(fixture->resultModel()->item_count(), queries ? 2 : 3);
    if (queries) QCOMPARE(edit->text(), QStringLiteral("10001"));
}

void ResultActionsTest::rightPressOnTheHeaderShowsNoMenu() {
    QWidget* header = list->horizontalHeader()->viewport();
    QSignalSpy asked(list, &QWidget::customContextMenuRequested);
    // Above the rows: the header's middle, in the rows' coordinates.
    const QPoint point =
        list->viewport()->mapFromGlobal(header->mapToGlobal(QPoint(40, header->height() / 2)));
    // The menu would be asked for while the press is handled.
    fixture->rightClick(point);
    QCOMPARE(asked.size(), 0);
    QCOMPARE(list->selectedRow(), -1);
}

void ResultActionsTest::theMenuShowsItsShortcuts() {
    // The menu shows each item's key; Enter and the double-click come from the list.
    QStringList shortcuts;
    for (const QAction* action : fixture->resultActions()->menu()->actions()) {
        shortcuts.append(action->shortcut().toString(QKeySequence::NativeText));
    }
    QCOMPARE(shortcuts,
             (QStringList{QKeySequence(Qt::Key_Enter).toString(QKeySequence::NativeText),
                          QKeySequence(Qt::CTRL | Qt::Key_Enter).toString(QKeySequence::NativeText),
                          QKeySequence(QKeySequence::Copy).toString(QKeySequence::NativeText),
                          QKeySequence(Qt::ALT | Qt::Key_Return).toString(QKeySequence::NativeText),
                          QKeySequence(QKeySequence::Save).toString(QKeySequence::NativeText),
                          QString()}));
    QVERIFY(!shortcuts[2].isEmpty() && !shortcuts[4].isEmpty());
}

void ResultActionsTest::keyboardOpensTheMenuAtTheSelectedRow_data() {
    QTest::addColumn<bool>("menuKey");
    QTest::newRow("Menu key") << true;
    QTest::newRow("Shift+F10") << false;
}

void ResultActionsTest::keyboardOpensTheMenuAtTheSelectedRow() {
    QFETCH(bool, menuKey);

    QVERIFY(fixture->query({page("/one"), page("/two"), page("/three")}));
    select(1);
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    // The pointer stands elsewhere: the menu goes to the row, not to the pointer.
    QCursor::setPos(fixture->window->mapToGlobal(QPoint(5, 5)));

    dismissNextMessageBox();
    whenMenuShown([](QMenu* menu) { choose(menu, QStringLiteral("复制地址")); });
    if (menuKey) {
        // The window system turns the Menu key into a request for the focused widget's menu at
        // its cursor, which for a list is its current cell.
        const QPoint at = list->visualRect(list->currentIndex()).center();
        QContextMenuEvent request(QContextMenuEvent::Keyboard, at,
                                  list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list, &request);
    } else {
        QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
    }
    QVERIFY(box.shown);

    QCOMPARE(enabledItems, kPageItems);
    const QRect cell = list->visualRect(list->model()->index(1, 1));
    QVERIFY2(
        QRect(list->viewport()->mapToGlobal(cell.topLeft()), cell.size())
            .adjusted(0, 0, 4, 4)
            .contains(menuPosition),
        qPrintable(QStringLiteral("menu at %1,%2").arg(menuPosition.x()).arg(menuPosition.y())));
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromStdString(page("/two")));
    QCOMPARE(box.text, QStringLiteral("复制成功!"));
}

void ResultActionsTest::enterOnARowShowsIt_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
}

void ResultActionsTest::enterOnARowShowsIt() {
    QFETCH(int, key);
    QVERIFY(fixture->query({page("/one"), page("/two")}));
    select(1);
    QTest::keyClick(list, Qt::Key(key));
    QTRY_COMPARE(view->url(), QUrl(QString::fromStdString(page("/two"))));
    QVERIFY(!fixture->queryRunner()->isRunning());
    QCOMPARE(fixture->asked().size(), 1U);
}

void ResultActionsTest::ctrlCCopiesTheAddress() {
    QVERIFY(fixture->query({page("/one"), page("/two")}));
    select(1);
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    dismissNextMessageBox();
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(box.shown);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromStdString(page("/two")));
    QCOMPARE(box.text, QStringLiteral("复制成功!"));

    // Without a selected result there is nothing to copy, and nothing is said: the box would
    // have come up while the key was handled.
    box = {};
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    list->clearSelection();
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(!box.shown);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

void ResultActionsTest::nothingToCopyOnARowWithoutAnAddress() {
    // A page may name a module with an empty address.
    QVERIFY(fixture->query(std::vector<std::string>{"", "http://a.example/1.swf"}));
    select(0);
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    dismissNextMessageBox();
    QVERIFY(!fixture->resultActions()->copyAddressAction()->isEnabled());
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(!box.shown);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

    // The next row has one.
    QTest::keyClick(list, Qt::Key_Down);
    QVERIFY(fixture->resultActions()->copyAddressAction()->isEnabled());
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(box.shown);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("http://a.example/1.swf"));
}

void ResultActionsTest::tabThenDownSelectsTheFirstRow() {
    QVERIFY(fixture->query({page("/one"), page("/two")}));
    QPushButton* button = fixture->queryButton();
    button->setFocus();
    QTRY_VERIFY(button->hasFocus());
    QTest::keyClick(button, Qt::Key_Tab);
    QTRY_VERIFY(list->hasFocus());
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->selectedRow(), 0);
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->selectedRow(), 1);
}

QTEST_MAIN(ResultActionsTest)
#include "result_actions_test.moc"
