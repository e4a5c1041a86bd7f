/*
 * Tests download(), which saves what a URL serves into a target file, and first_free_path, which
 * picks a name not yet taken in a folder. Each test gets a fresh temporary folder and a
 * ScriptedServer whose queued scripts answer its connections in turn, so the sorted names in the
 * folder after a call show whether a file, and only that file, was left. Saved cases check the
 * bytes, the last progress report and the exact request sent; failure cases check the kind, the
 * status and a one-line reason, and that a file already there stays as it was. Other tests cover
 * cancelling from the progress callback, keep and replace modes, disk errors, a page fetch during
 * a download, memory while streaming and the removal of old part files.
 */
#include "net/download.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>
#include <vector>

#include "net/page_fetch.h"
#include "tests/support/gate.h"
#include "tests/support/peak_memory.h"
#include "tests/support/scripted_server.h"
#include "tests/support/telltale_bytes.h"

namespace morvanel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScriptedServer;
using Names = std::vector<std::string>;

// A "200 OK" head with the given header lines and an empty body argument, so a case appends its
// own body bytes, or none, to the same send.
std::string head(std::string_view headers = "") {
    return testing::http_response("200 OK", headers, "");
}

// Ends in CRLF so that it joins other header lines: 1001 gives "Content-Length: 1001\r\n".
std::string length_header(std::size_t length) {
    return "Content-Length: " + std::to_string(length) + "\r\n";
}

// Every byte value, zero included, over and over.
std::string every_byte(std::size_t size) {
    std::string bytes(size, '\0');
    // Byte i is i % 256, so 300'000 bytes run through 0 to 255 more than a thousand times; the
    // zero bytes catch any step that would stop at one, as bytes_to_text does.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 256);
    return bytes;
}

std::string contents_of(const fs::path& path) {
    // Read in binary so no byte is translated; a file that cannot be opened gives an empty string,
    // since both iterators then stand at the end.
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, std::string_view bytes) {
    // The temporary stream closes at the end of the statement, so the file is whole before the
    // next line reads it or changes its times; an existing file is truncated.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Quick enough for a test run, patient enough for a loaded machine.
DownloadOptions quick_options() {
    DownloadOptions options;
    options.connect_timeout = 5s;
    // A stalled body ends on this idle limit; the cases that test silence lower it further.
    options.idle_timeout = 2s;
    return options;
}

// Each test downloads into a fresh, empty folder of its own, so that a file left behind under
// any name shows.
class Download : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the X's in place and creates the folder with the owner's permissions
        // only; when it fails, the ASSERT stops the test before it runs.
        std::string pattern = ::testing::TempDir() + "download-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        // Owner permissions come back first, because one test takes write permission from the
        // folder and remove_all could not empty it otherwise; errors go to a code so that tearing
        // down never throws.
        std::error_code ignored;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(folder, ignored);
    }

    // The names in the folder, sorted.
    Names names() const {
        Names found;
        // The iterator lists hidden names too, never "." or "..", so part files whose names start
        // with a dot show up.
        for (const auto& entry : fs::directory_iterator(folder)) {
            found.push_back(entry.path().filename().string());
        }
        // Sorted so that a comparison does not depend on the order in which the system lists
        // entries.
        std::sort(found.begin(), found.end());
        return found;
    }

    fs::path folder;
    // Built anew for each test, so scripts queued by one test never answer another's connections.
    ScriptedServer server;
};

// One download that must succeed: the scripts answer the request and each redirect in turn, total
// is what the last progress report must give (nullopt where no Content-Length tells it), and
// max_bytes is the cap.
struct SavedCase {
    const char* name;
    std::vector<testing::Script> answers;  // to the request and the redirects that follow
    std::string body;
    std::optional<std::uint64_t> total;
    std::uint64_t max_bytes;
};

