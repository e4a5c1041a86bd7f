// The window's texts show whole, in any language setting, at a larger font and at double scale:
// the boxes keep their sizes and the fonts give way; row numbers show whole; an address that is
// cut keeps its file name in sight and shows whole in its tooltip; Qt's own texts are Chinese like
// the rest. ctest runs this once per setting
// (LANG=C.UTF-8, LANG=zh_CN.UTF-8, QT_SCALE_FACTOR=2, and 11-point fonts).
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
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
    void rowNumbersShowWhole();
    void cutAddressesKeepTheirFileNames();
    void qtsOwnTextsAreChinese();

private:
    // Fills the list through a real query with `count` modules of the given address length,
    // each ending in its own file name.
    bool query(int count, int addressLength);
    QString tipAt(int row, int column);
    // The cell as the list paints it.
    QImage cellPicture(int row, int column);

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
    fixture = std::make_unique<WindowFixture>(morvanel::WindowStart::HtmlView::Never);
    fixture->window->show();
    QVERIFY(QTest::qWaitForWindowExposed(fixture->window.get()));
}

void TextsTest::cleanup() {
    fixture.reset();
}

bool TextsTest::query(int count, int addressLength) {
    std::vector<std::string> addresses;
    for (int i = 0; i < count; ++i) {
        const std::string name = "/m" + std::to_string(i) + ".swf";
        std::string address = "http://a.example/";
        address.resize(static_cast<std::size_t>(addressLength) - name.size(), 'x');
        addresses.push_back(address + name);
    }
    return fixture->query(addresses);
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

QImage TextsTest::cellPicture(int row, int column) {
    morvanel::ResultView* list = fixture->resultList();
    list->scrollTo(list->model()->index(row, column));
    const QRect cell = list->visualRect(list->model()->index(row, column));
    return list->viewport()->grab(cell).toImage();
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
    QVERIFY(query(40, 400));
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

void TextsTest::rowNumbersShowWhole() {
    // The column of the row numbers widens for numbers past 999, and the addresses' column gives
    // the room: the list still never scrolls sideways.
    morvanel::ResultView* list = fixture->resultList();
    const QHeaderView* header = list->horizontalHeader();
    QVERIFY(query(10'001, 22));
    for (const int row : {0, 999, 1000, 10'000}) {
        QCOMPARE(tipAt(row, 0), QString());  // a cut cell would have one
    }
    QVERIFY(cellPicture(999, 0) != cellPicture(1000, 0));  // "1000" and "1001" told apart
    QCOMPARE(header->sectionSize(0) + header->sectionSize(1), 30 + 225);
    QVERIFY(!list->horizontalScrollBar()->isVisible());

    // A short list has its columns back.
    QVERIFY(query(3, 22));
    QCOMPARE(header->sectionSize(0), 30);
    QCOMPARE(header->sectionSize(1), 225);
}

void TextsTest::cutAddressesKeepTheirFileNames() {
    // A short address shows whole.
    QVERIFY(query(2, 22));
    QCOMPARE(tipAt(0, 1), QString());
    // Long ones that differ only in their file names are cut in the middle, so that each keeps
    // its file name in sight, and show whole in their tooltips.
    QVERIFY(query(2, 400));
    QCOMPARE(tipAt(0, 1), fixture->rows()[0].second);
    QVERIFY(cellPicture(0, 1) != cellPicture(1, 1));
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
