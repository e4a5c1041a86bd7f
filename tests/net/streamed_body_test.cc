// A body handed over piece by piece under the download's rules, and saving into a folder under a
// free name.
#include "net/streamed_body.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "net/save_into_folder.h"
#include "tests/support/scripted_server.h"
#include "tests/support/telltale_bytes.h"

namespace morvanel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScriptedServer;

// Tests for stream_body, which hands an HTTP body to a reader callback piece by piece under
// DownloadOptions, and for save_into_folder, which saves a download into a folder under the next
// free name. Each test scripts a ScriptedServer's answer, runs one call and checks the
// DownloadResult's status, received count and failure kind. Tests also check what the reader saw
// or what landed on disk. The helpers build a 200 response head with optional headers, short
// timeouts with a byte cap, and a file's bytes read back for comparison.
std::string head(std::string_view headers = "") {
    return testing::http_response("200 OK", headers, "");
}

std::string length_header(std::size_t length) {
    return "Content-Length: " + std::to_string(length) + "\r\n";
}

// The default cap is 256 MiB (256 << 20 = 268,435,456 bytes), far above any body these tests send
// unless a case passes a smaller one.
DownloadOptions quick_options(std::uint64_t max_bytes = std::uint64_t{256} << 20) {
    DownloadOptions options;
    options.connect_timeout = 5s;
    options.idle_timeout = 2s;
    options.max_bytes = max_bytes;
    return options;
}

