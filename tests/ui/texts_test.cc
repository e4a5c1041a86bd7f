// The window's texts show whole, in any language setting, at a larger font and at double scale:
// the boxes keep their sizes and the fonts give way; a cell whose text is cut shows it whole in
// its tooltip; Qt's own texts are Chinese like the rest. ctest runs this once per setting
// (LANG=C.UTF-8, LANG=zh_CN.UTF-8, QT_SCALE_FACTOR=2, and 11-point fonts).
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <memory>

#include "app/prepare_application.h"
#include "tests/ui/window_fixture.h"
#include "ui/result_list_model.h"
#include "ui/result_view.h"

using morvanel::WindowFixture;
namespace testing = morvanel::testing;

namespace {

// The size of the fonts the user set, from the test's environment; 0 leaves Qt's default.
int userFontPoints() {
    return qEnvironmentVariableIntValue("MORVANEL_TEST_FONT_POINTS");
}

bool fitsWhole(const QWidget& widget, const QString& text, int width) {
    return QFontMetrics(widget.font()).horizontalAdvance(text) <= width;
}

}  // namespace

class TextsTest : public QObject {
    Q_OBJECT

public:
    static void initMain() { morvanel::prepare_application(); }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void captionsShowWhole();
    void theListKeepsItsRowsAndNeverScrollsSideways();
    void cutCellsShowTheirTextInATooltip();
    void qtsOwnTextsAreChinese();

private:
    // Fills the list through a real query with `count` modules of the given address length.
    void query(int count, int addressLength);
    QString tipAt(int row, int column);

    std::unique_ptr<WindowFixture> fixture;
};

void TextsTest::initTestCase() {
    if (userFontPoints() > 0) {
        QFont font = QApplication::font();
        font.setPointSize(userFontPoints());
        QApplication::setFont(font);
    }
    morvanel::install_qt_translations();
}

void TextsTest::init() {
    fixture = std::make_unique<WindowFixture>(morvanel::MainWindow::HtmlViewStart::Never);
    fixture->window->show();
    QVERIFY(QTest::qWaitForWindowExposed(fixture->window.get()));
}

void TextsTest::cleanup() {
    fixture.reset();
}

void TextsTest::query(int count, int addressLength) {
    std::vector<std::string> addresses;
    for (int i = 0; i < count; ++i) {
        std::string address = "http://a.example/" + std::to_string(i) + "/";
        address.resize(static_cast<std::size_t>(addressLength) - 4, 'x');
        addresses.push_back(address + ".swf");
    }
    fixture->server.respond(testing::page(morvanel::pageWithModules(addresses)));
    QTest::mouseClick(fixture->queryButton(), Qt::LeftButton);
    QCOMPARE(fixture->resultModel()->item_count(), count);
}

QString TextsTest::tipAt(int row, int column) {
    morvanel::ResultView* list = fixture->resultList();
    list->scrollTo(list->model()->index(row, column));
    const QRect cell = list->visualRect(list->model()->index(row, column));
    QToolTip::hideText();
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); })) return QStringLiteral("(stuck)");
    QHelpEvent help(QEvent::ToolTip, cell.center(), list->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(list->viewport(), &help);
    return QToolTip::isVisible() ? QTextDocumentFragment::fromHtml(QToolTip::text()).toPlainText()
                                 : QString();
}

void TextsTest::captionsShowWhole() {
    const auto* label = fixture->window->findChild<QLabel*>(QStringLiteral("accountLabel"));
    QCOMPARE(label->geometry(), morvanel::MainWindow::kAccountLabelRect);
    QVERIFY2(fitsWhole(*label, QStringLiteral("QQ账号："), label->contentsRect().width()),
             qPrintable(QStringLiteral("%1 pt").arg(label->font().pointSizeF())));

    const auto* button = fixture->queryButton();
    QCOMPARE(button->geometry(), morvanel::MainWindow::kQueryButtonRect);
    QVERIFY(fitsWhole(*button, button->text(), button->width() - 8));

    // The titles of the columns, at the columns' fixed widths.
    const QHeaderView* header = fixture->resultList()->horizontalHeader();
    QCOMPARE(header->sectionSize(0), 30);
    QCOMPARE(header->sectionSize(1), 225);
    for (int section = 0; section < 2; ++section) {
        const QString title = header->model()->headerData(section, Qt::Horizontal).toString();
        QVERIFY2(QFontMetrics(header->font()).horizontalAdvance(title) <=
                     header->sectionSize(section) - 4,
                 qPrintable(title));
    }
}

void TextsTest::theListKeepsItsRowsAndNeverScrollsSideways() {
    morvanel::ResultView* list = fixture->resultList();
    QCOMPARE(list->geometry(), morvanel::MainWindow::kResultListRect);
    query(40, 400);
    QTRY_VERIFY(list->verticalScrollBar()->isVisible());
    QVERIFY(!list->horizontalScrollBar()->isVisible());
    // Rows and header as high as the font is large: as many rows in Chinese as in English.
    const int line = QFontInfo(list->font()).pixelSize() + 6;
    QCOMPARE(list->rowHeight(0), line);
    QCOMPARE(list->horizontalHeader()->height(), line);
    const int wholeRows = list->viewport()->height() / list->rowHeight(0);
    if (userFontPoints() == 0) QCOMPARE(wholeRows, 6);
    QVERIFY(wholeRows >= 5);
}

void TextsTest::cutCellsShowTheirTextInATooltip() {
    query(1001, 22);
    // Row numbers of four digits do not fit the 30-pixel column; one digit does.
    QCOMPARE(tipAt(999, 0), QStringLiteral("1000"));
    QCOMPARE(tipAt(0, 0), QString());
    // A short address shows whole; a long one is cut and shows in the tooltip.
    QCOMPARE(tipAt(0, 1), QString());
    query(1, 400);
    QCOMPARE(tipAt(0, 1), fixture->rows()[0].second);
}

void TextsTest::qtsOwnTextsAreChinese() {
    QMessageBox box(QMessageBox::Information, QStringLiteral("信息："), QStringLiteral("复制成功!"),
                    QMessageBox::Ok);
    QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));

    const std::unique_ptr<QMenu> menu(fixture->accountEdit()->createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator()) texts.append(action->text());
    }
    QVERIFY2(texts.first().startsWith(QStringLiteral("撤消(&U)")), qPrintable(texts.join(", ")));
    QVERIFY2(texts.filter(QStringLiteral("粘贴(&P)")).size() == 1, qPrintable(texts.join(", ")));
}

QTEST_MAIN(TextsTest)
#include "texts_test.moc"
