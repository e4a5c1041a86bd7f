// Servers that misbehave, pages that are huge and account texts that are hostile: each gives the
// result the lookup promises, and the process fetches normally afterwards.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "lookup/lookup.h"
#include "lookup/module_extraction.h"
#include "lookup/request_address.h"
#include "net/http_client.h"
#include "net/page_fetch.h"
#include "tests/support/large_page.h"
#include "tests/support/loopback_service.h"
#include "tests/support/memory_list.h"
#include "tests/support/peak_memory.h"
#include "tests/support/scripted_server.h"
#include "tests/support/telltale_bytes.h"

namespace morvanel {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using testing::Row;
using testing::Rows;
using testing::ScriptedServer;

// Short enough to keep the run quick, long enough for a loaded machine.
const FetchOptions kQuick{5s, 2s};

using testing::FixedAccount;
using testing::MemoryList;

// A lookup whose queries go to `server`; `last` receives each fetch's result.
Lookup lookup_at(const ScriptedServer& server, FetchResult* last = nullptr,
                 FetchOptions options = kQuick) {
    // The watched fetcher calls `after` with the result of each fetch the lookup makes, so a
    // caller can see the raw bytes and the failure beneath the lookup's report. A null `last`
    // leaves the hook unset.
    testing::FetchWatch watch;
    if (last != nullptr) watch.after = [last](const FetchResult& result) { *last = result; };
    // Each call builds a fresh Lookup on the same server origin, so the cases in a loop share one
    // ScriptedServer and its queue of scripted answers.
    return Lookup(server.origin(), testing::watched_fetcher(options, std::move(watch)));
}

// Callers end each header line in CRLF and append the body after the returned head, so their body
// bytes follow straight after the blank line.
std::string head(std::string_view headers = "") {
    return testing::http_response("200 OK", headers, "");
}

// The process must fetch normally right after a fault.
void expect_next_lookup_is_healthy(ScriptedServer& server) {
    // A page with one embed, expected below to give exactly one row. A fault that left the fetcher
    // or the list in a bad state would show here instead of in a later case.
    server.respond(testing::page("<embed swfsrc=\"ok.swf\" width=1>"));
    MemoryList list;
    // A new Lookup with kQuick, so a shortened idle time-out from the case just run does not carry
    // over.
    const LookupReport report = lookup_at(server).run_lookup(FixedAccount("1"), list);
    EXPECT_FALSE(report.failure) << report.failure.reason;
    EXPECT_EQ(list.rows, (Rows{{"1", "ok.swf"}}));
}

// One scripted misbehaviour and the outcome it must produce: the raw bytes the fetch returns,
// whether the lookup fails, and the rows the list holds afterwards.
struct FaultCase {
    const char* name;
    testing::Script script;
    std::string bytes;  // what the fetch hands back
    bool failed;        // whether the lookup reports a failed request
    Rows rows;
    // The idle time-out, shorter where a case waits for it or must show that it does not fire.
    std::chrono::milliseconds idle_timeout = kQuick.idle_timeout;
};

// Short, for the cases that wait it out, but three times the longest gap of the trickle.
constexpr std::chrono::milliseconds kShortIdle{600};

TEST(Faults, EachGivesWhatTheLookupPromisesAndTheNextFetchWorks) {
    // A bare swfsrc attribute with no tag around it. The cases that deliver it expect the row
    // m.swf, so extraction needs only the attribute.
    const std::string module = "swfsrc=\"m.swf\" width=1";
    // A byte every 200 ms, for longer than the short idle time-out.
    const auto trickle = [&] {
        // The head and most of the module go at once. The five width digits then follow with a 200
        // ms pause before each, 1,000 ms in all, which is well past the 600 ms idle time-out
        // although no single gap reaches it.
        testing::Script script{testing::send(head() + "swfsrc=\"t.swf\" width=")};
        for (const char* byte : {"1", "2", "3", "4", "5"}) {
            script.push_back(testing::pause(200ms));
            script.push_back(testing::send(byte));
        }
        return script;
    };
    // Puts a Content-Length header with the given text in front of the module. Each such case
    // expects the whole module back, whatever the header claims.
    const auto with_length = [&](std::string_view value) {
        return testing::Script{
            testing::send(head("Content-Length: " + std::string(value) + "\r\n") + module)};
    };
    // 4,096 zero bytes: handed back whole as the page, with no failure and no rows.
    const std::string zeros(4096, '\0');
    // Cases that omit the last field keep kQuick's idle time-out. Only the stall and the trickle
    // use kShortIdle.
    const std::vector<FaultCase> cases = {
        {"accepts and never answers", {testing::stall()}, "", true, {}, kShortIdle},
        {"trickles for longer than the idle time-out",
         trickle(),
         "swfsrc=\"t.swf\" width=12345",
         false,
         {{"1", "t.swf"}},
         kShortIdle},
        {"garbage instead of HTTP",
         {testing::send("\x16\x03\x01\x02\x00\xff\xfe not http at all\r\n\r\n"s + module)},
         "",
         true,
         {}},
        {"a status line without a status code",
         {testing::send("HTTP/1.0 OK\r\n\r\n" + module)},
         "",
         true,
         {}},
        {"closes without a reply", {}, "", true, {}},
        {"resets without a reply", {testing::reset()}, "", true, {}},
        {"closes in the middle of the head",
         {testing::send("HTTP/1.0 200 OK\r\nContent-Le")},
         "",
         true,
         {}},
        {"a header line of a megabyte",
         {testing::send(head("X-Big: " + std::string(1 << 20, 'a') + "\r\n") + module)},
         "",
         true,
         {}},
        {"Content-Length abc", with_length("abc"), module, false, {{"1", "m.swf"}}},
        {"Content-Length -1", with_length("-1"), module, false, {{"1", "m.swf"}}},
        {"Content-Length of twenty digits",
         with_length("99999999999999999999"),
         module,
         false,
         {{"1", "m.swf"}}},
        {"Content-Length at the top of 64 bits",
         with_length("18446744073709551615"),
         module,
         false,
         {{"1", "m.swf"}}},
        {"Content-Length far above the body",
         with_length("2000000000"),
         module,
         false,
         {{"1", "m.swf"}}},
        {"two Content-Lengths that disagree",
         {testing::send(head("Content-Length: 3\r\nContent-Length: 7\r\n") + module)},
         module,
         false,
         {{"1", "m.swf"}}},
        {"chunked transfer encoding despite HTTP/1.0",
         {testing::send(head("Transfer-Encoding: chunked\r\n") + "16\r\n" + module +
                        "\r\n0\r\n\r\n")},
         module,
         false,
         {{"1", "m.swf"}}},
        {"broken chunked transfer encoding",
         {testing::send(head("Transfer-Encoding: chunked\r\n") + "zz\r\n" + module)},
         "",
         true,
         {}},
        {"a body of zero bytes only", {testing::send(head() + zeros)}, zeros, false, {}},
        {"a redirect loop",
         {testing::send(testing::http_response("302 Found", "Location: /loop\r\n", "moved"))},
         "",
         true,
         {}},
    };

    // respond queues scripts in order, and the last one queued keeps answering further
    // connections. The redirect loop relies on that, until the healthy check queues its own page.
    ScriptedServer server;
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        server.respond(c.script);
        FetchResult fetched;
        MemoryList list;
        // A stale row, so every case shows that the lookup replaces or clears the list rather than
        // appending to it. An empty expectation means the old row was removed.
        list.rows = {{"old", "row"}};
        FetchOptions options = kQuick;
        // Only the idle time-out changes per case; the other value of kQuick stays as it is.
        options.idle_timeout = c.idle_timeout;
        // `fetched` is filled by the watch hook with the fetch beneath the lookup.
        Lookup lookup = lookup_at(server, &fetched, options);

        const LookupReport report = lookup.run_lookup(FixedAccount("1"), list);

        // Length first, then content through EXPECT_TRUE, so a mismatch of megabyte or binary
        // bodies is not printed byte by byte.
        EXPECT_EQ(fetched.bytes.size(), c.bytes.size());
        EXPECT_TRUE(fetched.bytes == c.bytes);
        EXPECT_EQ(bool(report.failure), c.failed) << report.failure.reason;
        EXPECT_EQ(report.failure.reason.find('\n'), std::string::npos) << "one line";
        EXPECT_EQ(list.rows, c.rows);
        // The page text is the fetched bytes as text, so it is empty in every case whose fetch
        // handed back nothing.
        EXPECT_EQ(lookup.page_text(), bytes_to_text(c.bytes));

        // Run after every case, the stall included, so damage to the handle from one fault fails
        // here and not in the next case.
        expect_next_lookup_is_healthy(server);
    }
    // This thread made its handle once and reused it through every fault and every healthy check;
    // no fault forced a new one.
    EXPECT_EQ(client_handle_creations(), 1);
}

