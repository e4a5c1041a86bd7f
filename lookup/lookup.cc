#include "lookup/lookup.h"

#include <utility>

#include "lookup/module_extraction.h"
#include "lookup/request_address.h"

namespace morvanel {

Lookup::Lookup(PageFetcher fetcher) : fetcher_(std::move(fetcher)) {}

LookupReport Lookup::run_lookup(const AccountSource& account, ResultList& list) {
    list.delete_all_items();

    LookupReport report;
    {
        FetchResult fetched = fetcher_(request_address(account.account_text()));
        report.request_failed = fetched.failed();
        report.failure_reason = std::move(fetched.error);
        page_text_ = bytes_to_text(std::move(fetched.bytes));
    }

    const std::vector<std::string> addresses = extract_module_addresses(page_text_);
    report.module_count = addresses.size();
    for (const std::string& address : addresses) {
        const int row = list.insert_item(ordinal_text(list.item_count() + 1.0));
        list.set_item_text(row, 1, address);
    }
    return report;
}

bool Lookup::release_page_text() {
    const bool had_text = !page_text_.empty();
    std::string().swap(page_text_);
    return had_text;
}

}  // namespace morvanel
