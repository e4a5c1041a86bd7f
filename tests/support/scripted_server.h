// A loopback HTTP server for tests: it records the raw bytes of every request and answers each
// connection with a script of exact bytes, pauses, resets and stalls.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/gate.h"

namespace morvanel::testing {

struct Step {
    enum class Kind {
        send,   // write `bytes`
        pause,  // wait `delay`
        reset,  // drop the connection with a TCP reset, once the client has everything sent before
                // (in its socket, if not yet read)
        stall,  // keep the connection open, sending nothing, until the client or server quits
        send_repeated,  // write `bytes` `times` times over: a huge body from a small block
        unasked,   // as the first step only: start at once, reading no request (for clients that
                   // wait for the server to speak first, such as a TLS handshake)
        wait_for,  // wait until `gate` opens (or the client or the server quits)
        reached,   // open `gate`: tells the test that the script has come this far
        receive,   // wait until the client sends something unasked (a TLS hello), and drop it
    };
    Kind kind = Kind::send;
    std::string bytes;
    std::chrono::milliseconds delay{0};
    std::size_t times = 1;
    std::shared_ptr<const Gate> gate{};
};
using Script = std::vector<Step>;

Step send(std::string bytes);
Step pause(std::chrono::milliseconds delay);
Step reset();
Step stall();
Step send_repeated(std::string block, std::size_t times);
Step unasked();
Step wait_for(std::shared_ptr<const Gate> gate);
Step reached(std::shared_ptr<const Gate> gate);
Step receive();
// As many times as a send_repeated may take: a body without end, until the client goes.
inline constexpr std::size_t kEndless = static_cast<std::size_t>(-1);

// "HTTP/1.0 <status>\r\n<headers>\r\n<body>"; `headers` is a block of "Name: value\r\n" lines.
std::string http_response(std::string_view status, std::string_view headers, std::string_view body);
// A 200 response with a Content-Length that matches the body.
Script page(std::string_view body);

class ScriptedServer {
public:
    // Listens on 127.0.0.1 at a port of the system's choosing.
    ScriptedServer();
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>": scheme, host and port, nothing behind them.
    std::string origin() const;
    // The origin followed by `path`.
    std::string url(std::string_view path = "/") const;

    // Queues the answer to one future connection; connections take the queued scripts in
    // order, and once they run out the last one answers every further connection.
    void respond(Script script);

    // The raw bytes of each request received so far, in order of arrival.
    std::vector<std::string> requests() const;
    // Waits up to `timeout` for the `count`th request; gives whether it came.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;
    // Waits up to `timeout` for the `count`th connection to be accepted, before its request is
    // read (or where none will be); gives whether it came.
    bool wait_for_connections(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    void serve();
    void answer(int client);
    Script next_script();

    int listener_ = -1;
    int wake_[2] = {-1, -1};  // a self-pipe that ends the server's waits
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;  // a connection or a request
    std::deque<Script> scripts_;
    Script last_script_;
    std::vector<std::string> requests_;
    std::size_t connections_ = 0;
    std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens.
std::uint16_t closed_port();

// A port on 127.0.0.1 where a connection is never made: its listener's queue is full and never
// taken from, so the system drops every further connection attempt unanswered, and a client
// stays in the middle of connecting until it gives up.
class UnansweredPort {
public:
    UnansweredPort();
    ~UnansweredPort();
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;

    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(std::string_view path = "/") const;
    // Waits up to `timeout` until a client is trying to connect (its connection stands half
    // open, in SYN_SENT); gives whether one is.
    bool wait_for_connect_attempt(std::chrono::milliseconds timeout) const;

private:
    int listener_ = -1;
    int filler_ = -1;  // the connection that fills the queue
    std::uint16_t port_ = 0;
};

}  // namespace morvanel::testing