using testing::mib_text;
using testing::PeakMemory;
using testing::status_bytes;

TEST(LargeBodies, TwoHundredMegabytesArriveWholeWithinThreeTimesTheBodyInMemory) {
    constexpr std::size_t kBlocks = 200;
    // A 1 MiB block repeated 200 times. A dropped or duplicated byte anywhere shifts every later
    // offset and fails a block comparison below.
    const std::string block = testing::telltale_bytes(1 << 20);
    // 200 × 1,048,576 = 209,715,200 bytes, so the bound further down is 629,145,600 bytes.
    const std::size_t body_size = kBlocks * block.size();
    // The same body once with its length declared and once read until the server closes.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"with Content-Length", "Content-Length: " + std::to_string(body_size) + "\r\n"},
        {"without Content-Length", ""},
    };
    ScriptedServer server;
    for (const auto& [name, headers] : cases) {
        SCOPED_TRACE(name);
        server.respond({testing::send(head(headers)), testing::send_repeated(block, kBlocks)});
        // Optional because the peak reading may yield nothing; the memory bound is then skipped
        // and only the content is checked.
        std::optional<std::size_t> rise;
        {
            const PeakMemory peak;
            const FetchResult result = fetch(server.url(), kQuick);
            // Read before the checks, while the result still holds the whole body, so the checking
            // loop adds nothing to the measured peak.
            rise = peak.rise();

            EXPECT_FALSE(result.failure) << result.failure.reason;
            // ASSERT, so the block loop below never reads past a short body.
            ASSERT_EQ(result.bytes.size(), body_size);
            for (std::size_t i = 0; i < kBlocks; ++i) {
                // ASSERT stops at the first differing block instead of reporting up to 200 of
                // them.
                ASSERT_EQ(
                    std::memcmp(result.bytes.data() + i * block.size(), block.data(), block.size()),
                    0)
                    << "block " << i;
            }
        }
        if (rise) {
            std::cout << "[ figure   ] peak memory rise fetching 200 MiB " << name << ": "
                      << mib_text(*rise) << " ("
                      << static_cast<double>(*rise) / static_cast<double>(body_size)
                      << " x the body)\n";
#ifndef MORVANEL_UNDER_ASAN  // its shadow memory and quarantine count as resident
            // The rise may be up to the body itself plus twice its size for whatever the client
            // holds while reading.
            EXPECT_LE(*rise, 3 * body_size);
#endif
        }
        // Each healthy check queues its own page after the big script, so the next case starts
        // from a normal exchange.
        expect_next_lookup_is_healthy(server);
    }

    // A whole query takes the body over as its page text and cuts it without copies, so it stays
    // within the same bound as the fetch.
    server.respond({testing::send(head()), testing::send_repeated(block, kBlocks)});
    MemoryList list;
    Lookup lookup = lookup_at(server);
    const PeakMemory peak;
    // Measured over the whole query: fetch, page text and extraction.
    const LookupReport report = lookup.run_lookup(FixedAccount("1"), list);
    const std::optional<std::size_t> rise = peak.rise();
    EXPECT_FALSE(report.failure) << report.failure.reason;
    EXPECT_EQ(lookup.page_text().size(), body_size);
    // The telltale blocks give no rows, while the page text keeps all 209,715,200 bytes.
    EXPECT_TRUE(list.rows.empty());
    if (rise) {
        std::cout << "[ figure   ] peak memory rise of a whole query of 200 MiB: "
                  << mib_text(*rise) << " ("
                  << static_cast<double>(*rise) / static_cast<double>(body_size)
                  << " x the body)\n";
#ifndef MORVANEL_UNDER_ASAN
        EXPECT_LE(*rise, 3 * body_size);
#endif
    }
}

