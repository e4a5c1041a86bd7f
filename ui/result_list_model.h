// The rows of the result list: two columns of code page 936 texts, decoded only for display.
#pragma once

#include <QAbstractTableModel>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "lookup/lookup.h"

namespace morvanel {

// The list operations of a query over plain memory, without Qt: a query fills one of these off
// the window's thread, and the window then takes its rows in one go (ResultListModel::setResults).
class ResultRows : public ResultList {
public:
    static constexpr int kColumnCount = 2;
    using Row = std::array<std::string, kColumnCount>;

    // ResultList
    void delete_all_items() override;
    int item_count() const override;
    int insert_item(std::string_view title) override;
    void set_item_text(int row, int column, std::string_view text) override;

    // The text of one cell as stored; the empty text when the arguments name no cell.
    const std::string& item_text(int row, int column) const;

    const std::vector<Row>& rows() const { return rows_; }

private:
    std::vector<Row> rows_;
};

// The model behind the result list. It holds either the hint rows shown before the first query,
// set through the list operations, or the results of the latest query, taken whole from the
// query (setResults), so that a query of a million rows costs the views one reset.
class ResultListModel : public QAbstractTableModel, public ResultList {
    Q_OBJECT

public:
    static constexpr int kColumnCount = ResultRows::kColumnCount;

    explicit ResultListModel(QObject* parent = nullptr);

    // ResultList
    void delete_all_items() override;
    int item_count() const override;
    int insert_item(std::string_view title) override;
    void set_item_text(int row, int column, std::string_view text) override;

    // The text of one cell as stored; the empty text when the arguments name no cell.
    std::string item_text(int row, int column) const;

    // Replaces every row with the results of a query, in one reset of the views.
    void setResults(ResultRows results);
    // Whether the rows are the results of a query; false until the first one, while the rows are
    // hints.
    bool holdsResults() const { return holdsResults_; }
    // Whether `row` is a result of a query.
    bool isResult(int row) const { return holdsResults_ && row >= 0 && row < item_count(); }

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    ResultRows rows_;
    bool holdsResults_ = false;
};

}  // namespace morvanel
