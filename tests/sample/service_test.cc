// The sample service, run as its real binary: its pages read through the program's own fetch and
// extraction, the modules they name, its answers to bad requests, and its life as a process.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "lookup/module_extraction.h"
#include "lookup/request_address.h"
#include "net/page_fetch.h"
#include "tests/sample/child_process.h"
#include "tests/sample/raw_http.h"
#include "tests/sample/swf_header.h"
#include "tests/support/scripted_server.h"

namespace {

using morvanel::testing::ChildProcess;
using morvanel::testing::raw_exchange;
using morvanel::testing::RawResponse;

// The module with the Chinese file name 星空.swf: as the page holds it (code page 936), and as a
// web view asks for it once it has decoded the page (UTF-8, percent-encoded).
constexpr std::string_view kChinesePathInPage = "/swf/\xD0\xC7\xBF\xD5.swf";
// requested_path swaps the in-page spelling for this one; ServesEveryModuleItsPagesName checks
// that both spellings return the same body.
constexpr std::string_view kChinesePathRequested = "/swf/%E6%98%9F%E7%A9%BA.swf";

// A stage of 270 by 184 pixels at 20 twips to the pixel; served modules must have a stage that is
// a whole multiple of it, with the same factor on both sides, so 10800 by 7360 (factor 2) passes.
constexpr int kStageWidth = 270 * 20;  // twips
constexpr int kStageHeight = 184 * 20;

// The path is sent exactly as given, with no encoding, so each test controls the bytes of the
// request line.
std::string get(std::string_view path) {
    return "GET " + std::string(path) + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
}

// The path a web view requests for `address` of the page.
std::string requested_path(std::string_view origin, std::string_view address) {
    // Assumes `address` begins with `origin`, as AccountPagesExtractToTheirModules checks; substr
    // throws out_of_range if `address` is shorter than `origin`.
    const std::string_view path = address.substr(origin.size());
    // Only the Chinese module is rewritten; every other path is requested exactly as the page
    // holds it.
    return path == kChinesePathInPage ? std::string(kChinesePathRequested) : std::string(path);
}

// All the tests in this fixture share one service process and its origin through static members,
// so one test's requests can affect the others.
class SampleServiceTest : public ::testing::Test {
protected:
    // The origin comes from the first line of the process's output and the port is taken from it,
    // so the port is only valid once that line has been read.
    static void SetUpTestSuite() {
        service_ = std::make_unique<ChildProcess>(MORVANEL_SAMPLE_SERVICE);
        origin_ = service_->first_line();
        port_ = morvanel::testing::origin_port(origin_);
    }
    static void TearDownTestSuite() { service_.reset(); }

    // An ASSERT in SetUp keeps the test body from running, so a bad start fails each test here
    // instead of sending requests to a meaningless port.
    void SetUp() override {
        ASSERT_TRUE(std::regex_match(origin_, std::regex(R"(http://127\.0\.0\.1:\d+)"))) << origin_;
    }

    // The module addresses of `account`'s page, fetched and read as the program does.
    static std::vector<std::string> modules_of(std::string_view account) {
        // Uses the program's own address building, fetch and text conversion, so these tests see
        // the pages the way the program reads them.
        const morvanel::FetchResult page =
            morvanel::fetch(morvanel::request_address(origin_, account));
        // EXPECT rather than ASSERT, because ASSERT cannot return from a function that returns a
        // value; extraction still runs on whatever came back.
        EXPECT_EQ(page.status, 200) << page.failure.reason;
        const std::string text = morvanel::bytes_to_text(page.bytes);
        const std::vector<std::string_view> addresses = morvanel::extract_module_addresses(text);
        // The views point into `text`, which is destroyed on return, so they are copied into owned
        // strings.
        return {addresses.begin(), addresses.end()};
    }

    // Whether the service still answers an ordinary request.
    static bool still_serves() {
        // Account 10001 has a page with four modules; a status of 200 for it means the service is
        // still serving.
        return raw_exchange(port_, get(std::string(morvanel::kRequestPath) + "10001")).status ==
               200;
    }