// What reading a page to its cap may hold beyond the cap: the client's buffers, the allocator's
// own, and the loopback server's copy of its script.
constexpr std::size_t kSlack = std::size_t{8} << 20;

// The three ways a body can go on without end.
std::vector<std::pair<const char*, testing::Script>> endless_bodies(const std::string& block) {
    // Chunk sizes are hexadecimal. A 1 MiB block gives "100000", so each chunk is "100000\r\n",
    // the block, then "\r\n".
    std::ostringstream chunk_size;
    chunk_size << std::hex << block.size();
    const std::string chunk = chunk_size.str() + "\r\n" + block + "\r\n";
    // 1,099,511,627,776 is 2^40 bytes, far above the 64 MiB cap used with these bodies.
    return {
        {"announced by a Content-Length far above the cap",
         {testing::send(head("Content-Length: 1099511627776\r\n")),
          testing::send_repeated(block, testing::kEndless)}},
        {"without Content-Length",
         {testing::send(head()), testing::send_repeated(block, testing::kEndless)}},
        {"in chunks",
         {testing::send(head("Transfer-Encoding: chunked\r\n")),
          testing::send_repeated(chunk, testing::kEndless)}},
    };
}

TEST(LargeBodies, AnEndlessPageStopsAtTheCapWithinTheCapInMemoryAndIsGivenBack) {
    // 64 MiB = 67,108,864 bytes.
    constexpr std::size_t kCap = std::size_t{64} << 20;
    const std::string block = testing::telltale_bytes(1 << 20);
    ScriptedServer server;
    // The HTTP client's libraries are loaded at its set-up, which is no part of a body's cost.
    ASSERT_TRUE(prepare_http_client());
    for (auto& [name, script] : endless_bodies(block)) {
        SCOPED_TRACE(name);
        server.respond(script);
        FetchOptions options = kQuick;
        options.max_bytes = kCap;
        std::optional<std::size_t> rise;
        // Taken outside the scope, so the comparison after it sees the process with and without
        // the read.
        const std::optional<std::size_t> resident_before = status_bytes("VmRSS");
        {
            const PeakMemory peak;
            const FetchResult result = fetch(server.url(), options);
            rise = peak.rise();

            // The fetch stops as too_large once the cap is passed, yet it still reports the 200
            // head it had already received.
            EXPECT_EQ(result.failure.kind, FailureKind::too_large) << result.failure.reason;
            EXPECT_TRUE(result.response_arrived);
            EXPECT_EQ(result.status, 200);
            EXPECT_TRUE(result.bytes.empty());
            // Empty alone would pass for a cleared string that still holds its 64 MiB capacity.
            // The capacity check shows the buffer itself was released.
            EXPECT_LT(result.bytes.capacity(), std::size_t{1} << 10) << "nothing kept of the body";
        }
        // By now the result is destroyed.
        const std::optional<std::size_t> resident_after = status_bytes("VmRSS");
        if (rise) {
            std::cout << "[ figure   ] peak memory rise reading an endless page " << name
                      << " to a cap of " << mib_text(kCap) << ": " << mib_text(*rise) << "\n";
#ifndef MORVANEL_UNDER_ASAN
            // 64 MiB + 8 MiB: the rise must stay under 72 MiB.
            EXPECT_LE(*rise, kCap + kSlack);
            if (resident_before && resident_after) {
                // Resident size must come back within 8 MiB of where it was before, so the body's
                // memory went back to the system.
                EXPECT_LT(*resident_after, *resident_before + kSlack) << "the page is given back";
            }
#endif
        }
        expect_next_lookup_is_healthy(server);
    }
}

