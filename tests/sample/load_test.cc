// The sample service under load, run as its real binary: clients that send their request heads
// slowly or not at all, more connections than it keeps, and many over-long request lines and
// range requests at once.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sample/service/head_gate.h"
#include "tests/sample/child_process.h"
#include "tests/sample/raw_http.h"
#include "tests/support/peak_memory.h"

namespace {

using morvanel::testing::ChildProcess;
using morvanel::testing::LoopbackConnection;
using morvanel::testing::raw_exchange;
using morvanel::testing::RawResponse;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The largest module, 星空.swf, as a web view asks for it.
constexpr std::string_view kModulePath = "/swf/%E6%98%9F%E7%A9%BA.swf";
// What the service keeps open at once, by default.
constexpr std::size_t kConnectionLimit = morvanel::sample::HeadLimits{}.connections;

std::string get(std::string_view path) {
    return "GET " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// The service as a child process, with `arguments`, and its port.
struct Service {
    explicit Service(const std::vector<std::string>& arguments = {})
        : process(MORVANEL_SAMPLE_SERVICE, arguments),
          port(morvanel::testing::origin_port(process.first_line())) {}

    ChildProcess process;
    std::uint16_t port;
};

// Clients that never finish their heads: the silent ones send nothing; the slow ones send a
// head a byte at a time, every `interval`, on a thread of their own, until this goes. A head
// that never ends: after its request line, one header line that goes on.
class SlowClients {
public:
    SlowClients(std::uint16_t port, int silent, int slow, milliseconds interval) {
        for (int i = 0; i < silent + slow; ++i)
            connections_.push_back(std::make_unique<LoopbackConnection>(port));
        trickler_ = std::thread([this, silent, interval] {
            const std::string head = "GET /swf/pinwheel.swf HTTP/1.1\r\nX-Slow: ";
            for (std::size_t sent = 0; !stopping_; ++sent) {
                const char byte = sent < head.size() ? head[sent] : 'z';
                for (std::size_t i = silent; i < connections_.size(); ++i)
                    connections_[i]->send(std::string_view(&byte, 1));
                std::this_thread::sleep_for(interval);
            }
        });
    }
    ~SlowClients() {
        stopping_ = true;
        trickler_.join();
    }
    SlowClients(const SlowClients&) = delete;
    SlowClients& operator=(const SlowClients&) = delete;

    const std::vector<std::unique_ptr<LoopbackConnection>>& connections() const {
        return connections_;
    }

private:
    std::vector<std::unique_ptr<LoopbackConnection>> connections_;
    std::atomic<bool> stopping_{false};
    std::thread trickler_;
};

// Four times as many slow clients as the library has threads (8), with a head time-out longer
// than the test: the ordinary requests are all answered while every slow client is still
// connected.
TEST(SampleServiceLoad, SlowClientsDoNotKeepOthersWaiting) {
    const Service service({"--head-timeout", "600"});
    ASSERT_NE(service.port, 0);
    const RawResponse module = raw_exchange(service.port, get(kModulePath));
    ASSERT_EQ(module.status, 200);

    const SlowClients slow(service.port, 16, 16, milliseconds(50));
    for (const auto& connection : slow.connections()) ASSERT_TRUE(connection->connected());
    std::vector<std::thread> clients(4);
    std::atomic<int> answered{0};
    for (std::thread& client : clients) {
        client = std::thread([&] {
            for (int request = 0; request < 8; ++request) {
                const RawResponse response =
                    raw_exchange(service.port, get(kModulePath), seconds(30));
                answered += response.status == 200 && response.body == module.body;
            }
        });
    }
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(answered, 32);
    std::size_t still_open = 0;
    for (const auto& connection : slow.connections())
        still_open += !connection->closed_within(milliseconds(0));
    EXPECT_EQ(still_open, slow.connections().size());
}

// The time-out counts from the connection's arrival over the whole head: a client that sends
// a byte every 50 ms, far more often than any per-read time-out, is closed all the same.
TEST(SampleServiceLoad, HeadsThatDoNotArriveInTimeAreClosed) {
    const Service service({"--head-timeout", "1"});
    ASSERT_NE(service.port, 0);
    const SlowClients slow(service.port, 1, 1, milliseconds(50));
    LoopbackConnection half_head(service.port);
    ASSERT_TRUE(half_head.send("GET /swf/pinwheel.swf HTTP/1.1\r\nHost: 127"));
    EXPECT_TRUE(half_head.closed_within(seconds(20)));
    EXPECT_TRUE(slow.connections()[0]->closed_within(seconds(20))) << "silent";
    EXPECT_TRUE(slow.connections()[1]->closed_within(seconds(20))) << "slow";
    EXPECT_EQ(raw_exchange(service.port, get(kModulePath)).status, 200);
}

// Past the limit, the connections that have waited longest make room: a new client is still
// answered, and the oldest silent connections were closed, the latest kept.
TEST(SampleServiceLoad, ConnectionsPastTheLimitMakeRoom) {
    const Service service({"--head-timeout", "600"});
    ASSERT_NE(service.port, 0);
    const std::size_t extra = 8;
    const SlowClients silent(service.port, kConnectionLimit + extra, 0, milliseconds(50));
    EXPECT_EQ(raw_exchange(service.port, get(kModulePath)).status, 200);
    const auto& connections = silent.connections();
    for (std::size_t i = 0; i <= extra; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(connections[i]->closed_within(seconds(20)));
    }
    for (std::size_t i = extra + 1; i < connections.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(connections[i]->closed_within(milliseconds(0)));
    }
}

// Sends a request line that goes on for up to `length` bytes, from one block sent again and
// again, and stops when the service closes the connection; gives the status it answered, if any.
int stream_request_line(std::uint16_t port, std::size_t length) {
    LoopbackConnection connection(port);
    const std::string block(1 << 20, 'a');
    bool open = connection.send("GET /");
    for (std::size_t sent = 0; open && sent < length; sent += block.size())
        open = connection.send(block);
    if (open) return 0;
    char answer[64] = {};
    const ssize_t got = ::recv(connection.fd(), answer, sizeof answer - 1, 0);
    int status = 0;
    return got > 12 && std::sscanf(answer, "HTTP/1.1 %d", &status) == 1 ? status : 0;
}

// Sixteen request lines of 200 MB and sixteen requests for 2,600 byte ranges each, all at once:
// the lines are cut where the head's limit falls, the ranges ignored, and the service's memory
// stays within a few MiB.
TEST(SampleServiceLoad, MemoryStaysBoundedUnderLongLinesAndRanges) {
    const Service service;
    ASSERT_NE(service.port, 0);
    const RawResponse module = raw_exchange(service.port, get(kModulePath));
    ASSERT_EQ(module.status, 200);
    std::string ranges = "bytes=0-";
    for (int range = 1; range < 2'600; ++range) ranges += ",0-";
    const std::string range_request = "GET " + std::string(kModulePath) +
                                      " HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: " + ranges +
                                      "\r\n\r\n";

    const morvanel::testing::PeakMemory peak(std::to_string(service.process.pid()));
    std::atomic<int> lines_answered_414{0};
    std::atomic<int> whole_modules{0};
    std::vector<std::thread> clients;
    clients.reserve(32);
    for (int client = 0; client < 16; ++client) {
        clients.emplace_back(
            [&] { lines_answered_414 += stream_request_line(service.port, 200'000'000) == 414; });
        clients.emplace_back([&] {
            const RawResponse response = raw_exchange(service.port, range_request, seconds(60));
            whole_modules += response.status == 200 && response.body == module.body;
        });
    }
    for (std::thread& client : clients) client.join();
    const std::optional<std::size_t> rise = peak.rise();

    EXPECT_EQ(whole_modules, 16);
    EXPECT_EQ(raw_exchange(service.port, get(kModulePath)).status, 200);
    ASSERT_TRUE(rise.has_value()) << "the service's peak memory cannot be read here";
    std::printf("service's peak memory: %s over its %s at rest; %d of 16 cut lines got 414\n",
                morvanel::testing::mib_text(*rise).c_str(),
                morvanel::testing::mib_text(peak.baseline()).c_str(), lines_answered_414.load());
#ifndef MORVANEL_UNDER_ASAN
    EXPECT_LT(*rise, std::size_t{16} << 20);
#endif
}

}  // namespace
