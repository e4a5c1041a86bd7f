// The rows of the result list: two columns of code page 936 texts, decoded only for display.
#pragma once

#include <QAbstractTableModel>
#include <string>
#include <string_view>
#include <vector>

#include "lookup/lookup.h"

namespace morvanel {

// The model behind the result list and the list operations a query uses. Rows appended
// between `begin_batch()` and `end_batch()` reach the views in one insertion, so a query of a
// million rows costs the views one update, not a million; the list operations see every row
// at once all the same.
class ResultListModel : public QAbstractTableModel, public ResultList {
    Q_OBJECT

public:
    static constexpr int kColumnCount = 2;

    explicit ResultListModel(QObject* parent = nullptr);

    // ResultList
    void delete_all_items() override;
    int item_count() const override;
    int insert_item(std::string_view title) override;
    void set_item_text(int row, int column, std::string_view text) override;

    // The text of one cell as stored; the empty text when the cell names no cell.
    std::string item_text(int row, int column) const;

    // Holds back the announcement of appended rows until `end_batch()`. Batches do not nest.
    void begin_batch();
    void end_batch();

    // Keeps a batch open for as long as it lives.
    class Batch {
    public:
        explicit Batch(ResultListModel& model) : model_(model) { model_.begin_batch(); }
        ~Batch() { model_.end_batch(); }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        ResultListModel& model_;
    };

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Row {
        std::string cells[kColumnCount];
    };

    std::vector<Row> rows_;
    // How many of `rows_` the views know of; the rest wait for the end of the batch.
    int announced_ = 0;
    bool batching_ = false;
};

}  // namespace morvanel
