#include "ui/result_list_model.h"

#include <limits>

#include "ui/cp936.h"

namespace morvanel {

ResultListModel::ResultListModel(QObject* parent) : QAbstractTableModel(parent) {}

void ResultListModel::delete_all_items() {
    beginResetModel();
    std::vector<Row>().swap(rows_);  // give a large result's memory back, not just its rows
    announced_ = 0;
    endResetModel();
}

int ResultListModel::item_count() const {
    return static_cast<int>(rows_.size());
}

int ResultListModel::insert_item(std::string_view title) {
    if (rows_.size() >= static_cast<std::size_t>(std::numeric_limits<int>::max())) return -1;
    const int row = item_count();
    if (!batching_) beginInsertRows({}, row, row);
    rows_.push_back(Row{{std::string(title), std::string()}});
    if (!batching_) {
        announced_ = item_count();
        endInsertRows();
    }
    return row;
}

void ResultListModel::set_item_text(int row, int column, std::string_view text) {
    if (row < 0 || row >= item_count() || column < 0 || column >= kColumnCount) return;
    rows_[static_cast<std::size_t>(row)].cells[column] = text;
    if (row < announced_) {
        const QModelIndex cell = index(row, column);
        emit dataChanged(cell, cell, {Qt::DisplayRole});
    }
}

std::string ResultListModel::item_text(int row, int column) const {
    if (row < 0 || row >= item_count() || column < 0 || column >= kColumnCount) return {};
    return rows_[static_cast<std::size_t>(row)].cells[column];
}

void ResultListModel::begin_batch() {
    batching_ = true;
}

void ResultListModel::end_batch() {
    batching_ = false;
    if (announced_ == item_count()) return;
    beginInsertRows({}, announced_, item_count() - 1);
    announced_ = item_count();
    endInsertRows();
}

int ResultListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : announced_;
}

int ResultListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    return from_cp936(rows_[static_cast<std::size_t>(index.row())].cells[index.column()]);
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