    static std::unique_ptr<ChildProcess> service_;
    static std::string origin_;
    static std::uint16_t port_;
};

std::unique_ptr<ChildProcess> SampleServiceTest::service_;
std::string SampleServiceTest::origin_;
// Stays 0 until SetUpTestSuite reads the origin.
std::uint16_t SampleServiceTest::port_ = 0;

TEST_F(SampleServiceTest, AccountPagesExtractToTheirModules) {
    struct Case {
        std::string_view account;
        std::size_t modules;  // addresses ending in .swf
        std::size_t pages;    // addresses of ordinary pages
        bool chinese_name;    // whether 星空.swf is among them
    };
    // An empty account and "10001 " with a trailing space give nothing, while "10001" gives four
    // modules, so the account is matched exactly as sent.
    const Case cases[] = {
        {"10001", 4, 0, true},   {"10002", 1, 1, false}, {"10003", 0, 0, false},
        {"10004", 1, 0, false},  {"10005", 0, 0, false}, {"", 0, 0, false},
        {"10001 ", 0, 0, false},
    };
    for (const Case& c : cases) {
        // The quotes make a trailing space in the account visible in a failure.
        SCOPED_TRACE("account '" + std::string(c.account) + "'");
        const std::vector<std::string> addresses = modules_of(c.account);
        std::size_t modules = 0;
        std::size_t pages = 0;
        for (const std::string& address : addresses) {
            // Every extracted address must be absolute and point under the service's own origin.
            EXPECT_TRUE(address.starts_with(origin_ + "/")) << address;
            if (address.ends_with(".swf")) {
                ++modules;
            } else {
                // Anything that does not end in .swf counts as a page and must be an .html page.
                ++pages;
                EXPECT_TRUE(address.ends_with(".html")) << address;
            }
        }
        EXPECT_EQ(modules, c.modules);
        EXPECT_EQ(pages, c.pages);
        // Compares with the page's own bytes after the origin, so extraction must keep those bytes
        // instead of re-encoding them.
        const bool chinese_name =
            std::find(addresses.begin(), addresses.end(),
                      origin_ + std::string(kChinesePathInPage)) != addresses.end();
        EXPECT_EQ(chinese_name, c.chinese_name);
    }
}

TEST_F(SampleServiceTest, ServesEveryModuleItsPagesName) {
    // Only these three accounts have modules: 4 + 1 + 1 gives six .swf addresses, plus one page
    // from 10002 that the loop skips.
    std::vector<std::string> addresses = modules_of("10001");
    std::ranges::copy(modules_of("10002"), std::back_inserter(addresses));
    std::ranges::copy(modules_of("10004"), std::back_inserter(addresses));
    // Collected across all modules; the check after the loop needs both the compressed and the
    // uncompressed kind to appear.
    std::set<std::string> signatures;
    for (const std::string& address : addresses) {
        if (!address.ends_with(".swf")) continue;
        SCOPED_TRACE(address);
        const RawResponse response = raw_exchange(port_, get(requested_path(origin_, address)));
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.header("Content-Type"), "application/x-shockwave-flash");
        const auto header = morvanel::testing::read_swf_header(response.body);
        // Shows the first 16 bytes of the body, which is enough to see the signature and length of
        // whatever came back instead.
        ASSERT_TRUE(header.has_value()) << response.body.substr(0, 16);
        signatures.insert(header->signature);
        // For CWS files the reader inflates one byte more than announced, so an inflated body
        // longer than the header says fails here.
        EXPECT_EQ(header->length, header->declared_length);
        EXPECT_EQ(header->stage_width % kStageWidth, 0);
        EXPECT_EQ(header->stage_height % kStageHeight, 0);
        // The same factor on both sides keeps the stage's aspect ratio, so 5400 by 7360 fails even
        // though each side is a whole multiple.
        EXPECT_EQ(header->stage_width / kStageWidth, header->stage_height / kStageHeight);
        EXPECT_GT(header->stage_width, 0);
        EXPECT_GT(header->frame_count, 1);
    }
    EXPECT_EQ(signatures, (std::set<std::string>{"CWS", "FWS"}));

