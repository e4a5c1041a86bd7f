/*
 * Fetches the request address for the account through the fetcher, keeps the body as the page
 * text, takes its charset, extracts the module addresses under that charset's rule and appends one
 * numbered row per address. Cancellation is checked after the fetch, after extraction and before
 * each row, and a cancel empties both the list and the page text.
 */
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
    const auto cancelled = [cancellation] {
        return cancellation != nullptr && cancellation->cancelled();
    };
    // A cancelled query leaves nothing: no rows, no page, whatever had arrived.
    const auto give_up = [&] {
        list.delete_all_items();
        // Swapping with an empty temporary also gives back the old page's buffer, which clear()
        // would keep.
        std::string().swap(page_text_);
        return LookupReport{{FailureKind::cancelled, "cancelled"}, 0};
    };

    LookupReport report;
    PageCharset charset;
    {
        FetchResult fetched =
            fetcher_(request_address(service_origin_, account.account_text()), cancellation);
        if (cancelled() || fetched.failure.kind == FailureKind::cancelled) return give_up();
        report.failure = std::move(fetched.failure);
        // A status of 0 adds no http_status failure.
        if (!report.failure && fetched.status != 0 && !is_success_status(fetched.status)) {
            report.failure = http_status_failure(fetched.status, std::move(fetched.reason_phrase));
        }
        page_text_ = bytes_to_text(std::move(fetched.bytes));
        charset = page_charset(fetched.content_type, page_text_);
    }
    report.charset = charset.name;

    // The addresses are views into page_text_, so it must stay unchanged until every row is set.
    const std::vector<std::string_view> addresses =
        extract_module_addresses(page_text_, charset.rule);
    if (cancelled()) return give_up();
    report.module_count = addresses.size();
    for (const std::string_view address : addresses) {
        // A page of a million modules takes a while to list; a cancel need not wait for it.
        if (cancelled()) return give_up();
        // The ordinal follows the list's own count, so a refused row (-1, which set_item_text
        // ignores) leaves no gap in the numbering.
        const int row = list.insert_item(ordinal_text(list.item_count() + 1.0));
        list.set_item_text(row, 1, address);
    }
    return report;
}

}  // namespace morvanel
