// A loopback HTTP server for tests: it records the raw bytes of every request and answers each
// connection with a script of exact bytes, pauses, resets and stalls.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace morvanel::testing {

struct Step {
    enum class Kind {
        send,   // write `bytes`
        pause,  // wait `delay`
        reset,  // drop the connection with a TCP reset
        stall,  // keep the connection open, sending nothing, until the client or server quits
        send_repeated,  // write `bytes` `times` times over: a huge body from a small block
        unasked,  // as the first step only: start at once, reading no request (for clients that
                  // wait for the server to speak first, such as a TLS handshake)
    };
    Kind kind = Kind::send;
    std::string bytes;
    std::chrono::milliseconds delay{0};
    std::size_t times = 1;
};
using Script = std::vector<Step>;

Step send(std::string bytes);
Step pause(std::chrono::milliseconds delay);
Step reset();
Step stall();
Step send_repeated(std::string block, std::size_t times);
Step unasked();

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

private:
    void serve();
    void answer(int client);
    Script next_script();

    int listener_ = -1;
    int wake_[2] = {-1, -1};  // a self-pipe that ends the server's waits
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::deque<Script> scripts_;
    Script last_script_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens.
std::uint16_t closed_port();

}  // namespace morvanel::testing
