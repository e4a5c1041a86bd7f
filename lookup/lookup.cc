#include "lookup/lookup.h"

#include <utility>

#include "lookup/module_extraction.h"
#include "lookup/request_address.h"

namespace morvanel {

FetchResult fetch_page_of_service(std::string_view url, const Cancellation* cancellation) {
    FetchOptions options;
    options.cancellation = cancellation;
    return fetch(url, options);
}

Lookup::Lookup(std::string service_origin, PageFetcher fetcher)
    : service_origin_(std::move(service_origin)), fetcher_(std::move(fetcher)) {}

LookupReport Lookup::run_lookup(const AccountSource& account, ResultList& list,
                                const Cancellation* cancellation) {
    list.delete_all_items();

    LookupReport report;
    {
        FetchResult fetched =
            fetcher_(request_address(service_origin_, account.account_text()), cancellation);
        report.failure = std::move(fetched.failure);
        if (!report.failure && fetched.status != 0 && !is_success_status(fetched.status)) {
            report.failure = http_status_failure(fetched.status, std::move(fetched.reason_phrase));
        }
        page_text_ = bytes_to_text(std::move(fetched.bytes));
    }

    const std::vector<std::string_view> addresses = extract_module_addresses(page_text_);
    report.module_count = addresses.size();
    for (const std::string_view address : addresses) {
        const int row = list.insert_item(ordinal_text(list.item_count() + 1.0));
        list.set_item_text(row, 1, address);
    }
    return report;
}

}  // namespace morvanel