TEST(LargeBodies, APageExactlyAtTheCapArrivesWholeAndOneByteMoreFails) {
    constexpr std::size_t kCap = 100'000;
    // kCap + 1 bytes. The first kCap bytes make a page that fits exactly; the whole string is one
    // byte over.
    const std::string body = testing::telltale_bytes(kCap + 1);
    ScriptedServer server;
    FetchOptions options = kQuick;
    options.max_bytes = kCap;

    server.respond({testing::send(head() + body.substr(0, kCap))});
    FetchResult result = fetch(server.url(), options);
    EXPECT_FALSE(result.failure) << result.failure.reason;
    EXPECT_TRUE(result.bytes == body.substr(0, kCap));

    server.respond({testing::send(head() + body)});
    result = fetch(server.url(), options);
    EXPECT_EQ(result.failure.kind, FailureKind::too_large) << result.failure.reason;
    // The reason names the cap in decimal: 100000 here.
    EXPECT_NE(result.failure.reason.find("100000"), std::string::npos) << result.failure.reason;
    // Bytes read up to the cap are dropped, not handed back.
    EXPECT_TRUE(result.bytes.empty());
}

TEST(LargeBodies, AQueryOfAnEndlessPageFailsAsTooLargeAtFiveHundredAndTwelveMiB) {
    // The program's own fetch and cap, through the whole query.
    static_assert(kMaxPageBytes == std::uint64_t{512} << 20);
    const std::string block = testing::module_block();  // 1,000 modules in 100,000 bytes
    ScriptedServer server;
    server.respond({testing::send(head()), testing::send_repeated(block, testing::kEndless)});
    // Built from the origin alone, so the query uses the program's own fetcher and its 512 MiB cap
    // rather than kQuick.
    Lookup lookup(server.origin());
    MemoryList list;
    list.rows = {{"old", "row"}};

    const PeakMemory peak;
    const LookupReport report = lookup.run_lookup(FixedAccount("1"), list);
    const std::optional<std::size_t> rise = peak.rise();

    EXPECT_EQ(report.failure.kind, FailureKind::too_large) << report.failure.reason;
    EXPECT_EQ(report.module_count, 0U);
    // The failed query clears the list, old row included, and keeps none of the modules read
    // before the cap.
    EXPECT_TRUE(list.rows.empty());
    EXPECT_TRUE(lookup.page_text().empty());
    if (rise) {
        std::cout << "[ figure   ] peak memory rise of a whole query of an endless page, cap "
                  << mib_text(kMaxPageBytes) << ": " << mib_text(*rise) << "\n";
#ifndef MORVANEL_UNDER_ASAN
        // 512 MiB + 8 MiB = 520 MiB at most.
        EXPECT_LE(*rise, kMaxPageBytes + kSlack);
#endif
    }
}

