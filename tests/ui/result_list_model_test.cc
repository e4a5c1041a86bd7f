// The result list's model: the list operations a query relies on, and one view update a query.
#include <QSignalSpy>
#include <QTest>

#include "ui/cp936.h"
#include "ui/result_list_model.h"

using morvanel::ResultListModel;

class ResultListModelTest : public QObject {
    Q_OBJECT

private slots:
    void listOperations();
    void batchReachesViewsInOneInsertion();
    void cellsAreDecodedForDisplay();
};

void ResultListModelTest::listOperations() {
    ResultListModel model;
    QCOMPARE(model.item_count(), 0);
    QCOMPARE(model.insert_item("1"), 0);
    QCOMPARE(model.insert_item("2"), 1);
    model.set_item_text(1, 1, "b.swf");
    model.set_item_text(-1, 1, "nowhere");  // names no row: nothing changes
    model.set_item_text(2, 1, "nowhere");
    model.set_item_text(0, 2, "no such column");

    QCOMPARE(model.item_count(), 2);
    QCOMPARE(model.item_text(0, 0), "1");
    QCOMPARE(model.item_text(0, 1), "");
    QCOMPARE(model.item_text(1, 1), "b.swf");
    QCOMPARE(model.item_text(-1, 1), "");
    QCOMPARE(model.item_text(2, 1), "");

    model.delete_all_items();
    QCOMPARE(model.item_count(), 0);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.insert_item("1"), 0);  // appends again from index 0
}

void ResultListModelTest::batchReachesViewsInOneInsertion() {
    ResultListModel model;
    model.insert_item("old");
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    constexpr int kRows = 10'000;
    {
        const ResultListModel::Batch batch(model);
        model.delete_all_items();
        for (int i = 0; i < kRows; ++i) {
            // The list operations see every row at once, before the views do.
            QCOMPARE(model.item_count(), i);
            const int row = model.insert_item(std::to_string(i + 1));
            QCOMPARE(row, i);
            model.set_item_text(row, 1, "m" + std::to_string(i));
        }
        QCOMPARE(model.rowCount(), 0);
    }
    QCOMPARE(reset.size(), 1);
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(inserted[0][1].toInt(), 0);
    QCOMPARE(inserted[0][2].toInt(), kRows - 1);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(model.rowCount(), kRows);
    QCOMPARE(model.index(kRows - 1, 1).data().toString(), QStringLiteral("m9999"));

    // An empty batch tells the views nothing.
    { const ResultListModel::Batch batch(model); }
    QCOMPARE(inserted.size(), 1);
}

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

QTEST_GUILESS_MAIN(ResultListModelTest)
#include "result_list_model_test.moc"