    // The page's own spelling of the Chinese name, sent as it stands, finds the module too; and
    // HEAD gives the length without the bytes.
    const RawResponse as_in_page = raw_exchange(port_, get(kChinesePathInPage));
    // Both spellings of the path have to lead to the same module bytes.
    const RawResponse as_requested = raw_exchange(port_, get(kChinesePathRequested));
    EXPECT_EQ(as_in_page.status, 200);
    EXPECT_EQ(as_in_page.body, as_requested.body);
    // raw_exchange stops reading after a HEAD answer regardless of its Content-Length, so an empty
    // body shows the service sent none.
    const RawResponse head =
        raw_exchange(port_, "HEAD " + std::string(kChinesePathRequested) + " HTTP/1.0\r\n\r\n");
    EXPECT_EQ(head.status, 200);
    // HEAD must announce the same length as the GET body.
    EXPECT_EQ(head.header("Content-Length"), std::to_string(as_requested.body.size()));
    EXPECT_EQ(head.body, "");
}

TEST_F(SampleServiceTest, OrdinaryPageIsHtml) {
    // Account 10002 is the one whose page links to an ordinary page as well as to a module.
    const std::vector<std::string> addresses = modules_of("10002");
    const auto page = std::find_if(addresses.begin(), addresses.end(),
                                   [](const std::string& a) { return !a.ends_with(".swf"); });
    ASSERT_NE(page, addresses.end());
    const RawResponse response = raw_exchange(port_, get(requested_path(origin_, *page)));
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.header("Content-Type").starts_with("text/html")) << response.head;
    EXPECT_NE(response.body.find("<html"), std::string::npos);
}

// The generator writes the very modules the service serves, under the names the pages give.
TEST_F(SampleServiceTest, GeneratorWritesTheModulesItServes) {
    // mkdtemp overwrites the XXXXXX in place, so the template has to be a writable array rather
    // than a literal.
    char folder_template[] = "/tmp/morvanel-sample-modules-XXXXXX";
    ASSERT_NE(::mkdtemp(folder_template), nullptr);
    const std::filesystem::path folder(folder_template);
    const std::filesystem::path output = folder / "out";
    {
        // The inner scope makes the generator finish, and its ChildProcess get destroyed, before
        // its output folder is read.
        ChildProcess generator(MORVANEL_SAMPLE_MODULES, {output.string()});
        const std::optional<int> status = generator.wait_for_exit();
        // The status is a raw wait status, decoded with WIFEXITED and WEXITSTATUS; exiting through
        // a signal fails here as well.
        ASSERT_TRUE(status.has_value() && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    }
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(output)) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        std::ifstream in(entry.path(), std::ios::binary);
        // Reads the whole file byte for byte, with no newline translation.
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        const RawResponse served =
            raw_exchange(port_, get("/swf/" + morvanel::percent_encode(name)));
        EXPECT_EQ(served.status, 200);
        EXPECT_EQ(served.body, bytes);
        ++files;
    }
    std::size_t named = 0;
    for (const std::string account : {"10001", "10002", "10004"}) {
        // The bool adds 1 for each .swf address; with the check above, the generator writes
        // exactly as many files as the pages name.
        for (const std::string& address : modules_of(account)) named += address.ends_with(".swf");
    }
    EXPECT_EQ(files, named);
    std::filesystem::remove_all(folder);
}

