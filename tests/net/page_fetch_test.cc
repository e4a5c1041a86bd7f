/*
 * Runs the HTTP fetch against scripted loopback servers and checks what it sends and returns. It
 * covers the exact request line and headers, bodies read whole whatever the headers claim, bytes
 * kept after a reset, addresses refused before connecting, and one reused client handle per
 * thread. It also covers idle time-outs, redirect limits, the final content type, status and
 * reason phrase, the kind of each failure, and cancellation from another thread. Each test queues
 * scripts on a ScriptedServer, then calls fetch and inspects the FetchResult. Several tests fetch
 * again afterwards to show the thread's handle still works.
 */
#include "net/page_fetch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/http_client.h"
#include "tests/support/gate.h"
#include "tests/support/scripted_server.h"
#include "tests/support/telltale_bytes.h"

namespace morvanel {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedServer;

// Whether libcurl is loaded in this process.
bool libcurl_loaded() {
    // /proc/self/maps lists each file mapped into the process, shared libraries included, one per
    // line. Any line with /libcurl in its path means the library is loaded.
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("/libcurl") != std::string::npos) return true;
    return false;
}

TEST(HttpClient, LoadsLibcurlAtItsSetUpOnly) {
    // In a process of its own, as the program is before its first request.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style re-runs the test binary for just this test, so libraries loaded by
    // earlier tests cannot count. The child exits 0 only if libcurl was absent at first, set-up
    // succeeded, and libcurl is mapped afterwards.
    EXPECT_EXIT(
        {
            const bool loaded_at_start = libcurl_loaded();
            const bool ready = prepare_http_client();
            std::exit(!loaded_at_start && ready && libcurl_loaded() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Fetch, SendsExactlyTheRequestOfTheProgram) {
    ScriptedServer server;
    server.respond(testing::page("hello"));

    // The fragment, with the ? inside it, is dropped from the request, while the query before # is
    // kept.
    const FetchResult result = fetch(server.url("/cgi-bin/x.cgi?a=1&b=2#fragment?c"));

    EXPECT_EQ(result.bytes, "hello");
    EXPECT_TRUE(result.response_arrived);
    EXPECT_FALSE(result.failure) << result.failure.reason;
    ASSERT_EQ(server.requests().size(), 1U);
    // Exactly four lines and a blank line: an HTTP/1.0 request line, Host with the port, a fixed
    // User-Agent and Accept.
    EXPECT_EQ(server.requests()[0],
              "GET /cgi-bin/x.cgi?a=1&b=2 HTTP/1.0\r\n"
              "Host: 127.0.0.1:" +
                  std::to_string(server.port()) +
                  "\r\n"
                  "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n"
                  "Accept: */*\r\n"
                  "\r\n");
}

struct BodyCase {
    const char* name;
    std::string status;
    std::string headers;
    std::string body;
};

TEST(Fetch, ReadsTheWholeBodyWhateverTheHeadersSay) {
    const std::string big = testing::telltale_bytes(300'000);
    const std::vector<BodyCase> cases = {
        {"100,000 bytes with Content-Length", "200 OK", "Content-Length: 100000\r\n",
         big.substr(0, 100'000)},
        {"300,000 bytes with Content-Length", "200 OK", "Content-Length: 300000\r\n", big},
        {"no Content-Length", "200 OK", "", big.substr(0, 25'000)},
        {"Content-Length 0 and a body all the same", "200 OK", "Content-Length: 0\r\n", "the body"},
        {"Content-Length too small", "200 OK", "Content-Length: 3\r\n", "longer body"},
        {"a 404 with an HTML body", "404 Not Found", "Content-Type: text/html\r\n",
         "<html>not here</html>"},
        {"a 500 with a body", "500 Internal Server Error", "", "oops"},
        {"no body", "204 No Content", "", ""},
        {"bytes after a zero byte are kept", "200 OK", "", std::string("a\0b", 3)},
    };
    ScriptedServer server;
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        server.respond({testing::send(testing::http_response(c.status, c.headers, c.body))});
        const FetchResult result = fetch(server.url("/page"));
        // Length first, then content through EXPECT_TRUE, so a mismatch of 300,000 bytes is not
        // printed.
        EXPECT_EQ(result.bytes.size(), c.body.size());
        EXPECT_TRUE(result.bytes == c.body);
        EXPECT_TRUE(result.response_arrived);
        EXPECT_FALSE(result.failure) << result.failure.reason;
        // The same script answers again, so a second fetch over the reused handle must read the
        // same body.
        EXPECT_EQ(fetch(server.url("/page")).bytes, c.body);
    }
}

TEST(Fetch, ResetInMidBodyKeepsTheBytesReadSoFar) {
    ScriptedServer server;
    const std::string head = testing::http_response("200 OK", "Content-Length: 100000\r\n", "");
    // The head promises 100,000 bytes, but only the 10 bytes of "first part" arrive before the
    // reset.
    server.respond({testing::send(head + "first part"), testing::reset()});

    const FetchResult result = fetch(server.url());

    EXPECT_EQ(result.bytes, "first part");
    EXPECT_TRUE(result.response_arrived);
    EXPECT_TRUE(result.failure);
}

TEST(Fetch, RefusedConnectionGivesNothingAndSaysWhy) {
    // Nothing listens on closed_port, so the connection is refused.
    const FetchResult result =
        fetch("http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/");
    EXPECT_TRUE(result.bytes.empty());
    EXPECT_FALSE(result.response_arrived);
    EXPECT_TRUE(result.failure);
    EXPECT_EQ(result.failure.reason.find('\n'), std::string::npos) << "one line";
}

TEST(Fetch, UnrequestableAddressesSendNothing) {
    ScriptedServer server;
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    // Each limit is exceeded by one: a path and query of 2,049 bytes, a host of 257, a user name
    // or password of 129. The rest use a scheme other than http or put a line break, space or zero
    // byte into the address.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"path with query over 2,048", base + "/" + std::string(2'048, 'p')},
        {"host over 256", "http://" + std::string(257, 'h') + "/"},
        {"user name over 128",
         "http://" + std::string(129, 'u') + "@127.0.0.1:" + std::to_string(server.port()) + "/"},
        {"password over 128",
         "http://u:" + std::string(129, 'p') + "@127.0.0.1:" + std::to_string(server.port()) + "/"},
        {"ftp scheme", "ftp://127.0.0.1:" + std::to_string(server.port()) + "/"},
        {"file scheme", "file:///etc/passwd"},
        {"no scheme", "127.0.0.1/"},
        {"a line break", base + "/a\r\nX-Evil: 1"},
        {"a space", base + "/a b"},
        {"a zero byte", base + std::string("/a\0b", 4)},
    };
    for (const auto& [name, url] : cases) {
        SCOPED_TRACE(name);
        const FetchResult result = fetch(url);
        EXPECT_TRUE(result.bytes.empty());
        EXPECT_FALSE(result.response_arrived);
        EXPECT_TRUE(result.failure);
    }
    // Exactly at their room the parts are fine.
    EXPECT_EQ(fetch(base + "/" + std::string(2'047, 'p')).bytes, "");
    // This fetch is the one request the server ever sees, which shows that none of the refused
    // addresses reached it.
    EXPECT_TRUE(server.wait_for_requests(1, 2s));
    EXPECT_EQ(server.requests().size(), 1U);
}

TEST(Fetch, ReusesOneClientHandleOnEachThread) {
    ScriptedServer server;
    server.respond(testing::page("one"));
    server.respond(testing::page("two"));
    EXPECT_EQ(fetch(server.url()).bytes, "one");
    // One handle after the first fetch on this thread, reused for the second.
    const int creations = client_handle_creations();
    EXPECT_EQ(fetch(server.url()).bytes, "two");
    EXPECT_EQ(creations, 1);
    EXPECT_EQ(client_handle_creations(), 1);

    // A new thread starts without a handle, makes its own, and keeps it.
    std::vector<int> on_the_thread;
    // The count is per thread: the new thread reads 0 before fetching and 1 after two fetches.
    std::thread([&] {
        on_the_thread.push_back(client_handle_creations());
        fetch(server.url());
        fetch(server.url());
        on_the_thread.push_back(client_handle_creations());
    }).join();
    EXPECT_EQ(on_the_thread, (std::vector<int>{0, 1}));
    // The other thread's handle leaves this thread's count at 1.
    EXPECT_EQ(client_handle_creations(), 1);
}

TEST(Fetch, TwoThreadsFetchAtOnceEachOverItsOwnHandle) {
    // Each server sends half its page and holds the rest until both requests have arrived, so
    // neither fetch can end before the other has begun: they run at the same time.
    struct Side {
        ScriptedServer server;
        // Shared between the test and the script step that waits on it; the test opens it once
        // both requests have arrived.
        std::shared_ptr<testing::Gate> rest = std::make_shared<testing::Gate>();
        FetchResult first;
        FetchResult second;
        int creations = 0;
    };
    Side sides[2];
    const std::string head = testing::http_response("200 OK", "", "");
    for (Side& side : sides) {
        side.server.respond({testing::send(head + "first half, "), testing::wait_for(side.rest),
                             testing::send("second half")});
        side.server.respond(testing::page("again"));
    }
    std::vector<std::thread> threads;
    for (Side& side : sides) {
        threads.emplace_back([&side] {
            side.first = fetch(side.server.url());
            side.second = fetch(side.server.url());
            // Read on the worker, since the count belongs to the thread that fetched.
            side.creations = client_handle_creations();
        });
    }
    // Both requests must be in before either gate opens; otherwise one fetch could finish first
    // and the two would not overlap.
    for (Side& side : sides) EXPECT_TRUE(side.server.wait_for_requests(1, 10s));
    for (Side& side : sides) side.rest->open();
    for (std::thread& thread : threads) thread.join();

    for (const Side& side : sides) {
        EXPECT_EQ(side.first.bytes, "first half, second half");
        EXPECT_FALSE(side.first.failure) << side.first.failure.reason;
        EXPECT_EQ(side.second.bytes, "again");
        EXPECT_EQ(side.creations, 1) << "one handle per thread, reused";
    }
}

TEST(Fetch, StalledServerHitsTheIdleTimeout) {
    ScriptedServer server;
    // An idle time-out of 300 ms, so each stall ends quickly.
    const FetchOptions quick{5s, 300ms};
    const std::string head = testing::http_response("200 OK", "", "");

    server.respond({testing::stall()});
    FetchResult result = fetch(server.url(), quick);
    EXPECT_TRUE(result.bytes.empty());
    EXPECT_FALSE(result.response_arrived);
    // Silence before any reply leaves no bytes, no response, and a reason that mentions "no data".
    EXPECT_NE(result.failure.reason.find("no data"), std::string::npos) << result.failure.reason;

    // Bytes already received are kept even when the fetch then times out.
    server.respond({testing::send(head + "partial"), testing::stall()});
    result = fetch(server.url(), quick);
    EXPECT_EQ(result.bytes, "partial");
    EXPECT_TRUE(result.failure);

    // A slow but steady server is not idle, even for longer than the idle time-out.
    server.respond({testing::send(head + "a"), testing::pause(100ms), testing::send("b"),
                    testing::pause(100ms), testing::send("c"), testing::pause(100ms),
                    testing::send("d"), testing::pause(100ms), testing::send("e")});
    result = fetch(server.url(), quick);
    EXPECT_EQ(result.bytes, "abcde");
    EXPECT_FALSE(result.failure) << result.failure.reason;

    // And the handle is healthy afterwards.
    server.respond(testing::page("fine"));
    EXPECT_EQ(fetch(server.url()).bytes, "fine");
}

TEST(Fetch, FollowsRedirectsWithinLimits) {
    ScriptedServer server;
    const auto redirect_to = [](const std::string& location) {
        // A 302 with a Location and a 5-byte body, "moved", which the fetch does not return.
        return testing::Script{testing::send(testing::http_response(
            "302 Found", "Location: " + location + "\r\nContent-Length: 5\r\n", "moved"))};
    };

    server.respond(redirect_to("/final"));
    server.respond(testing::page("final body"));
    FetchResult result = fetch(server.url("/start"));
    EXPECT_EQ(result.bytes, "final body");
    EXPECT_EQ(result.status, 200);
    ASSERT_EQ(server.requests().size(), 2U);
    // The redirect is followed with a new HTTP/1.0 GET of the Location path.
    EXPECT_TRUE(server.requests()[1].starts_with("GET /final HTTP/1.0\r\n"));

    server.respond(redirect_to("/again"));  // answers every further connection: a loop
    result = fetch(server.url("/loop"));
    EXPECT_TRUE(result.failure);
    EXPECT_TRUE(result.bytes.empty());
    EXPECT_EQ(server.requests().size(), 2U + 11U);  // the first request and ten redirects

    // A redirect to another scheme is refused, and the 302's body is not handed back.
    server.respond(redirect_to("file:///etc/passwd"));
    result = fetch(server.url("/escape"));
    EXPECT_TRUE(result.failure);
    EXPECT_TRUE(result.bytes.empty());
}

TEST(Fetch, TellsTheFinalResponsesContentType) {
    const auto answer = [](std::string_view headers) {
        // Every final answer carries the body "<p>", so only the content type differs between
        // cases.
        return testing::Script{
            testing::send(testing::http_response("200 OK", std::string(headers), "<p>"))};
    };
    const auto redirect = [](std::string_view headers) {
        return testing::Script{testing::send(
            testing::http_response("302 Found", "Location: /next\r\n" + std::string(headers), ""))};
    };
    struct Case {
        const char* name;
        std::vector<testing::Script> answers;
        std::string content_type;
    };
    const std::vector<Case> cases = {
        {"a charset",
         {answer("Content-Type: text/html; charset=UTF-8\r\n")},
         "text/html; charset=UTF-8"},
        {"none", {answer("")}, ""},
        {"spaces and tabs around it", {answer("Content-Type: \t text/html \t\r\n")}, "text/html"},
        {"an empty one", {answer("Content-Type:\r\n")}, ""},
        {"the name in another case", {answer("CONTENT-type: text/plain\r\n")}, "text/plain"},
        {"two, the last counts",
         {answer("Content-Type: text/plain\r\nContent-Type: text/html; charset=big5\r\n")},
         "text/html; charset=big5"},
        {"a header that only begins like it", {answer("Content-Type-X: text/plain\r\n")}, ""},
        {"the final response's, not the redirect's",
         {redirect("Content-Type: text/html; charset=UTF-8\r\n"),
          answer("Content-Type: text/html; charset=GBK\r\n")},
         "text/html; charset=GBK"},
        {"none after a redirect that had one",
         {redirect("Content-Type: text/html; charset=UTF-8\r\n"), answer("")},
         ""},
    };
    ScriptedServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case queues a redirect and then its answer, or an answer alone; they are consumed in
        // that order.
        for (const testing::Script& script : c.answers) server.respond(script);
        const FetchResult result = fetch(server.url());
        EXPECT_FALSE(result.failure) << result.failure.reason;
        EXPECT_EQ(result.bytes, "<p>");
        // The expectations show the value trimmed of spaces and tabs, the header name matched in
        // any case, the last of two headers winning, and only the final response counting.
        EXPECT_EQ(result.content_type, c.content_type);
    }
}

struct OutcomeCase {
    const char* name;
    std::string url;
    testing::Script script;
    FailureKind failure;
    long status;
    std::string reason_phrase;
};

TEST(Fetch, TellsTheReasonPhraseAndTheKindOfFailure) {
    ScriptedServer server;
    const std::string url = server.url();
    std::string tls_url = url;
    // Replaces "http" with "https": the same loopback address, now reached over TLS.
    tls_url.replace(0, 4, "https");
    const auto answer = [](std::string_view status_line) {
        // The status line is followed only by a blank line and "body", so any header, such as
        // Location, travels inside `status_line`.
        return testing::Script{testing::send(std::string(status_line) + "\r\n\r\nbody")};
    };
    const std::vector<OutcomeCase> cases = {
        {"200", url, answer("HTTP/1.0 200 OK"), FailureKind::none, 200, "OK"},
        {"404", url, answer("HTTP/1.0 404 Not Found"), FailureKind::none, 404, "Not Found"},
        {"a reason of several words", url, answer("HTTP/1.0 500 Internal Server Error"),
         FailureKind::none, 500, "Internal Server Error"},
        {"no reason phrase", url, answer("HTTP/1.0 200"), FailureKind::none, 200, ""},
        {"the last response's, redirected in circles", url,
         answer("HTTP/1.0 302 Moved Temporarily\r\nLocation: /again"), FailureKind::broken_response,
         302, "Moved Temporarily"},
        {"a refused connection",
         "http://127.0.0.1:" + std::to_string(testing::closed_port()),
         {},
         FailureKind::cannot_connect,
         0,
         ""},
        {"a host that does not resolve",
         "http://nothing.invalid/",
         {},
         FailureKind::host_not_found,
         0,
         ""},
        {"silence", url, {testing::stall()}, FailureKind::timed_out, 0, ""},
        {"a host name over its room",
         "http://" + std::string(257, 'h') + "/",
         {},
         FailureKind::address_too_long,
         0,
         ""},
        {"an ftp address", "ftp://127.0.0.1/", {}, FailureKind::bad_address, 0, ""},
        {"a redirect to file:", url, answer("HTTP/1.0 302 Found\r\nLocation: file:///etc/passwd"),
         FailureKind::bad_address, 302, "Found"},
        {"garbage instead of HTTP",
         url,
         {testing::send("\x16\x03\x01 not http\r\n\r\n")},
         FailureKind::broken_response,
         0,
         ""},
        {"a close in the middle of the head",
         url,
         {testing::send("HTTP/1.0 200 OK\r\nContent-Le")},
         FailureKind::broken_response,
         200,
         "OK"},
        {"a reset in mid-body",
         url,
         {testing::send("HTTP/1.0 200 OK\r\n\r\npart"), testing::reset()},
         FailureKind::broken_response,
         200,
         "OK"},
        {"a head of a megabyte",
         url,
         {testing::send("HTTP/1.0 200 OK\r\nX-Big: " + std::string(1 << 20, 'a') + "\r\n\r\n")},
         FailureKind::too_large,
         200,
         "OK"},
        {"TLS to a server that answers in plain HTTP",
         tls_url,
         {testing::unasked(), testing::send("HTTP/1.0 200 OK\r\n\r\n")},
         FailureKind::tls,
         0,
         ""},
    };
    for (const OutcomeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The ".invalid" top-level domain is reserved never to resolve, so that case cannot reach
        // any server.
        if (!c.script.empty()) server.respond(c.script);  // only where the server is asked

        // Idle time-out of 500 ms, so the silence case ends quickly as timed_out.
        const FetchResult result = fetch(c.url, {5s, 500ms});

        EXPECT_EQ(result.failure.kind, c.failure) << result.failure.reason;
        // The failure tests true exactly when its kind is not none.
        EXPECT_EQ(bool(result.failure), c.failure != FailureKind::none);
        // Status and reason come from the last response that arrived. They stay 0 and empty when
        // none arrived or its status line could not be read.
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.reason_phrase, c.reason_phrase);
    }
}

}  // namespace
}  // namespace morvanel

namespace morvanel {
namespace {

using namespace std::chrono_literals;

TEST(Fetch, ACancellationFromAnotherThreadEndsAFetchThatWaitsOnASilentServer) {
    testing::ScriptedServer server;
    server.respond({testing::stall()});
    Cancellation cancellation;
    // Default options apart from the cancellation, so the cancel is what ends the wait.
    FetchOptions options;
    options.cancellation = &cancellation;
    FetchResult result;
    std::thread worker([&] { result = fetch(server.url(), options); });
    // Waiting for the request makes the cancel land while the fetch waits on the silent server,
    // not before it has connected.
    ASSERT_TRUE(server.wait_for_requests(1, 10s));
    cancellation.cancel();
    worker.join();
    // A cancelled fetch reports its own kind, distinct from timed_out.
    EXPECT_EQ(result.failure.kind, FailureKind::cancelled) << result.failure.reason;
}

}  // namespace
}  // namespace morvanel