#ifndef MORVANEL_UNDER_ASAN  // the sanitizer's shadow memory needs far more address space
TEST(LargeBodies, RunningOutOfMemoryEndsTheFetchAndTheNextOneWorks) {
    // In a child process whose address space leaves room for far less than the body.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in the child; each step that goes wrong exits with its own code from 2 to 5, so the
    // code the parent sees tells which step it was.
    const auto out_of_memory_fetch = [] {
        const std::string block = testing::telltale_bytes(1 << 20);
        ScriptedServer server;
        // 1,024 blocks of 1 MiB make a 1 GiB body. "small" is queued for the second fetch.
        server.respond({testing::send(head()), testing::send_repeated(block, 1024)});
        server.respond(testing::page("small"));
        // The current virtual size plus 128 MiB leaves 128 MiB of room against a 1 GiB body, so an
        // allocation must fail partway through.
        const std::size_t room = status_bytes("VmSize").value_or(0) + (128 << 20);
        const rlimit limit{room, room};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) std::exit(2);

        const FetchResult result = fetch(server.url(), kQuick);
        // The head must have arrived, and the reason must mention memory.
        if (!result.response_arrived || result.failure.reason.find("memory") == std::string::npos)
            std::exit(3);
        if (!result.bytes.empty()) std::exit(5);  // given back, not kept
        std::cerr << "fetch ended with: " << result.failure.reason << "\n";
        // With default options and under the same limit, once the failed body is gone.
        if (fetch(server.url()).bytes != "small") std::exit(4);
        std::exit(0);
    };
    // Passes only on exit code 0 together with the line printed to stderr.
    EXPECT_EXIT(out_of_memory_fetch(), ::testing::ExitedWithCode(0), "fetch ended with: ");
}
#endif