TEST_F(Download, SavesExactlyTheServedBytesAfterTheRequestOfTheProgram) {
    const std::string bytes = every_byte(300'000);
    // The redirect's own body, "moved" with Content-Length 5, must not reach the file: only the
    // second answer's 1000 bytes do.
    const std::string redirect =
        testing::http_response("302 Found", "Location: /m.swf\r\nContent-Length: 5\r\n", "moved");
    // 1 MiB, above every body here, so only the two cases set at the cap test the limit, and they
    // show that a body exactly at the cap is accepted.
    constexpr std::uint64_t kRoomy = 1 << 20;
    const std::vector<SavedCase> cases = {
        {"with Content-Length",
         {{testing::send(head(length_header(bytes.size())) + bytes)}},
         bytes,
         bytes.size(),
         kRoomy},
        {"without Content-Length", {{testing::send(head() + bytes)}}, bytes, std::nullopt, kRoomy},
        {"without Content-Length, exactly at the cap",
         {{testing::send(head() + bytes)}},
         bytes,
         std::nullopt,
         bytes.size()},
        {"Content-Length exactly at the cap",
         {{testing::send(head(length_header(bytes.size())) + bytes)}},
         bytes,
         bytes.size(),
         bytes.size()},
        {"after a redirect whose own body had a length",
         {{testing::send(redirect)}, {testing::send(head() + bytes.substr(0, 1000))}},
         bytes.substr(0, 1000),
         std::nullopt,
         kRoomy},
        {"an empty body", {{testing::send(head(length_header(0)))}}, "", 0, kRoomy},
    };
    const fs::path target = folder / "m.swf";
    for (const SavedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case saves to the same name, so the file of the case before goes first; removing a
        // missing file just returns false.
        fs::remove(target);
        // Requests of earlier cases stay in the server's list, so only those from here on are
        // checked.
        const std::size_t requests_before = server.requests().size();
        // One script per connection, all queued before the download starts.
        for (const testing::Script& answer : c.answers) server.respond(answer);
        DownloadOptions options = quick_options();
        options.max_bytes = c.max_bytes;
        std::optional<DownloadProgress> last;
        // Keeps only the latest report; returning true lets the download go on.
        options.on_progress = [&last](const DownloadProgress& progress) {
            last = progress;
            return true;
        };

        const DownloadResult result = download(server.url("/m.swf"), target, options);

        // A failure of kind none converts to false; otherwise its reason is printed.
        EXPECT_FALSE(result.failure) << result.failure.reason;
        EXPECT_EQ(result.status, 200);
        EXPECT_EQ(result.reason_phrase, "OK");
        EXPECT_EQ(result.received, c.body.size());
        EXPECT_EQ(names(), Names{"m.swf"});
        // Compared with == rather than EXPECT_EQ so that a mismatch does not print up to 300'000
        // bytes.
        EXPECT_TRUE(contents_of(target) == c.body);
        // At least one report must come, even for the empty body.
        ASSERT_TRUE(last.has_value());
        EXPECT_EQ(last->received, c.body.size());
        EXPECT_EQ(last->total, c.total);
        const std::vector<std::string> requests = server.requests();
        // Each request, the one after a redirect included, must be exactly this HTTP/1.0 GET, with
        // no header beyond Host, User-Agent and Accept.
        for (std::size_t i = requests_before; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i],
                      "GET /m.swf HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                          "\r\nUser-Agent: " + std::string(kUserAgent) + "\r\nAccept: */*\r\n\r\n");
        }
    }
}

// status is 0 where no head came. reason is searched for as a substring; find of an empty string
// gives 0, so "" accepts any reason and leaves it to the checks for a non-empty single line.
struct FailureCase {
    const char* name;
    std::string url;
    testing::Script script;
    FailureKind failure;
    long status;
    std::string reason;  // a part of the one-line reason
};

TEST_F(Download, EachFailureSaysWhyAndLeavesTheFolderAsItWas) {
    // The cap; body holds 3000 bytes, three times as many.
    constexpr std::uint64_t kMaxBytes = 1000;
    const std::string body = every_byte(3000);
    const std::string url = server.url("/m.swf");
    // A 302 with only a Location header and an empty body.
    const auto redirect_to = [](std::string_view location) {
        return testing::Script{testing::send(testing::http_response(
            "302 Found", "Location: " + std::string(location) + "\r\n", ""))};
    };
    // Error statuses whose bodies pass the cap still fail as http_status, not too_large. The two
    // too_large reasons must name 1001, the Content-Length given, and 1000, the cap. The last
    // three cases never reach the server: a closed port, an ftp address and a 257-byte host name.
    const std::vector<FailureCase> cases = {
        {"404",
         url,
         {testing::send(testing::http_response("404 Not Found", "", "<html>not here</html>"))},
         FailureKind::http_status,
         404,
         "HTTP 404 Not Found"},
        {"500 with a body longer than the cap",
         url,
         {testing::send(testing::http_response("500 Internal Server Error", "", body))},
         FailureKind::http_status,
         500,
         "HTTP 500 Internal Server Error"},
        {"a redirect that leads nowhere, with a body longer than the cap",
         url,
         {testing::send(testing::http_response("302 Found", "", body))},
         FailureKind::http_status,
         302,
         "HTTP 302 Found"},
        // The stall shows that it fails at once: waiting for the body would end in a time-out.
        {"a Content-Length above the cap",
         url,
         {testing::send(head(length_header(kMaxBytes + 1))), testing::stall()},
         FailureKind::too_large,
         200,
         "1001"},
        {"a body without Content-Length growing past the cap",
         url,
         {testing::send(head() + body)},
         FailureKind::too_large,
         200,
         "1000"},
        {"a body cut short of its Content-Length",
         url,
         {testing::send(head(length_header(900)) + body.substr(0, 500))},
         FailureKind::broken_response,
         200,
         ""},
        {"a reset in mid-body",
         url,
         {testing::send(head() + body.substr(0, 500)), testing::reset()},
         FailureKind::broken_response,
         200,
         ""},
        {"silence in mid-body",
         url,
         {testing::send(head() + body.substr(0, 500)), testing::stall()},
         FailureKind::timed_out,
         200,
         "no data"},
        {"a close in the middle of the head",
         url,
         {testing::send("HTTP/1.0 200 OK\r\nContent-Le")},
         FailureKind::broken_response,
         200,
         ""},
        {"a redirect to file:", url, redirect_to("file:///etc/passwd"), FailureKind::bad_address,
         302, ""},
        {"a redirect to ftp:", url, redirect_to("ftp://127.0.0.1/m.swf"), FailureKind::bad_address,
         302, ""},
        {"a refused connection",
         "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/m.swf",
         {},
         FailureKind::cannot_connect,
         0,
         ""},
        {"an ftp address", "ftp://127.0.0.1/m.swf", {}, FailureKind::bad_address, 0, "ftp"},
        {"a host name over its room",
         "http://" + std::string(257, 'h') + "/m.swf",
         {},
         FailureKind::address_too_long,
         0,
         ""},
    };
    const fs::path target = folder / "m.swf";
    for (const FailureCase& c : cases) {
        // Once into an empty folder, once over a file the user agreed to replace.
        for (const bool file_before : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (file_before ? ", replacing a file" : ""));
            // Removed again at the end of this pass.
            if (file_before) write_file(target, "the old module");
            // Cases that never reach the server get no script, since a queued script left unused
            // would answer the next case's connection instead.
            if (!c.script.empty()) server.respond(c.script);  // only where the server is asked
            DownloadOptions options = quick_options();
            // Half a second of silence ends the mid-body stall quickly as timed_out; the stall
            // after a too-large Content-Length must end as too_large instead.
            options.idle_timeout = 500ms;
            options.max_bytes = kMaxBytes;
            // Replace mode, so a failure that still removed or overwrote the old file would show.
            options.existing = ExistingFile::replace;

            const DownloadResult result = download(c.url, target, options);

            EXPECT_EQ(result.failure.kind, c.failure) << result.failure.reason;
            // 0 where no head came, as with a refused connection or a refused address.
            EXPECT_EQ(result.status, c.status);
            EXPECT_NE(result.failure.reason.find(c.reason), std::string::npos)
                << result.failure.reason;
            EXPECT_FALSE(result.failure.reason.empty());
            EXPECT_EQ(result.failure.reason.find('\n'), std::string::npos) << "one line";
            if (file_before) {
                EXPECT_EQ(names(), Names{"m.swf"});
                EXPECT_EQ(contents_of(target), "the old module");
                fs::remove(target);
            } else {
                // No partial file and no part file under any name.
                EXPECT_EQ(names(), Names{});
            }
        }
    }
}

TEST_F(Download, CancellingFromTheProgressCallbackLeavesNoFile) {
    const std::string body = every_byte(10'000);
    // go_on is the progress callback: the first false it returns cancels the download.
    struct Case {
        const char* name;
        testing::Script script;
        std::function<bool(const DownloadProgress&)> go_on;
    };
    // The first case cancels at the first report after bytes arrive, while the server holds back
    // half of a 20'000-byte Content-Length; the second cancels at the first report that knows the
    // total, while no body byte comes.
    const std::vector<Case> cases = {
        // The server holds the rest until the client goes.
        {"while bytes arrive",
         {testing::send(head(length_header(2 * body.size())) + body), testing::stall()},
         [](const DownloadProgress& progress) { return progress.received == 0; }},
        // The head told the size, and the body does not come: the cancel must not wait for the
        // idle time-out.
        {"while the server is silent",
         {testing::send(head(length_header(body.size()))), testing::stall()},
         [](const DownloadProgress& progress) { return !progress.total.has_value(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.respond(c.script);
        DownloadOptions options = quick_options();
        // Ten seconds: a cancel that waited for the idle time-out would end as timed_out, not
        // cancelled.
        options.idle_timeout = 10s;
        options.on_progress = c.go_on;

        const DownloadResult result = download(server.url("/m.swf"), folder / "m.swf", options);

        EXPECT_EQ(result.failure.kind, FailureKind::cancelled) << result.failure.reason;
        // Fewer than the 20'000 bytes the head promised.
        EXPECT_LT(result.received, 2 * body.size());
        // Neither the target nor a part file is left.
        EXPECT_EQ(names(), Names{});
    }
}

TEST_F(Download, KeepModeNeverReplacesAFileEvenOneThatAppearsMeanwhile) {
    const std::string body = every_byte(10'000);
    struct Case {
        const char* name;
        ExistingFile existing;
        bool file_before;
        bool file_appears;
        FailureKind failure;  // the download is saved when none, else "mine" stays
    };
    // Keep fails with file_exists both when the file was there at the start and when it appears
    // midway; replace saves in either case.
    const std::vector<Case> cases = {
        {"keep, nothing there", ExistingFile::keep, false, false, FailureKind::none},
        {"keep, a file there", ExistingFile::keep, true, false, FailureKind::file_exists},
        {"keep, a file appears", ExistingFile::keep, false, true, FailureKind::file_exists},
        {"replace, a file there", ExistingFile::replace, true, false, FailureKind::none},
        {"replace, a file appears", ExistingFile::replace, false, true, FailureKind::none},
    };
    const fs::path target = folder / "m.swf";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(target);
        if (c.file_before) write_file(target, "mine");
        // The second half waits until the download has the first, and a file may have appeared.
        const auto first_half_in = std::make_shared<testing::Gate>();
        // The head promises 20'000 bytes and the first 10'000 come with it; the rest waits for the
        // gate.
        server.respond({testing::send(head(length_header(2 * body.size())) + body),
                        testing::wait_for(first_half_in), testing::send(body)});
        DownloadOptions options = quick_options();
        options.existing = c.existing;
        // Reports before any bytes are ignored; after that, where a file is to appear, "mine" is
        // written while the download is half done, and the server is let to send the rest.
        options.on_progress = [&](const DownloadProgress& progress) {
            if (progress.received == 0) return true;
            // Written only when absent, so later reports leave it alone.
            if (c.file_appears && !fs::exists(target)) write_file(target, "mine");
            first_half_in->open();
            return true;
        };

        const DownloadResult result = download(server.url("/m.swf"), target, options);

        EXPECT_EQ(result.failure.kind, c.failure) << result.failure.reason;
        // Only m.swf, saved or failed: no part file stays behind.
        EXPECT_EQ(names(), Names{"m.swf"});
        if (c.failure == FailureKind::none) {
            EXPECT_TRUE(contents_of(target) == body + body);
        } else {
            EXPECT_EQ(contents_of(target), "mine");
            // The reason names the target path.
            EXPECT_NE(result.failure.reason.find(target.string()), std::string::npos)
                << result.failure.reason;
        }
    }
}

TEST_F(Download, AnUnwritableTargetFailsWithTheSystemsReason) {
    write_file(folder / "file", "not a folder");
    // os_error keeps the system's error number. The first two fail before any request; the third
    // takes the folder itself as the target, so the request goes out and only the last step fails,
    // which gives the single request counted afterwards.
    const std::vector<std::tuple<const char*, fs::path, std::string, int>> cases = {
        {"a folder that is a file", folder / "file" / "m.swf", "Not a directory", ENOTDIR},
        {"a folder that does not exist", folder / "none" / "m.swf", "No such file or directory",
         ENOENT},
        // A folder stands in the way only of the last step, once the body is whole.
        {"a name that a folder holds", folder, "Is a directory", EISDIR},
    };
    for (const auto& [name, target, reason, os_error] : cases) {
        SCOPED_TRACE(name);
        DownloadOptions options = quick_options();
        options.existing = ExistingFile::replace;
        const DownloadResult result = download(server.url("/m.swf"), target, options);
        EXPECT_EQ(result.failure.kind, FailureKind::disk);
        EXPECT_NE(result.failure.reason.find(reason), std::string::npos) << result.failure.reason;
        EXPECT_EQ(result.failure.os_error, os_error);
        // Only the file written above: no part file is left in any case.
        EXPECT_EQ(names(), Names{"file"});
    }
    // A folder that cannot take the file fails before anything is sent.
    EXPECT_EQ(server.requests().size(), 1U);
}

TEST_F(Download, AFolderWithoutWritePermissionFailsWithTheSystemsReason) {
    // Read and execute only; TearDown gives the owner write permission back.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    // access answers for the real user, and root passes it, so the test skips rather than fails.
    if (::access(folder.c_str(), W_OK) == 0) {
        GTEST_SKIP() << "this user may write to any folder (root): permissions cannot be shown";
    }
    const DownloadResult result = download(server.url("/m.swf"), folder / "m.swf", quick_options());
    EXPECT_EQ(result.failure.kind, FailureKind::disk);
    EXPECT_NE(result.failure.reason.find("Permission denied"), std::string::npos)
        << result.failure.reason;
    EXPECT_EQ(names(), Names{});
    // No request: the folder is checked before anything is sent.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Download, ADiskThatFillsUpInMidBodyLeavesNoFile) {
    // In a child process, whose file size limit stands in for a full disk.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto fill_up = [this] {
        // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG rather than end the
        // process.
        std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
        // 100'000 bytes per file, while the body is 8 blocks of 64 KiB, 524'288 bytes: the limit
        // falls partway through the second block.
        const rlimit limit{100'000, 100'000};
        // 2 stays when the limit cannot be set.
        int code = 2;
        if (::setrlimit(RLIMIT_FSIZE, &limit) == 0) {
            const std::string block = testing::telltale_bytes(std::size_t{64} << 10);
            server.respond({testing::send(head()), testing::send_repeated(block, 8)});
            const DownloadResult result = download(server.url("/m.swf"), folder / "m.swf");
            // 3 for a wrong kind, 4 for any name left in the folder, 0 otherwise; the death test
            // wants 0.
            code = result.failure.kind != FailureKind::disk ? 3 : !names().empty() ? 4 : 0;
            // Goes to stderr, where the death test's pattern expects the reason to start with
            // "cannot write".
            std::cerr << "download ended with: " << result.failure.reason << "\n";
        }
        // std::exit unwinds no stack, so the fixture's own teardown would never run in the child
        // and its folder would stay.
        TearDown();  // the child ends here, before the fixture would
        std::exit(code);
    };
    EXPECT_EXIT(fill_up(), ::testing::ExitedWithCode(0), "download ended with: cannot write .*");
}

TEST_F(Download, RunsOnAWorkerThreadWhileTheWindowThreadFetchesPages) {
    // The download's second half waits until the page has been fetched: the two overlap.
    const std::string body = every_byte(100'000);
    const auto first_half_sent = std::make_shared<testing::Gate>();
    const auto page_fetched = std::make_shared<testing::Gate>();
    // The first 100'000 of 200'000 bytes go out, the server signals, and the rest waits until the
    // page is fetched.
    server.respond({testing::send(head(length_header(2 * body.size())) + body),
                    testing::reached(first_half_sent), testing::wait_for(page_fetched),
                    testing::send(body)});
    ScriptedServer pages;
    pages.respond(testing::page("the page"));

    DownloadResult result;
    std::thread worker(
        [&] { result = download(server.url("/m.swf"), folder / "m.swf", quick_options()); });
    // Waits until the download, on its own thread, is half done.
    EXPECT_TRUE(first_half_sent->wait(10s));
    // This fetch must finish while the download is in flight; were it to wait for the download,
    // the download would wait at the gate until its 2 s idle time-out and fail.
    const FetchResult page = fetch(pages.url());
    // Opened only after the fetch, so that the join below can end.
    page_fetched->open();
    worker.join();

    EXPECT_EQ(page.bytes, "the page");
    EXPECT_FALSE(page.failure) << page.failure.reason;
    EXPECT_FALSE(result.failure) << result.failure.reason;
    EXPECT_TRUE(contents_of(folder / "m.swf") == body + body);
}

TEST_F(Download, TwoHundredMegabytesStreamToDiskInFlatMemory) {
    constexpr std::size_t kBlocks = 200;
    const std::string block = testing::telltale_bytes(1 << 20);
    // 200 × 1'048'576 = 209'715'200 bytes.
    const std::size_t body_size = kBlocks * block.size();
    server.respond(
        {testing::send(head(length_header(body_size))), testing::send_repeated(block, kBlocks)});
    const fs::path target = folder / "m.swf";

    const testing::PeakMemory peak;
    const DownloadResult result = download(server.url("/m.swf"), target, quick_options());
    // The rise over the download, or nothing when it cannot be measured, in which case only the
    // bytes are checked.
    const std::optional<std::size_t> rise = peak.rise();

    EXPECT_FALSE(result.failure) << result.failure.reason;
    ASSERT_EQ(fs::file_size(target), body_size);
    std::ifstream saved(target, std::ios::binary);
    std::string read_back(block.size(), '\0');
    // Read back block by block and compared whole, so a mismatch names the block without printing
    // a megabyte.
    for (std::size_t i = 0; i < kBlocks; ++i) {
        saved.read(read_back.data(), static_cast<std::streamsize>(read_back.size()));
        ASSERT_TRUE(read_back == block) << "block " << i;
    }
    if (rise) {
        std::cout << "[ figure   ] peak memory rise saving 200 MiB: " << testing::mib_text(*rise)
                  << "\n";
#ifndef MORVANEL_UNDER_ASAN
        // 20 MiB, a tenth of the body; AddressSanitizer builds skip this bound.
        EXPECT_LE(*rise, std::size_t{20} << 20);
#endif
    }
}

TEST_F(Download, FirstFreePathNumbersTheNameBeforeItsExtension) {
    struct Case {
        const char* wanted;
        Names taken;
        const char* expected;
    };
    // The number goes before the last extension ("a.tar.gz" to "a.tar (2).gz"), and a leading dot
    // marks no extension. Numbering starts at 2 and takes the first free name; "a.swf" is used
    // while free even when "a (2).swf" is taken. Slashes become underscores; an empty name and
    // ".." become "module".
    const std::vector<Case> cases = {
        {"a.swf", {}, "a.swf"},
        {"a.swf", {"a.swf"}, "a (2).swf"},
        {"a.swf", {"a.swf", "a (2).swf", "a (3).swf"}, "a (4).swf"},
        {"a.swf", {"a (2).swf"}, "a.swf"},
        {"readme", {"readme"}, "readme (2)"},
        {".hidden", {".hidden"}, ".hidden (2)"},
        {"a.tar.gz", {"a.tar.gz"}, "a.tar (2).gz"},
        {"模块.swf", {"模块.swf"}, "模块 (2).swf"},
        {"../up.swf", {}, ".._up.swf"},
        {"a/b.swf", {"a_b.swf"}, "a_b (2).swf"},
        {"", {}, "module"},
        {"..", {"module"}, "module (2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        // Taken names are empty files, removed again after each case.
        for (const std::string& name : c.taken) write_file(folder / name, "");
        EXPECT_EQ(first_free_path(folder, c.wanted), folder / c.expected);
        for (const std::string& name : c.taken) fs::remove(folder / name);
    }

    // A folder or a link that leads nowhere holds a name as much as a file does.
    fs::create_directory(folder / "d.swf");
    // A link to a path that does not exist.
    fs::create_symlink(folder / "nowhere", folder / "l.swf");
    EXPECT_EQ(first_free_path(folder, "d.swf"), folder / "d (2).swf");
    EXPECT_EQ(first_free_path(folder, "l.swf"), folder / "l (2).swf");
}

TEST_F(Download, FirstFreePathShortensANameThatWouldPassTwoHundredAndFiftyFiveBytes) {
    const std::string chinese = "模块";  // 3 bytes a character
    std::string many_chinese;
    while (many_chinese.size() + chinese.size() <= 249) many_chinese += chinese;  // 249 bytes
    const auto repeat = [](std::string_view part, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) text += part;
        return text;
    };
    struct Case {
        const char* name;
        std::string wanted;
        Names taken;
        std::string expected;
    };
    // " (2).swf" takes 8 bytes, leaving a stem of 247: 247 a's fit, but 247 bytes of 3-byte
    // characters would split the 83rd, so the cut falls at 246. A name over 255 keeps its
    // extension and loses stem bytes, unless the extension is too long, when the name is cut at
    // its end: "a." and 253 x's. No extension leaves 251 bytes before " (2)".
    const std::vector<Case> cases = {
        {"255 bytes, free", std::string(251, 'a') + ".swf", {}, std::string(251, 'a') + ".swf"},
        {"255 bytes, taken: the number takes the stem's end",
         std::string(251, 'a') + ".swf",
         {std::string(251, 'a') + ".swf"},
         std::string(247, 'a') + " (2).swf"},
        {"255 bytes, taken twice",
         std::string(251, 'a') + ".swf",
         {std::string(251, 'a') + ".swf", std::string(247, 'a') + " (2).swf"},
         std::string(247, 'a') + " (3).swf"},
        {"Chinese, cut where a character begins",
         many_chinese + ".swf",
         {many_chinese + ".swf"},
         many_chinese.substr(0, 246) + " (2).swf"},
        {"longer than a name may be, free",
         std::string(300, 'b') + ".swf",
         {},
         std::string(251, 'b') + ".swf"},
        {"an extension too long to keep",
         "a." + std::string(300, 'x'),
         {},
         "a." + std::string(253, 'x')},
        {"two long names alike up to the cut",
         std::string(300, 'c') + "2.swf",
         {std::string(251, 'c') + ".swf"},
         std::string(247, 'c') + " (2).swf"},
        {"no extension", repeat("d", 255), {repeat("d", 255)}, repeat("d", 251) + " (2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& name : c.taken) write_file(folder / name, "");

        const fs::path path = first_free_path(folder, c.wanted);

        EXPECT_EQ(path, folder / c.expected);
        // Never more than 255 bytes.
        EXPECT_LE(path.filename().string().size(), 255U);
        // The write shows that the system takes the name.
        write_file(path, "saved");  // the system takes the name
        EXPECT_EQ(contents_of(path), "saved");
        // Clears the folder, taken names and saved file alike, before the next case.
        for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
    }
}

TEST_F(Download, ASaveRemovesPartFilesThatAKilledRunLeftADayAgoAndNothingElse) {
    // Sets both access and modification times; AT_SYMLINK_NOFOLLOW changes a link's own times, not
    // its target's.
    const auto age = [](const fs::path& path, std::chrono::hours hours) {
        // The file's own times, not its target's when it is a link.
        const auto then = std::chrono::system_clock::now() - hours;
        const timespec time{std::chrono::system_clock::to_time_t(then), 0};
        const timespec times[2] = {time, time};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    std::string outside_pattern = ::testing::TempDir() + "outside-XXXXXX";
    ASSERT_NE(::mkdtemp(outside_pattern.data()), nullptr);
    const fs::path outside = outside_pattern;
    // An old part file outside the folder, which a link inside points at; it must survive.
    write_file(outside / ".morvanel-33333333.part", "someone else's");
    age(outside / ".morvanel-33333333.part", std::chrono::hours(48));

    struct Entry {
        std::string name;
        std::chrono::hours age;
        bool removed;
    };
    // Only a dot, "morvanel-", exactly eight lowercase hex digits and ".part" count: uppercase
    // digits, seven or nine digits, a missing dot or more text after ".part" keep a file. Of those
    // that count, only the ones older than the cut go, and here the cut lies between 23 and 25
    // hours.
    const std::vector<Entry> files = {
        {".morvanel-0123abcd.part", std::chrono::hours(25), true},
        {".morvanel-ffffffff.part", std::chrono::hours(24 * 365), true},
        {".morvanel-89abcdef.part", std::chrono::hours(23), false},  // another run's, maybe
        {".morvanel-0123ABCD.part", std::chrono::hours(25), false},
        {".morvanel-0123abc.part", std::chrono::hours(25), false},
        {".morvanel-0123abcde.part", std::chrono::hours(25), false},
        {"morvanel-0123abcd.part", std::chrono::hours(25), false},
        {".morvanel-0123abcd.part.swf", std::chrono::hours(25), false},
        {".morvanel-0123abcd.partial", std::chrono::hours(25), false},
        {"old.swf", std::chrono::hours(25), false},
    };
    for (const Entry& file : files) {
        write_file(folder / file.name, "left behind");
        age(folder / file.name, file.age);
    }
    // Old things of the same name that are no plain file stay too, and a link is not followed.
    fs::create_directory(folder / ".morvanel-22222222.part");
    age(folder / ".morvanel-22222222.part", std::chrono::hours(25));
    fs::create_symlink(outside / ".morvanel-33333333.part", folder / ".morvanel-11111111.part");
    age(folder / ".morvanel-11111111.part", std::chrono::hours(25));
    ASSERT_EQ(::mkfifo((folder / ".morvanel-44444444.part").c_str(), 0600), 0);
    age(folder / ".morvanel-44444444.part", std::chrono::hours(25));

    server.respond(testing::page("the module"));
    // The old part files go as part of a download that saves.
    const DownloadResult result = download(server.url("/m.swf"), folder / "m.swf", quick_options());

    EXPECT_FALSE(result.failure) << result.failure.reason;
    Names expected = {"m.swf", ".morvanel-22222222.part", ".morvanel-11111111.part",
                      ".morvanel-44444444.part"};
    for (const Entry& file : files) {
        if (!file.removed) expected.push_back(file.name);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(), expected);
    // The link was not followed: the file it points at is untouched.
    EXPECT_EQ(contents_of(outside / ".morvanel-33333333.part"), "someone else's");
    fs::remove_all(outside);
}

}  // namespace
}  // namespace morvanel
