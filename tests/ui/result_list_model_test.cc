// The result list's model: the list operations, the results of a query taken in one view update,
// and every change announced as Qt's model rules want it.
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include "ui/cp936.h"
#include "ui/result_list_model.h"

using morvanel::ResultListModel;
using morvanel::ResultRows;

namespace {

// Row i gets the sequence text i+1 in column 0 and "m" followed by i in column 1. For example, a
// count of 3 gives ("1","m0"), ("2","m1") and ("3","m2"). The index that insert_item returns is
// used as the row to fill.
ResultRows rowsOf(int count) {
    ResultRows rows;
    for (int i = 0; i < count; ++i) {
        const int row = rows.insert_item(std::to_string(i + 1));
        rows.set_item_text(row, 1, "m" + std::to_string(i));
    }
    return rows;
}

}  // namespace

class ResultListModelTest : public QObject {
    Q_OBJECT

private slots:
    void listOperations();
    void resultsReachTheViewsInOneReset();
    void everyChangeFollowsTheModelRules();
    void cellsAreDecodedForDisplay();
    void resultsAreReadInTheirPagesCharset();
};

// insert_item appends a row and returns its index. A set_item_text call that names a row or column
// out of range changes nothing, and item_text returns an empty string there.
void ResultListModelTest::listOperations() {
    ResultListModel model;
    QCOMPARE(model.item_count(), 0);
    QCOMPARE(model.insert_item("1"), 0);
    QCOMPARE(model.insert_item("2"), 1);
    model.set_item_text(1, 1, "b.swf");
    model.set_item_text(-1, 1, "nowhere");  // names no row: nothing changes
    model.set_item_text(2, 1, "nowhere");
    // Column 2 lies past the model's two columns, the sequence and the address.
    model.set_item_text(0, 2, "no such column");

    QCOMPARE(model.item_count(), 2);
    QCOMPARE(model.item_text(0, 0), "1");
    // A newly inserted row's address cell starts empty.
    QCOMPARE(model.item_text(0, 1), "");
    QCOMPARE(model.item_text(1, 1), "b.swf");
    QCOMPARE(model.item_text(-1, 1), "");
    QCOMPARE(model.item_text(2, 1), "");

    model.delete_all_items();
    QCOMPARE(model.item_count(), 0);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.insert_item("1"), 0);  // appends again from index 0
}

// setResults replaces everything, including a hint row inserted one by one, and announces the
// change with a single modelReset. There are no rowsInserted or dataChanged signals, even for ten
// thousand rows. A model holding only inserted rows does not count as holding results.
void ResultListModelTest::resultsReachTheViewsInOneReset() {
    ResultListModel model;
    model.insert_item("hint");
    QVERIFY(!model.holdsResults());
    QVERIFY(!model.isResult(0));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    constexpr int kRows = 10'000;
    model.setResults(rowsOf(kRows), "GBK");

    QCOMPARE(reset.size(), 1);
    QCOMPARE(inserted.size(), 0);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(model.rowCount(), kRows);
    QCOMPARE(model.item_count(), kRows);
    QVERIFY(model.holdsResults());
    QVERIFY(model.isResult(0) && model.isResult(kRows - 1));
    // isResult is true only for indexes inside the results, so it is false just past the end and
    // at -1.
    QVERIFY(!model.isResult(kRows) && !model.isResult(-1));
    // The last row shows rowsOf's values for its index: "10000" in column 0 and "m9999" in column
    // 1.
    QCOMPARE(model.index(kRows - 1, 0).data().toString(), QStringLiteral("10000"));
    QCOMPARE(model.index(kRows - 1, 1).data().toString(), QStringLiteral("m9999"));
}

// The tester checks each signal and each query of the model against Qt's model rules and fails the
// test on the first breach. The sequence below includes a write to a missing row, an empty result
// set and an insert after results.
void ResultListModelTest::everyChangeFollowsTheModelRules() {
    ResultListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The window's life: hint rows, a query's results, an emptied list, results again.
    for (int row = 0; row < 3; ++row) model.insert_item({});
    model.set_item_text(1, 1, "hint");
    model.set_item_text(5, 1, "no such row");
    model.delete_all_items();
    model.setResults(rowsOf(1000), "GBK");
    model.set_item_text(999, 1, "changed");
    model.delete_all_items();
    model.setResults(rowsOf(0), "GBK");
    model.setResults(rowsOf(3), "GBK");
    model.insert_item("4");
    // The three results plus the one row inserted after them.
    QCOMPARE(model.rowCount(), 4);
}

// Cells keep the bytes they were given and are decoded from code page 936 only for display, while
// item_text returns the bytes unchanged. Both headers have fixed texts, and no cell can be edited.
void ResultListModelTest::cellsAreDecodedForDisplay() {
    ResultListModel model;
    const int row = model.insert_item("1");
    const std::string address = morvanel::to_cp936(QStringLiteral("http://a.example/模块.swf"));
    model.set_item_text(row, 1, address);

    QCOMPARE(model.index(row, 0).data().toString(), QStringLiteral("1"));
    QCOMPARE(model.index(row, 1).data().toString(), QStringLiteral("http://a.example/模块.swf"));
    QCOMPARE(model.item_text(row, 1), address);  // stored as it came
    QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("序列"));
    QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("FLASH地址"));
    QVERIFY(!(model.flags(model.index(row, 1)) & Qt::ItemIsEditable));
}

// Results decode with the charset passed to setResults, and shownText gives the same decoded text
// as the display role. For a row that does not exist, shownText returns a null QString.
void ResultListModelTest::resultsAreReadInTheirPagesCharset() {
    ResultListModel model;
    ResultRows rows;
    rows.set_item_text(rows.insert_item("1"), 1, "http://a.example/\xE6\x98\x9F\xE7\xA9\xBA.swf");
    model.setResults(std::move(rows), "UTF-8");
    QCOMPARE(model.charset(), "UTF-8");
    QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("http://a.example/星空.swf"));
    QCOMPARE(model.shownText(0, 1), QStringLiteral("http://a.example/星空.swf"));
    QCOMPARE(model.shownText(1, 1), QString());

    // Rows set one by one, as the hints are, are code page 936 again.
    model.delete_all_items();
    // Emptying the list brings the charset back to GBK, so the next rows inserted one by one
    // decode as code page 936.
    QCOMPARE(model.charset(), "GBK");
    model.set_item_text(model.insert_item("1"), 1, "\xD0\xC7\xBF\xD5");
    QCOMPARE(model.shownText(0, 1), QStringLiteral("星空"));
}

// Only a QCoreApplication is created, because the model is tested without any widget.
QTEST_GUILESS_MAIN(ResultListModelTest)
#include "result_list_model_test.moc"
