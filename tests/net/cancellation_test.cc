// A request cancelled from another thread ends at once, whatever it waits for: a name that never
// resolves, a connection never answered, a TLS handshake, a silent server, a head or a body that
// trickles. Each case waits for the event that shows the request in its state, cancels, and
// gives the request a bound to end in, as a wait for its end rather than a sleep.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/cancellation.h"
#include "net/curl_transfer.h"
#include "net/download.h"
#include "net/page_fetch.h"
#include "tests/support/gate.h"
#include "tests/support/never_resolves.h"
#include "tests/support/scripted_server.h"
#include "tests/support/under_asan.h"

namespace morvanel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScriptedServer;
using Clock = std::chrono::steady_clock;

// Under AddressSanitizer every step of the client takes several times as long.
#ifdef MORVANEL_UNDER_ASAN
constexpr int kSlowdown = 3;
#else
constexpr int kSlowdown = 1;
#endif
// How long a cancelled request may take to end: half of what a window may take to close.
constexpr std::chrono::milliseconds kBound = kSlowdown * 500ms;
// Right after its hello, a TLS client loads the system's certificate store, in one step of
// libcurl that no cancel breaks into: tens of milliseconds here. The cancel takes effect after
// it, still within what a window may take.
constexpr std::chrono::milliseconds kTlsBound = kSlowdown * 1000ms;
// Long enough that nothing but the cancel can end a request within a test.
constexpr auto kPatient = 30s;

TEST(CancellationWatch, WakesOnceOnCancelAndNeverAfterItGoes) {
    Cancellation cancellation;
    int woken = 0;
    {
        const Cancellation::Watch watch(cancellation, [&woken] { ++woken; });
        EXPECT_EQ(woken, 0);
        cancellation.cancel();
        cancellation.cancel();
        EXPECT_EQ(woken, 1);
    }
    // A watch that begins after the cancel is woken at once, on its own thread.
    const Cancellation::Watch late(cancellation, [&woken] { ++woken; });
    EXPECT_EQ(woken, 2);
    EXPECT_TRUE(cancellation.cancelled());
}

TEST(CancellationWatch, WatchesComeAndGoWhileAnotherThreadCancels) {
    // Watches start and end on several threads while another cancels: none is woken twice, and
    // each that began after the cancel is woken (the sanitizers would catch one woken after its
    // end). Each thread goes on until it has seen a watch begin after the cancel.
    for (int round = 0; round < 20; ++round) {
        Cancellation cancellation;
        std::vector<std::thread> watchers;
        watchers.reserve(4);
        for (int i = 0; i < 4; ++i) {
            watchers.emplace_back([&cancellation] {
                for (bool after_cancel = false; !after_cancel;) {
                    after_cancel = cancellation.cancelled();
                    auto woken = std::make_unique<std::atomic<int>>(0);
                    {
                        const Cancellation::Watch watch(cancellation, [&woken] { ++*woken; });
                    }
                    EXPECT_LE(woken->load(), 1);
                    if (after_cancel) {
                        EXPECT_EQ(woken->load(), 1);
                    }
                }
            });
        }
        cancellation.cancel();
        for (std::thread& watcher : watchers) watcher.join();
    }
}

// Where a request may be when it is cancelled: what it asks for, and the event that shows it
// is there.
struct State {
    const char* name;
    std::string url;
    std::function<bool()> reached;
    std::chrono::milliseconds bound = kBound;
};

