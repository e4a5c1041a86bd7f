// The service, played by a loopback server: the one way tests send the program's queries to a
// server of their own. A lookup is given the server's origin in place of the service's, just as
// the program is given one with --service.
//
//   testing::ScriptedServer server;
//   server.respond(testing::page("<embed swfsrc=\"a.swf\" width=1>"));
//   Lookup lookup(server.origin(), testing::watched_fetcher(kQuick));
//   lookup.run_lookup(account, list);
//   EXPECT_TRUE(server.requests()[0].starts_with(testing::request_line("123")));
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lookup/lookup.h"
#include "lookup/request_address.h"
#include "net/page_fetch.h"

namespace morvanel::testing {

// The first line of the request that a query for an account sends, given the account as it
// travels (percent-encoded).
inline std::string request_line(std::string_view encoded_account) {
    return "GET " + std::string(kRequestPath) + std::string(encoded_account) + " HTTP/1.0\r\n";
}

// A page of the service that holds the given module addresses (bytes as the page carries them),
// each written the way the service writes them.
inline std::string page_with_modules(const std::vector<std::string>& addresses) {
    std::string page = "<qzml><items>";
    for (const std::string& address : addresses) {
        page += "<item type=\"flash\" swfsrc=\"" + address + "\" width=\"200\" height=\"100\"/>";
    }
    return page + "</items></qzml>";
}

// What a test wants to see of a lookup's fetches.
struct FetchWatch {
    // Runs before each fetch, with the request address; the query waits for it.
    std::function<void(std::string_view url)> before;
    // Runs after each fetch, with what it gave.
    std::function<void(const FetchResult& result)> after;
};

// The program's own fetch with `options` and the query's cancellation, told to `watch`.
inline PageFetcher watched_fetcher(FetchOptions options = {}, FetchWatch watch = {}) {
    return [options, watch = std::move(watch)](std::string_view url,
                                               const Cancellation* cancellation) {
        if (watch.before) watch.before(url);
        FetchOptions query_options = options;
        query_options.cancellation = cancellation;
        FetchResult result = fetch(url, query_options);
        if (watch.after) watch.after(result);
        return result;
    };
}

}  // namespace morvanel::testing
