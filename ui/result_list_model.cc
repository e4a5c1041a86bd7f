/*
 * Keeps the result list's cells as the page's raw bytes and decodes them only when shown.
 * ResultRows is the plain store that a query fills off the window's thread. ResultListModel wraps
 * one, pairing each list operation with the matching Qt notification, and turns a cell into text
 * with the stored charset in shownText() and data(). setResults() swaps in a whole query under one
 * reset and marks the rows as results; delete_all_items() restores the default charset but leaves
 * that mark.
 */
#include "ui/result_list_model.h"

#include <limits>
#include <utility>

#include "ui/page_text.h"

namespace morvanel {
namespace {

// True only for a cell that exists: with 3 rows, (2, 1) is a cell, but (3, 0) and (0, 2) are not.
bool namesCell(int row, int column, int rows) {
    return row >= 0 && row < rows && column >= 0 && column < ResultRows::kColumnCount;
}

}  // namespace

void ResultRows::delete_all_items() {
    // clear() would keep the capacity; swapping with an empty vector frees it.
    std::vector<Row>().swap(rows_);  // give a large result's memory back, not just its rows
}

int ResultRows::item_count() const {
    return static_cast<int>(rows_.size());
}

int ResultRows::insert_item(std::string_view title) {
    // Row indices are ints, so at INT_MAX rows nothing is added and -1 says so.
    if (rows_.size() >= static_cast<std::size_t>(std::numeric_limits<int>::max())) return -1;
    rows_.push_back(Row{std::string(title), std::string()});
    return item_count() - 1;
}

void ResultRows::set_item_text(int row, int column, std::string_view text) {
    if (!namesCell(row, column, item_count())) return;
    rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
}

const std::string& ResultRows::item_text(int row, int column) const {
    // Static, so the reference returned for a missing cell stays valid.
    static const std::string none;
    if (!namesCell(row, column, item_count())) return none;
    return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

ResultListModel::ResultListModel(QObject* parent) : QAbstractTableModel(parent) {}

void ResultListModel::delete_all_items() {
    beginResetModel();
    rows_.delete_all_items();
    charset_ = default_page_charset().name;
    endResetModel();
}

int ResultListModel::item_count() const {
    return rows_.item_count();
}

int ResultListModel::insert_item(std::string_view title) {
    const int row = item_count();
    // Checked before beginInsertRows, so the views are never told of a row that is not added.
    if (row == std::numeric_limits<int>::max()) return -1;
    beginInsertRows({}, row, row);
    const int inserted = rows_.insert_item(title);
    endInsertRows();
    return inserted;
}

void ResultListModel::set_item_text(int row, int column, std::string_view text) {
    // A cell that names nothing is ignored and sends no dataChanged.
    if (!namesCell(row, column, item_count())) return;
    rows_.set_item_text(row, column, text);
    const QModelIndex cell = index(row, column);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
}

std::string ResultListModel::item_text(int row, int column) const {
    return rows_.item_text(row, column);
}

QString ResultListModel::shownText(int row, int column) const {
    return decodePageText(rows_.item_text(row, column), charset_);
}

void ResultListModel::setResults(ResultRows results, std::string charset) {
    beginResetModel();
    rows_ = std::move(results);
    charset_ = std::move(charset);
    // From here on, isResult() accepts rows, which lets the row actions enable.
    holdsResults_ = true;
    endResetModel();
}

int ResultListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : item_count();
}

int ResultListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
    // Only the display role has data; an index outside the rows gives an empty variant.
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    return shownText(index.row(), index.column());
}

QVariant ResultListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case 0:
            return QStringLiteral("序列");
        case 1:
            return QStringLiteral("FLASH地址");
        default:
            return {};
    }
}

Qt::ItemFlags ResultListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

}  // namespace morvanel