TEST(LargePages, AMillionModulesInOneHundredMegabytesReachTheListInOrder) {
    constexpr int kModules = 1'000'000;
    const std::string block = testing::module_block();

    ScriptedServer server;
    // 1,000,000 / kModulesPerBlock blocks; with 1,000 modules a block that is 1,000 blocks,
    // 100,000,000 bytes.
    server.respond({testing::send(head()),
                    testing::send_repeated(block, kModules / testing::kModulesPerBlock)});
    MemoryList list;
    std::optional<std::size_t> rise;
    // Taken inside the scope, while the lookup still owns the page text.
    std::optional<std::size_t> resident_with_page;
    {
        Lookup lookup = lookup_at(server);
        const PeakMemory peak;
        const LookupReport report = lookup.run_lookup(FixedAccount("1"), list);
        rise = peak.rise();
        EXPECT_FALSE(report.failure) << report.failure.reason;
        EXPECT_EQ(report.module_count, static_cast<std::size_t>(kModules));
        // One line per module, kModuleLineSize × 1,000,000 bytes in all.
        EXPECT_EQ(lookup.page_text().size(), testing::kModuleLineSize * kModules);
        resident_with_page = status_bytes("VmRSS");
    }
    // The page text goes with the lookup, as it does when the program ends.
#ifndef MORVANEL_UNDER_ASAN  // its quarantine keeps freed memory resident, more or less by chance
    const std::optional<std::size_t> resident_without = status_bytes("VmRSS");
    if (resident_with_page && resident_without) {
        // Resident size must drop by at least 90% of the page text once the lookup is gone.
        // std::min keeps the difference at zero if the reading grew, so the unsigned subtraction
        // cannot wrap.
        EXPECT_GE(*resident_with_page - std::min(*resident_with_page, *resident_without),
                  testing::kModuleLineSize * kModules * 9 / 10);
    }
#endif
    // ASSERT before indexing, so a short list cannot be read out of range.
    ASSERT_EQ(list.rows.size(), static_cast<std::size_t>(kModules));
    for (int i = 0; i < kModules; ++i) {
        // Row i holds its 1-based position and the i-th module's address, which checks order as
        // well as content.
        const Row expected{std::to_string(i + 1), testing::module_address(i)};
        ASSERT_EQ(list.rows[i], expected) << "row " << i;
    }
    if (rise) {
        std::cout
            << "[ figure   ] peak memory rise of the whole lookup of 100 MB and 1,000,000 rows: "
            << mib_text(*rise) << "\n";
    }
    expect_next_lookup_is_healthy(server);
}