// The states of one request, each with the servers that hold it there.
class Cancelling : public ::testing::Test {
protected:
    std::vector<State> states() {
        const auto trickled_head = std::make_shared<testing::Gate>();
        const auto trickled_body = std::make_shared<testing::Gate>();
        const auto hello = std::make_shared<testing::Gate>();
        const auto trickle = [](std::string_view first,
                                const std::shared_ptr<testing::Gate>& gate) {
            testing::Script script{testing::send(std::string(first)), testing::reached(gate)};
            for (int i = 0; i < 600; ++i) {  // a minute, a byte every 100 ms
                script.push_back(testing::pause(100ms));
                script.push_back(testing::send("x"));
            }
            return script;
        };
        silent.respond({testing::stall()});
        tls.respond(
            {testing::unasked(), testing::receive(), testing::reached(hello), testing::stall()});
        head.respond(trickle("HTTP/1.0 200 OK\r\nX-Slow: ", trickled_head));
        body.respond(
            trickle("HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\nfirst", trickled_body));
        std::string tls_url = tls.url("/m.swf");
        tls_url.replace(0, 4, "https");
        const int calls = morvanel_never_resolves_calls();
        return {
            {"resolving a name that never resolves", "http://space.never-resolves.test/m.swf",
             [calls] { return morvanel_never_resolves_wait_for_calls(calls + 1, 10'000) == 1; }},
            {"connecting to a port that never answers", unanswered.url("/m.swf"),
             [this] { return unanswered.wait_for_connect_attempt(10s); }},
            {"in a TLS handshake that the server leaves unanswered", tls_url,
             [hello] { return hello->wait(10s); }, kTlsBound},
            {"waiting for the head of a silent server", silent.url("/m.swf"),
             [this] { return silent.wait_for_requests(1, 10s); }},
            {"reading a head that trickles", head.url("/m.swf"),
             [trickled_head] { return trickled_head->wait(10s); }},
            {"reading a body that trickles", body.url("/m.swf"),
             [trickled_body] { return trickled_body->wait(10s); }},
        };
    }

    // Runs `request` on a thread of its own, cancels it once `state` is reached, and gives how
    // long it took to end after the cancel, or nothing when it did not end within its bound.
    static std::optional<Clock::duration> cancel_in(const State& state,
                                                    const std::function<void()>& request,
                                                    Cancellation& cancellation) {
        std::promise<void> ended;
        std::future<void> end = ended.get_future();
        std::thread worker([&] {
            request();
            ended.set_value();
        });
        EXPECT_TRUE(state.reached()) << "the request never got there";
        const Clock::time_point cancelled_at = Clock::now();
        cancellation.cancel();
        const bool in_time = end.wait_for(state.bound) == std::future_status::ready;
        const Clock::duration took = Clock::now() - cancelled_at;
        worker.join();  // a request that missed the bound still ends, by the patient time-outs
        if (!in_time) return std::nullopt;
        return took;
    }

    // Tells how long each state took to end, for the record.
    static void report(const char* what, const std::string& times) {
        std::cout << "[ figure   ] a cancelled " << what << " ended after" << times << "\n";
    }
    static std::string time_in(const State& state, Clock::duration took) {
        std::ostringstream text;
        text.precision(2);
        text << std::fixed << " " << std::chrono::duration<double, std::milli>(took).count()
             << " ms " << state.name << ";";
        return text.str();
    }

    ScriptedServer silent;
    ScriptedServer tls;
    ScriptedServer head;
    ScriptedServer body;
    testing::UnansweredPort unanswered;
};

TEST_F(Cancelling, AFetchEndsAtOnceInEveryState) {
    std::string times;
    for (const State& state : states()) {
        SCOPED_TRACE(state.name);
        Cancellation cancellation;
        FetchOptions options{kPatient, kPatient, &cancellation};
        FetchResult result;

        const auto took = cancel_in(
            state, [&] { result = fetch(state.url, options); }, cancellation);

        ASSERT_TRUE(took.has_value()) << "it did not end within " << state.bound.count() << " ms";
        times += time_in(state, *took);
        EXPECT_EQ(result.failure.kind, FailureKind::cancelled) << result.failure.reason;
    }
    report("fetch", times);

    // The thread's handle is fine afterwards.
    ScriptedServer server;
    server.respond(testing::page("fine"));
    EXPECT_EQ(fetch(server.url()).bytes, "fine");
}

TEST_F(Cancelling, ADownloadEndsAtOnceInEveryStateAndLeavesNothing) {
    std::string pattern = ::testing::TempDir() + "cancel-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    std::string times;
    for (const State& state : states()) {
        SCOPED_TRACE(state.name);
        Cancellation cancellation;
        DownloadOptions options;
        options.connect_timeout = options.idle_timeout = kPatient;
        options.cancellation = &cancellation;
        DownloadResult result;

        const auto took = cancel_in(
            state, [&] { result = download(state.url, folder / "m.swf", options); }, cancellation);

        ASSERT_TRUE(took.has_value()) << "it did not end within " << state.bound.count() << " ms";
        times += time_in(state, *took);
        EXPECT_EQ(result.failure.kind, FailureKind::cancelled) << result.failure.reason;
        EXPECT_TRUE(fs::is_empty(folder)) << "the download left a file behind";
    }
    report("download", times);
    fs::remove_all(folder);
}

TEST(Cancelled, ATransferOverAnEasyHandleOfTheCallersOwnStopsAtOnceToo) {
    // As a request that keeps a handle of its own runs it, with a multi handle of its own.
    ScriptedServer server;
    server.respond({testing::stall()});
    Failure refusal;
    const curl::Url url = curl::parse_request_url(server.url(), refusal);
    ASSERT_TRUE(url) << refusal.reason;
    ASSERT_TRUE(prepare_http_client());
    const curl::EasyHandle handle(curl_easy_init());
    Cancellation cancellation;
    FetchOptions options{kPatient, kPatient, &cancellation};
    CURLcode code = CURLE_OK;
    Failure failure;
    std::promise<void> ended;
    std::thread worker([&] {
        curl::Transfer transfer(handle.get(), url.get(), options);
        code = transfer.perform();
        failure = transfer.transport_failure(code);
        ended.set_value();
    });
    ASSERT_TRUE(server.wait_for_requests(1, 10s));
    cancellation.cancel();
    const bool in_time = ended.get_future().wait_for(kBound) == std::future_status::ready;
    worker.join();
    EXPECT_TRUE(in_time);
    EXPECT_EQ(failure.kind, FailureKind::cancelled) << failure.reason;
}

TEST(Cancelled, ARequestCancelledBeforeItStartsConnectsNowhere) {
    ScriptedServer server;
    Cancellation cancellation;
    cancellation.cancel();
    FetchOptions options;
    options.cancellation = &cancellation;
    EXPECT_EQ(fetch(server.url(), options).failure.kind, FailureKind::cancelled);
    DownloadOptions download_options;
    download_options.cancellation = &cancellation;
    EXPECT_EQ(
        download(server.url(), ::testing::TempDir() + "never.swf", download_options).failure.kind,
        FailureKind::cancelled);
    EXPECT_FALSE(fs::exists(::testing::TempDir() + "never.swf"));

    // The server takes connections in order: had either come, this one would be its second.
    server.respond(testing::page("fine"));
    EXPECT_EQ(fetch(server.url()).bytes, "fine");
    EXPECT_TRUE(server.wait_for_connections(1, 0ms));
    EXPECT_FALSE(server.wait_for_connections(2, 0ms));
}

}  // namespace
}  // namespace morvanel
