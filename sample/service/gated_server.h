// cpp-httplib's server with a head gate in front. The library still accepts the connections and
// parses and answers every request, with the handlers set on it; what changes is how it reads.
// On its own, the library gives each connection a thread of a fixed pool from its accept to its
// end, waits for each read with a time-out that starts again after every byte, and grows a request
// line or a header line without bound before it checks its length. Here a connection waits in the
// gate (head_gate.h) until its head has arrived, within a time and a size; only then does a worker
// thread answer it, reading the head from memory, so a slow or silent client never holds a worker.
//
// Each connection carries one request, answered with "Connection: close". The answer must be
// written within `answer_time`, counted over the whole answer. A Range header is taken out of the
// head before the library reads it: every answer is the whole resource, never byte ranges, and a
// range the library cannot parse or satisfy gets no 416.
#pragma once

#include <httplib.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "sample/service/head_gate.h"

namespace morvanel::sample {

class GatedServer final : public httplib::Server {
public:
    explicit GatedServer(HeadLimits limits = {},
                         std::chrono::milliseconds answer_time = std::chrono::seconds(5));
    ~GatedServer() override;
    GatedServer(const GatedServer&) = delete;
    GatedServer& operator=(const GatedServer&) = delete;

    // After bind_to_port() or bind_to_any_port(): lets the kernel queue as many connections not
    // yet accepted as the gate keeps open. The library listens with a backlog of 5, fixed when it
    // was built, and the kernel drops the opening of a sixth connection in a burst, which its
    // client then sends again only a second later.
    bool widen_backlog();

    // After listen_after_bind() has returned: closes the connections still waiting for their
    // heads, lets the workers finish the answers under way, and joins every thread. Idempotent.
    void shut_down();

private:
    // Called by the library for each accepted connection.
    bool process_and_close_socket(socket_t socket) override;
    void answer(int socket, const std::string& head);

    const HeadLimits limits_;
    const std::chrono::milliseconds answer_time_;
    std::optional<httplib::ThreadPool> workers_;  // empty once shut down
    HeadGate gate_;                               // hands on to the workers
};

// `head` less its Range header lines (any case), the request line and every other byte kept.
//
//   without_ranges("GET / HTTP/1.1\r\nRange: bytes=0-1\r\nHost: h\r\n\r\n")
//     -> "GET / HTTP/1.1\r\nHost: h\r\n\r\n"
std::string without_ranges(std::string_view head);

}  // namespace morvanel::sample
