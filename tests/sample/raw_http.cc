/*
 * A small blocking HTTP/1.1 client over IPv4 for tests. LoopbackConnection owns one socket,
 * connected in its constructor or left as -1. raw_exchange() opens a fresh connection, sends the
 * request, and reads until the body named by Content-Length is complete, the peer closes or the
 * deadline passes. It then splits the reply into head and body and takes the status from the head.
 * RawResponse::header() finds one header in that head, so a partial or empty reply comes back
 * rather than an error.
 */
#include "tests/sample/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace morvanel::testing {
namespace {

// The Content-Length of `head`, or -1 without one.
long long content_length(const RawResponse& response) {
    const std::string value = response.header("Content-Length");
    // An absent header gives -1, which raw_exchange() takes as reading until the peer closes or
    // the deadline passes.
    return value.empty() ? -1 : std::stoll(value);
}

}  // namespace

LoopbackConnection::LoopbackConnection(std::uint16_t port, const char* address)
    : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    // A bad address or a refused connection still builds the object, with fd_ at -1, so callers
    // check fd() or connected().
    if (fd_ >= 0 && (::inet_pton(AF_INET, address, &peer.sin_addr) != 1 ||
                     ::connect(fd_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0)) {
        ::close(fd_);
        fd_ = -1;
    }
}

LoopbackConnection::~LoopbackConnection() {
    if (fd_ >= 0) ::close(fd_);
}

bool LoopbackConnection::send(std::string_view bytes) const {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE.
        // The loop resends whatever a partial send left.
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

bool LoopbackConnection::closed_within(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{fd_, POLLIN, 0};
        // A negative remainder is clamped to 0, so a timeout of 0 checks once without waiting, and
        // a silent connection counts as open.
        if (::poll(&readable, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0)
            return false;
        char buffer[4096];
        // Pending data, such as a response sent before closing, is drained and the loop polls
        // again; only end of file or an error counts as closed.
        if (::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) <= 0) return true;
    }
}

std::string RawResponse::header(std::string_view name) const {
    // The search starts past the first line end, so the status line is never taken for a header.
    std::size_t line = head.find("\r\n");
    while (line != std::string::npos && line + 2 < head.size()) {
        const std::size_t start = line + 2;
        const std::size_t end = head.find("\r\n", start);
        const std::string_view text(head.data() + start,
                                    (end == std::string::npos ? head.size() : end) - start);
        const std::size_t colon = text.find(':');
        // Requiring the colon at name.size() makes the name match whole, ignoring case: a
        // "Content-Length-X" line does not match "Content-Length". The first match wins.
        if (colon == name.size() && ::strncasecmp(text.data(), name.data(), name.size()) == 0) {
            std::string_view value = text.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            return std::string(value);
        }
        line = end;
    }
    return {};
}

RawResponse raw_exchange(std::uint16_t port, std::string_view request,
                         std::chrono::milliseconds timeout) {
    RawResponse response;
    // A reply to HEAD has no body even when it gives a Content-Length, so its length is taken as 0
    // below.
    const bool head_request = request.starts_with("HEAD ");
    LoopbackConnection connection(port);
    const int fd = connection.fd();
    if (fd < 0) return response;
    // A server may answer before it has read the whole request (an over-long line, say) and
    // close; what it sent back still counts.
    connection.send(request);

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string received;
    std::size_t head_end = std::string::npos;
    for (;;) {
        if (head_end == std::string::npos) {
            head_end = received.find("\r\n\r\n");
            if (head_end != std::string::npos) {
                response.head = received.substr(0, head_end);
                // The status starts at offset 9: "HTTP/1.1 200 OK" gives atoi("200 OK"), which is
                // 200. A head with any other start gives 0.
                response.status =
                    response.head.starts_with("HTTP/1.") ? std::atoi(response.head.c_str() + 9) : 0;
            }
        }
        if (head_end != std::string::npos) {
            const long long length = head_request ? 0 : content_length(response);
            // The 4 skips the blank line: with head_end 100 and a length of 5, the loop stops once
            // 109 bytes are in.
            if (length >= 0 && received.size() - head_end - 4 >= static_cast<std::size_t>(length))
                break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{fd, POLLIN, 0};
        // All reads share one deadline, so the whole exchange, not each read, is bounded by
        // timeout.
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[65536];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        received.append(buffer, static_cast<std::size_t>(got));
    }
    // The body is everything after the blank line, even bytes past Content-Length. Without a
    // complete head, both head and body stay empty.
    if (head_end != std::string::npos) response.body = received.substr(head_end + 4);
    return response;
}

bool accepts_connections(const char* address, std::uint16_t port) {
    // The temporary connection closes as soon as the expression ends.
    return LoopbackConnection(port, address).connected();
}

}  // namespace morvanel::testing
