// Stand-ins for the window's two sides of a query: a result list kept in memory and a fixed
// account text.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lookup/lookup.h"

namespace morvanel::testing {

class MemoryList : public ResultList {
public:
    using Row = std::pair<std::string, std::string>;  // column 0, column 1

    void delete_all_items() override { rows.clear(); }
    int item_count() const override { return static_cast<int>(rows.size()); }
    int insert_item(std::string_view title) override {
        if (refuse_next) {
            refuse_next = false;
            return -1;
        }
        rows.emplace_back(title, "");
        return item_count() - 1;
    }
    void set_item_text(int row, int column, std::string_view text) override {
        if (row < 0 || row >= item_count()) return;
        (column == 0 ? rows[row].first : rows[row].second) = text;
    }

    std::vector<Row> rows;
    // The next insert is refused, as a full list would.
    bool refuse_next = false;
};

using Row = MemoryList::Row;
using Rows = std::vector<Row>;

struct FixedAccount : AccountSource {
    explicit FixedAccount(std::string text) : text(std::move(text)) {}
    std::string account_text() const override { return text; }
    std::string text;
};

}  // namespace morvanel::testing
