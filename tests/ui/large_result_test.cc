// A page of a hundred megabytes with a million modules, through the whole query into the
// window's list; the window goes on answering input afterwards.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <memory>

#include "app/prepare_application.h"
#include "tests/support/large_page.h"
#include "tests/ui/window_fixture.h"
#include "ui/result_list_model.h"
#include "ui/result_view.h"

using morvanel::WindowFixture;
namespace testing = morvanel::testing;

class LargeResultTest : public QObject {
    Q_OBJECT

public:
    static void initMain() { morvanel::prepare_application(); }

private slots:
    void aMillionModulesFillTheListAndTheWindowStaysUsable();
};

void LargeResultTest::aMillionModulesFillTheListAndTheWindowStaysUsable() {
    constexpr int kModules = 1'000'000;
    WindowFixture fixture;
    QVERIFY(fixture.showAndWait());
    fixture.server.respond(
        {testing::send(testing::http_response("200 OK", "Content-Type: text/html\r\n", "")),
         testing::send_repeated(testing::module_block(), kModules / testing::kModulesPerBlock)});

    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(fixture.queryButton(), Qt::LeftButton);
    QVERIFY(fixture.waitForQueryEnd(180'000));
    std::printf("a query of 100 MB and 1,000,000 modules took %lld ms from the click to the list\n",
                clock.elapsed());

    // Every row, in page order, numbered from 1.
    morvanel::ResultListModel& model = *fixture.resultModel();
    QCOMPARE(model.rowCount(), kModules);
    for (int row = 0; row < kModules; ++row) {
        if (model.item_text(row, 0) != std::to_string(row + 1) ||
            model.item_text(row, 1) != testing::module_address(row)) {
            QFAIL(qPrintable(QStringLiteral("row %1 is wrong").arg(row)));
        }
    }
    QCOMPARE(model.index(kModules - 1, 0).data().toString(), QStringLiteral("1000000"));
    QCOMPARE(model.index(kModules - 1, 1).data().toString(),
             QString::fromStdString(testing::module_address(kModules - 1)));

    // The list scrolls to its last row, selects it and paints it.
    morvanel::ResultView* view = fixture.resultList();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    QTRY_COMPARE(fixture.selectedAddress(),
                 QString::fromStdString(testing::module_address(kModules - 1)));
    QVERIFY(!view->grab().isNull());

    // And the next query, from the keyboard, replaces the million rows.
    fixture.server.respond(testing::page("<embed swfsrc=\"next.swf\" width=1>"));
    fixture.accountEdit()->setFocus();
    QTest::keyClick(fixture.accountEdit(), Qt::Key_Return);
    QVERIFY(fixture.waitForQueryEnd());
    QCOMPARE(fixture.rows(), (WindowFixture::Rows{{"1", "next.swf"}}));
    QCOMPARE(fixture.server.requests().size(), 2U);
}

QTEST_MAIN(LargeResultTest)
#include "large_result_test.moc"
