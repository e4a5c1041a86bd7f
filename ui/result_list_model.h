// The rows of the result list: two columns of the page's own bytes, kept with the name of the
// page's charset and decoded only where a text is shown or used.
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
    // The text of one cell as the list shows it, read in the rows' charset (decodePageText); the
    // empty text when the arguments name no cell. What the row actions show, copy, play and
    // save.
    QString shownText(int row, int column) const;

    // Replaces every row with the results of a query, whose page was read in `charset` (a name
    // that page_charset gives), in one reset of the views.
    void setResults(ResultRows results, std::string charset);
    // The charset the rows are read in: the page's for the results of a query, code page 936
    // ("GBK") for rows set through the list operations.
    const std::string& charset() const { return charset_; }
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
    std::string charset_ = default_page_charset().name;
    bool holdsResults_ = false;
};

}  // namespace morvanel
