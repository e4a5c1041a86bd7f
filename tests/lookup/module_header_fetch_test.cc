/*
 * Checks that fetch_module_header ends a download as soon as the module header has been read or
 * shown to be wrong, rather than fetching the whole body. Each case scripts one answer from a
 * local server, fetches "/m.swf" with short timeouts, and then checks two results: the download's
 * failure kind and the header reader's error.
 */
#include "lookup/module_header_fetch.h"

#include <gtest/gtest.h>

#include "sample/modules/sample_modules.h"
#include "tests/support/scripted_server.h"

namespace morvanel {
namespace {

using namespace std::chrono_literals;

// The 2-second idle timeout makes a fetch that waits on a stalled answer fail as timed_out
// quickly, instead of holding up the test.
DownloadOptions quick_options() {
    DownloadOptions options;
    options.connect_timeout = 5s;
    options.idle_timeout = 2s;
    return options;
}

// The body is empty so that callers can append as many bytes as they like, while Content-Length
// promises more than is sent.
std::string head_of_length(std::size_t length) {
    return testing::http_response("200 OK", "Content-Length: " + std::to_string(length) + "\r\n",
                                  "");
}

// Each answer falls silent after what it sends: a fetch that waited for more would fail as
// timed out.
TEST(FetchModuleHeader, StopsTheFetchOnceTheHeaderIsReadOrFoundWrong) {
    // The "a module" case expects a complete header from the first 200 bytes of this module.
    const std::string module = sample::sample_modules().front().bytes;
    struct Case {
        const char* name;
        testing::Script answer;
        FailureKind fetch;
        ModuleHeaderError error;
    };
    // The 404 case gives the reader no body bytes, so the header error is ends_early even though
    // the response carries the whole module.
    const Case cases[] = {
        {"a module",
         {testing::send(head_of_length(module.size()) + module.substr(0, 200)), testing::stall()},
         FailureKind::none,
         ModuleHeaderError::none},
        {"a web page",
         {testing::send(head_of_length(5000) + "<html><body>"), testing::stall()},
         FailureKind::none,
         ModuleHeaderError::not_a_module},
        {"a module cut short",
         {testing::send(testing::http_response("200 OK", "", module.substr(0, 12)))},
         FailureKind::none,
         ModuleHeaderError::ends_early},
        {"a 404",
         {testing::send(testing::http_response("404 Not Found", "", module))},
         FailureKind::http_status,
         ModuleHeaderError::ends_early},
        {"silence within the header",
         {testing::send(head_of_length(module.size()) + module.substr(0, 12)), testing::stall()},
         FailureKind::timed_out,
         ModuleHeaderError::ends_early},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScriptedServer server;
        server.respond(c.answer);
        const FetchedModuleHeader fetched =
            fetch_module_header(server.url("/m.swf"), quick_options());
        EXPECT_EQ(fetched.fetch.failure.kind, c.fetch) << fetched.fetch.failure.reason;
        EXPECT_EQ(fetched.header.error, c.error) << describe(fetched.header);
        if (c.error == ModuleHeaderError::none) {
            EXPECT_EQ(fetched.header.header.stage_width_pixels(), sample::kStageWidth);
            // Receiving fewer bytes than the module's size shows that the fetch stopped before the
            // body ended.
            EXPECT_LT(fetched.fetch.received, module.size());
        }
    }
}

}  // namespace
}  // namespace morvanel