// The query value the server received, decoded; fails the test if the request line is not the
// one well-formed line to the service's path with the three expected parameters.
std::string received_account(const std::string& request) {
    const std::size_t line_end = request.find("\r\n");
    EXPECT_NE(line_end, std::string::npos);
    const std::string line = request.substr(0, line_end);
    // The request line must be followed directly by the Host header, so a line break carried in
    // the account cannot have started an extra line.
    EXPECT_TRUE(request.substr(line_end + 2).starts_with("Host: ")) << "the next line is a header";

    const std::string prefix = "GET " + std::string(kRequestPath);
    const std::string suffix = " HTTP/1.0";
    EXPECT_TRUE(line.starts_with(prefix) && line.ends_with(suffix)) << line;
    // Returns empty after the failure, so the substr below never gets a length that underflows.
    if (!line.starts_with(prefix) || !line.ends_with(suffix)) return {};
    const std::string value =
        line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());

    // Only unreserved bytes and %XX stand in the value: nothing that could end it early.
    std::string decoded;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // %XX needs two hex digits, and i + 2 < size keeps both inside the value. The account
        // "%41%2" must arrive as "%2541%252" and decodes here back to "%41%2".
        if (c == '%' && i + 2 < value.size() &&
            std::isxdigit(static_cast<unsigned char>(value[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(value[i + 2]))) {
            decoded += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
            // Skips the two digits just decoded.
            i += 2;
        } else if (std::isalnum(static_cast<unsigned char>(c)) ||
                   std::strchr("-._~", c) != nullptr) {
            decoded += c;
        } else {
            // The test fails, but decoding goes on, so every bad byte is reported.
            ADD_FAILURE() << "byte " << static_cast<int>(static_cast<unsigned char>(c))
                          << " in the value";
        }
    }
    return decoded;
}

TEST(HostileAccounts, EachTravelsAsOneQueryValueOrIsNotSentAtAll) {
    // The request line's path with query has room for 2,048 bytes; the fixed part takes the rest.
    const std::size_t room = kMaxPathAndQueryLength - kRequestPath.size();
    std::string every_byte;
    // All 256 byte values, 0 first, so the zero byte and the high bytes are all encoded and sent.
    for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
    std::string mixed;
    while (mixed.size() < 10'000) mixed += "1 &#%\r\n\xD6\xD0";
    mixed.resize(10'000);

    const std::vector<std::tuple<const char*, std::string, bool>> cases = {
        {"spaces", " 12 34 ", true},
        {"ampersand and equals", "1&uin=2&type=x", true},
        {"hash", "1#2", true},
        {"percent", "%41%2", true},
        {"CR and LF", "1\r\nHost: evil\r\n\r\nGET /x HTTP/1.0", true},
        {"Chinese text", "\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4", true},
        {"every byte value", every_byte, true},
        {"the longest account with room", std::string(room, '9'), true},
        {"one byte longer", std::string(room + 1, '9'), false},
        {"10,000 characters", std::string(10'000, '9'), false},
        {"10,000 characters of everything", mixed, false},
    };
    ScriptedServer server;
    server.respond(testing::page("<embed swfsrc=\"m.swf\" width=1>"));
    for (const auto& [name, account, sent] : cases) {
        SCOPED_TRACE(name);
        // Counting the requests before and after shows whether this lookup sent one at all.
        const std::size_t before = server.requests().size();
        MemoryList list;
        // The single page queued above answers every lookup, since the last script keeps
        // answering.
        const LookupReport report = lookup_at(server).run_lookup(FixedAccount(account), list);

        if (sent) {
            ASSERT_EQ(server.requests().size(), before + 1);
            // The decoded value must equal the account byte for byte, so no part of it was lost,
            // split off or added to.
            EXPECT_TRUE(received_account(server.requests().back()) == account);
            EXPECT_FALSE(report.failure) << report.failure.reason;
            EXPECT_EQ(list.rows, (Rows{{"1", "m.swf"}}));
        } else {
            // An account too long for the request line is refused before any connection, and the
            // list is left empty.
            EXPECT_EQ(server.requests().size(), before) << "nothing is sent";
            EXPECT_TRUE(report.failure);
            EXPECT_TRUE(list.rows.empty());
        }
    }
}

}  // namespace
}  // namespace morvanel
