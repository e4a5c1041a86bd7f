// Message boxes wide enough for their titles, under the language, font size and scale a user may
// have: the window manager draws the title beside the window's icon and its buttons, and cuts
// what does not fit ("信息：" read "…").
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include "app/prepare_application.h"
#include "tests/ui/window_fixture.h"
#include "ui/plain_text.h"
#include "ui/result_list_model.h"
#include "ui/result_view.h"

namespace {

// Whether `window` is as wide as its title beside a title bar's icon and three buttons, each as
// wide as the bar is high.
bool titleFits(const QWidget& window) {
    const QFontMetrics metrics(window.font());
    const int bar = std::max(
        metrics.height(), window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window));
    return window.width() >= metrics.horizontalAdvance(window.windowTitle()) + 4 * bar;
}

}  // namespace

class MessageBoxTest : public QObject {
    Q_OBJECT

public:
    static void initMain() { morvanel::prepare_application(); }

private slots:
    void initTestCase();
    void boxesAreAsWideAsTheirTitles_data();
    void boxesAreAsWideAsTheirTitles();
    void theCopyBoxShowsItsTitleWhole();
};

void MessageBoxTest::initTestCase() {
    // The size of the fonts the user set, from the test's environment.
    if (const int points = qEnvironmentVariableIntValue("MORVANEL_TEST_FONT_POINTS")) {
        QFont font = QApplication::font();
        font.setPointSize(points);
        QApplication::setFont(font);
    }
    morvanel::install_qt_translations();
}

void MessageBoxTest::boxesAreAsWideAsTheirTitles_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    QTest::newRow("信息：") << "信息："
                            << "复制成功!";
    QTest::newRow("保存全部模块") << "保存全部模块"
                                  << "已保存 1 个模块";
    QTest::newRow("保存模块") << "保存模块"
                              << "保存失败：HTTP 404";
    QTest::newRow("a title longer than the text") << "保存全部模块：下载文件夹"
                                                  << "好";
}

void MessageBoxTest::boxesAreAsWideAsTheirTitles() {
    QFETCH(QString, title);
    QFETCH(QString, text);

    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok);
    morvanel::makePlain(box);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QVERIFY2(titleFits(box), qPrintable(QString::number(box.width())));
}

void MessageBoxTest::theCopyBoxShowsItsTitleWhole() {
    morvanel::WindowFixture fixture(morvanel::WindowStart::HtmlView::Never);
    QVERIFY(fixture.showAndWait());
    QVERIFY(fixture.query(QStringList{"http://a.example/a.swf"}));
    morvanel::ResultView* list = fixture.resultList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(0, 1)).center());

    QString title;
    bool fits = false;
    QObject watch;
    morvanel::whenShown(
        &watch, [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
        [&](QWidget* box) {
            title = box->windowTitle();
            fits = titleFits(*box);
            QTest::mouseClick(static_cast<QMessageBox*>(box)->button(QMessageBox::Ok),
                              Qt::LeftButton);
        });
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);

    QCOMPARE(title, QStringLiteral("信息："));
    QVERIFY(fits);
}

QTEST_MAIN(MessageBoxTest)
#include "message_box_test.moc"
