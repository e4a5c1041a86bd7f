// A loopback HTTP client that sends exact bytes, well-formed or not, and reads one answer: the
// tool for showing how a server meets requests that no ordinary client would send.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvanel::testing {

struct RawResponse {
    int status = 0;    // 0 when no status line came back
    std::string head;  // the status line and header lines, up to the blank line
    std::string body;

    // The value of the first header named `name` (any case), or the empty text.
    std::string header(std::string_view name) const;
};

// A connection to `address`:`port` that the test feeds by hand and holds as long as it likes,
// closed with its scope: the tool for slow and silent clients.
class LoopbackConnection {
public:
    LoopbackConnection(std::uint16_t port, const char* address = "127.0.0.1");
    ~LoopbackConnection();
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Sends all of `bytes`; false when the server has closed or reset the connection first.
    bool send(std::string_view bytes) const;

    // Whether the server closes or resets the connection within `timeout`; what it sends before
    // that is read and dropped. 0 looks without waiting.
    bool closed_within(std::chrono::milliseconds timeout);

private:
    int fd_;
};

// Sends `request` to 127.0.0.1:`port` as it stands and reads the answer: up to the end of the
// body its Content-Length announces (none after a HEAD request), the end of the connection, or
// `timeout`. The connection is closed afterwards.
RawResponse raw_exchange(std::uint16_t port, std::string_view request,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Whether something accepts connections at `address`:`port` ("127.0.0.2", say).
bool accepts_connections(const char* address, std::uint16_t port);

}  // namespace morvanel::testing