std::string contents_of(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(StreamBody, HandsOverTheWholeBodyWhileTheReaderWantsMore) {
    ScriptedServer server;
    const std::string body = testing::telltale_bytes(300'000);
    // The 50 ms pause splits the body so the reader is called more than once, and the
    // concatenation must still equal the whole body.
    server.respond({testing::send(head(length_header(body.size())) + body.substr(0, 1000)),
                    testing::pause(50ms), testing::send(body.substr(1000))});
    std::string read;
    const DownloadResult result =
        stream_body(server.url("/m.swf"), quick_options(), [&read](std::string_view piece) {
            read += piece;
            return true;
        });
    EXPECT_FALSE(result.failure) << result.failure.reason;
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.received, body.size());
    EXPECT_TRUE(read == body);
}

// The server would go on for 100 MB and then fall silent; the reader is done after its first
// piece, so the fetch ends there, without a failure and without waiting.
TEST(StreamBody, EndsTheTransferOnceTheReaderHasEnough) {
    ScriptedServer server;
    const std::string block(1 << 20, 'x');
    // The declared 200 MiB stays under the 256 MiB cap, so the answer is not refused up front;
    // stall() then keeps the connection open with nothing more to send.
    server.respond({testing::send(head(length_header(200U << 20))),
                    testing::send_repeated(block, 100), testing::stall()});
    DownloadOptions options = quick_options();
    // With a 60 s idle timeout, a fetch that kept waiting on the stall would take a minute or end
    // in timed_out rather than return at once.
    options.idle_timeout = 60s;
    int pieces = 0;
    const DownloadResult result =
        stream_body(server.url("/m.swf"), options, [&pieces](std::string_view) {
            ++pieces;
            return false;
        });
    EXPECT_FALSE(result.failure) << result.failure.reason;
    EXPECT_EQ(pieces, 1);
    // Fewer than 1 MiB received means the fetch stopped before even the first repeated block had
    // fully arrived.
    EXPECT_LT(result.received, std::uint64_t{1} << 20);
}

TEST(StreamBody, FailsAsADownloadDoesAndReadsNothingOfARefusedAnswer) {
    const std::string body = testing::telltale_bytes(3000);
    struct Case {
        const char* name;
        testing::Script answer;
        FailureKind failure;
        bool reads;  // whether the reader sees any of the body
    };
    // Every case runs under a 1000-byte cap: 1001 declared is refused before any body arrives; 600
    // bytes reach the reader, then the 3000-byte total passes the cap; 900 declared but 500 sent
    // ends as broken; 500 sent then silence hits the 2 s idle timeout.
    const Case cases[] = {
        {"404",
         {testing::send(testing::http_response("404 Not Found", "", body))},
         FailureKind::http_status,
         false},
        {"a Content-Length above the cap",
         {testing::send(head(length_header(1001))), testing::stall()},
         FailureKind::too_large,
         false},
        {"a body growing past the cap",
         {testing::send(head() + body.substr(0, 600)), testing::pause(50ms),
          testing::send(body.substr(600))},
         FailureKind::too_large,
         true},
        {"a body cut short",
         {testing::send(head(length_header(900)) + body.substr(0, 500))},
         FailureKind::broken_response,
         true},
        {"silence",
         {testing::send(head() + body.substr(0, 500)), testing::stall()},
         FailureKind::timed_out,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        server.respond(c.answer);
        bool read = false;
        const DownloadResult result =
            stream_body(server.url("/m.swf"), quick_options(1000), [&read](std::string_view) {
                read = true;
                return true;
            });
        EXPECT_EQ(result.failure.kind, c.failure) << result.failure.reason;
        EXPECT_FALSE(result.failure.reason.empty());
        EXPECT_EQ(read, c.reads);
    }
    // A refused address, and a cancel from the progress callback.
    EXPECT_EQ(stream_body("file:///etc/passwd", quick_options(), {}).failure.kind,
              FailureKind::bad_address);
    ScriptedServer server;
    server.respond({testing::send(head()), testing::stall()});
    DownloadOptions options = quick_options();
    // Returning false from on_progress stops the fetch, and this must be reported as cancelled
    // rather than as success.
    options.on_progress = [](const DownloadProgress&) { return false; };
    EXPECT_EQ(stream_body(server.url("/m.swf"), options, [](std::string_view) { return true; })
                  .failure.kind,
              FailureKind::cancelled);
}

class SaveIntoFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so after the call the string names the new folder.
        std::string pattern = ::testing::TempDir() + "save-into-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        // The error_code overload keeps a failed removal from throwing during teardown.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    fs::path folder;
    ScriptedServer server;
};

TEST_F(SaveIntoFolder, TakesTheNextFreeNameAndSaysWhichOne) {
    // The existing a.swf must survive untouched, pushing the download to "a (2).swf".
    std::ofstream(folder / "a.swf") << "mine";
    server.respond(testing::page("module one"));
    const SavedFile first =
        save_into_folder(server.url("/a.swf"), folder, "a.swf", quick_options());
    EXPECT_FALSE(first.result.failure) << first.result.failure.reason;
    EXPECT_EQ(first.path, folder / "a (2).swf");
    EXPECT_EQ(contents_of(folder / "a (2).swf"), "module one");
    EXPECT_EQ(contents_of(folder / "a.swf"), "mine");

    // A file that takes the name while the module downloads keeps it.
    const std::string body = testing::telltale_bytes(10'000);
    server.respond({testing::send(head(length_header(2 * body.size())) + body),
                    testing::pause(200ms), testing::send(body)});
    DownloadOptions options = quick_options();
    options.on_progress = [this](const DownloadProgress& progress) {
        // Once bytes have arrived, b.swf is created during the 200 ms pause; the check for an
        // existing b.swf writes it only once.
        if (progress.received > 0 && !fs::exists(folder / "b.swf")) {
            std::ofstream(folder / "b.swf") << "mine";
        }
        return true;
    };
    const SavedFile second = save_into_folder(server.url("/b.swf"), folder, "b.swf", options);
    EXPECT_FALSE(second.result.failure) << second.result.failure.reason;
    // The name is still free when the download starts, yet the result goes to "b (2).swf" and the
    // file made meanwhile keeps its content.
    EXPECT_EQ(second.path, folder / "b (2).swf");
    EXPECT_EQ(contents_of(folder / "b.swf"), "mine");

    server.respond({testing::send(testing::http_response("404 Not Found", "", ""))});
    // These options still carry the progress callback, but b.swf already exists, so it writes
    // nothing.
    const SavedFile failed = save_into_folder(server.url("/c.swf"), folder, "c.swf", options);
    EXPECT_EQ(failed.result.failure.kind, FailureKind::http_status);
    // A failed download reports an empty path and leaves no file under the requested name.
    EXPECT_TRUE(failed.path.empty());
    EXPECT_FALSE(fs::exists(folder / "c.swf"));
}

}  // namespace
}  // namespace morvanel