TEST_F(SampleServiceTest, BadRequestsGetErrorsAndLeaveItServing) {
    const std::string long_text(100'000, '7');
    std::string short_lines;
    // Each line is 9 + 90 + 2 = 101 bytes, so the loop stops after 991 lines, about 100 KB; no
    // single line is long, only the head as a whole.
    while (short_lines.size() < 100'000)
        short_lines += "X-Short: " + long_text.substr(0, 90) + "\r\n";
    std::string every_byte;
    // Covers every byte value, including NUL and the CR and LF that end a line, all in one
    // request.
    for (int byte = 0; byte < 256; ++byte) every_byte += static_cast<char>(byte);
    struct Case {
        std::string name;
        std::string request;
        int status;  // 0: no answer is due, the client is gone
    };
    // The 9 KB request line expects 414, so the service's request-line limit is below 9000 bytes;
    // a 100 KB header line gets 400, not 414.
    const Case cases[] = {
        {"unknown path", get("/index.html"), 404},
        {"unknown module", get("/swf/missing.swf"), 404},
        {"module folder itself", get("/swf/"), 404},
        {"a way out of the served set", get("/swf/../../../../etc/passwd"), 404},
        {"the same, percent-encoded", get("/swf/%2e%2e/%2e%2e/%2e%2e/etc/passwd"), 404},
        {"POST with a body",
         "POST " + std::string(morvanel::kRequestPath) +
             "10001 HTTP/1.0\r\nContent-Length: "
             "3\r\n\r\nabc",
         405},
        {"DELETE", "DELETE /swf/pinwheel.swf HTTP/1.0\r\n\r\n", 405},
        {"request line of 100 KB", get("/" + long_text), 414},
        {"account of 100 KB", get(std::string(morvanel::kRequestPath) + long_text), 414},
        {"request line of 9 KB", get("/" + long_text.substr(0, 9000)), 414},
        {"header line of 100 KB", "GET / HTTP/1.0\r\nX-Long: " + long_text + "\r\n\r\n", 400},
        {"head of 100 KB in short header lines", "GET / HTTP/1.0\r\n" + short_lines + "\r\n", 400},
        {"head ended by bare line feeds", "GET /swf/pinwheel.swf HTTP/1.0\n\n", 400},
        {"no HTTP at all", "HELLO\r\n\r\n", 400},
        {"every byte value", every_byte + "\r\n\r\n", 400},
        {"cut off in the request line", "GET /swf/pinwheel.swf HT", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RawResponse response =
            raw_exchange(port_, c.request, std::chrono::milliseconds(c.status == 0 ? 200 : 20'000));
        if (c.status != 0) {
            EXPECT_EQ(response.status, c.status) << response.head;
        }
        if (c.status == 405) {
            // Each 405 must also name the methods that are allowed.
            EXPECT_EQ(response.header("Allow"), "GET, HEAD");
        }
        // Checked after every case, so no bad request may stop the service or leave it unable to
        // answer.
        EXPECT_TRUE(still_serves());
    }
}

// A Range header, valid or not, changes nothing: the whole module comes back, once.
TEST_F(SampleServiceTest, RangeHeadersAreIgnored) {
    // The reference body: the whole module, fetched with no Range header.
    const RawResponse whole = raw_exchange(port_, get(kChinesePathRequested));
    ASSERT_EQ(whole.status, 200);
    std::string many_ranges = "bytes=0-";
    // One "0-" followed by 2,599 more ",0-" gives 2,600 ranges in a value of 8 + 2599 × 3 = 7805
    // bytes.
    for (int range = 1; range < 2'600; ++range) many_ranges += ",0-";
    struct Case {
        std::string name;
        std::string header;
    };
    const Case cases[] = {
        {"one byte", "Range: bytes=0-0"},
        {"the last bytes", "Range: bytes=-100"},
        {"2,600 whole ranges", "Range: " + many_ranges},
        {"past the end", "Range: bytes=99999999-"},
        {"reversed", "Range: bytes=5-2"},
        {"not a range", "Range: pages=1-2"},
        {"name in lower case", "range: bytes=0-0"},
        {"two headers", "Range: bytes=0-0\r\nRANGE: bytes=1-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // HTTP/1.1 with a Host header, the version in which Range requests are defined.
        const std::string request = "GET " + std::string(kChinesePathRequested) +
                                    " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + c.header + "\r\n\r\n";
        const RawResponse response = raw_exchange(port_, request);
        EXPECT_EQ(response.status, 200) << response.head;
        EXPECT_EQ(response.header("Content-Range"), "");
        EXPECT_EQ(response.header("Content-Length"), std::to_string(whole.body.size()));
        // EXPECT_TRUE on == prints only the body's size on a mismatch, instead of dumping the
        // binary bodies.
        EXPECT_TRUE(response.body == whole.body) << response.body.size() << " bytes";
    }
}

// A port where nothing listens now.
std::uint16_t free_port() {
    return morvanel::testing::closed_port();
}

TEST(SampleServiceProcess, ListensOnTheGivenPortOfLoopbackOnly) {
    const std::uint16_t port = free_port();
    ChildProcess service(MORVANEL_SAMPLE_SERVICE, {"--port", std::to_string(port)});
    EXPECT_EQ(service.first_line(), "http://127.0.0.1:" + std::to_string(port));
    // Account 10003 has no modules, but its page still answers with 200.
    EXPECT_EQ(raw_exchange(port, get(std::string(morvanel::kRequestPath) + "10003")).status, 200);
    // Another address of the loopback network reaches a socket bound to all addresses, not one
    // bound to 127.0.0.1.
    EXPECT_FALSE(morvanel::testing::accepts_connections("127.0.0.2", port));
}

TEST(SampleServiceProcess, StopSignalsEndItWithZero) {
    // Each signal gets a fresh service, because the first one ends the process.
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        ChildProcess service(MORVANEL_SAMPLE_SERVICE);
        const std::uint16_t port = morvanel::testing::origin_port(service.first_line());
        ASSERT_NE(port, 0);
        EXPECT_EQ(raw_exchange(port, get("/swf/pinwheel.swf")).status, 200);
        // Clients still sending their heads do not hold the stop up.
        morvanel::testing::LoopbackConnection silent(port);
        morvanel::testing::LoopbackConnection half_head(port);
        // A request line with no blank line after it, so the head never ends.
        ASSERT_TRUE(half_head.send("GET /swf/pinwheel.swf HTTP/1.1\r\n"));
        service.send_signal(signal);
        const std::optional<int> status = service.wait_for_exit();
        // An empty status means the process did not exit in time, which the message reports as
        // "still running".
        ASSERT_TRUE(status.has_value()) << "still running";
        EXPECT_TRUE(WIFEXITED(*status)) << "status " << *status;
        EXPECT_EQ(WEXITSTATUS(*status), 0);
    }
}

TEST(SampleServiceProcess, RefusesArgumentsAndPortsItCannotUse) {
    // This service keeps its port busy, so the "--port" case below that uses `taken` has to fail
    // with exit code 1.
    ChildProcess first(MORVANEL_SAMPLE_SERVICE);
    const std::string taken = std::to_string(morvanel::testing::origin_port(first.first_line()));
    struct Case {
        std::vector<std::string> arguments;
        int exit_code;
    };
    // Bad arguments exit with 2: a non-number, 65536 (one past the largest port), -1, a flag with
    // no value, an unknown flag, a head timeout of 0 or with a unit. Only the busy port gets 1.
    const Case cases[] = {
        {{"--port", "abc"}, 2},       {{"--port", "65536"}, 2},
        {{"--port", "-1"}, 2},        {{"--port"}, 2},
        {{"--verbose"}, 2},           {{"--port", taken}, 1},
        {{"--head-timeout", "0"}, 2}, {{"--head-timeout", "5s"}, 2},
        {{"--head-timeout"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        ChildProcess service(MORVANEL_SAMPLE_SERVICE, c.arguments);
        // A service that refuses to start prints no origin line.
        EXPECT_EQ(service.first_line(), "");
        const std::optional<int> status = service.wait_for_exit();
        ASSERT_TRUE(status.has_value()) << "still running";
        EXPECT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), c.exit_code);
    }
}

TEST(SampleServiceProcess, ServesOnWhenItsOutputHasNoReader) {
    const std::uint16_t port = free_port();
    ChildProcess service(MORVANEL_SAMPLE_SERVICE, {"--port", std::to_string(port)},
                         ChildProcess::Output::closed_reader);
    RawResponse response;
    // Polls instead: up to 200 tries, 50 ms apart, about ten seconds in all, stopping at the first
    // answer.
    for (int attempt = 0; attempt < 200 && response.status == 0; ++attempt) {
        response = raw_exchange(port, get("/swf/equalizer.swf"));
        if (response.status == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(response.status, 200);
    // A zero wait checks that the service has not exited without blocking the test.
    EXPECT_FALSE(service.wait_for_exit(std::chrono::milliseconds(0)).has_value());
}

}  // namespace
