#include "tests/support/scripted_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace morvanel::testing {
namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int listening_socket(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address = loopback(0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 64) != 0) {
        ::close(fd);
        throw std::runtime_error("bind or listen failed");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// Waits until `fd` is readable or the wake pipe fires; gives false on the latter.
bool wait_readable(int fd, int wake, int timeout_ms = -1) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeout_ms);
    return ready > 0 && (fds[1].revents & POLLIN) == 0 && fds[0].revents != 0;
}

// Writes all of `bytes`; gives false when the peer is gone or the wake pipe fires, so a client
// that stops reading cannot hold the server up on its way out.
bool send_all(int fd, std::string_view bytes, int wake) {
    while (!bytes.empty()) {
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if ((fds[1].revents & POLLIN) != 0) return false;
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

}  // namespace

Step send(std::string bytes) {
    return {Step::Kind::send, std::move(bytes), {}};
}
Step pause(std::chrono::milliseconds delay) {
    return {Step::Kind::pause, {}, delay};
}
Step reset() {
    return {Step::Kind::reset, {}, {}};
}
Step stall() {
    return {Step::Kind::stall, {}, {}};
}
Step send_repeated(std::string block, std::size_t times) {
    return {Step::Kind::send_repeated, std::move(block), {}, times};
}
Step unasked() {
    return {Step::Kind::unasked, {}, {}};
}

std::string http_response(std::string_view status, std::string_view headers,
                          std::string_view body) {
    std::string response = "HTTP/1.0 ";
    response.append(status).append("\r\n").append(headers).append("\r\n").append(body);
    return response;
}

Script page(std::string_view body) {
    return {send(http_response(
        "200 OK",
        "Content-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) + "\r\n",
        body))};
}

ScriptedServer::ScriptedServer() {
    listener_ = listening_socket(port_);
    if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    last_script_ = page("");
    thread_ = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer() {
    stopping_ = true;
    const char byte = 0;
    (void)::write(wake_[1], &byte, 1);
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

std::string ScriptedServer::origin() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::string ScriptedServer::url(std::string_view path) const {
    return origin() + std::string(path);
}

void ScriptedServer::respond(Script script) {
    const std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
}

std::vector<std::string> ScriptedServer::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

bool ScriptedServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (requests().size() >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return requests().size() >= count;
}

Script ScriptedServer::next_script() {
    const std::lock_guard lock(mutex_);
    if (!scripts_.empty()) {
        last_script_ = std::move(scripts_.front());
        scripts_.pop_front();
    }
    return last_script_;
}

void ScriptedServer::serve() {
    while (!stopping_) {
        if (!wait_readable(listener_, wake_[0])) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        answer(client);
    }
}

void ScriptedServer::answer(int client) {
    const Script script = next_script();
    const bool unasked = !script.empty() && script.front().kind == Step::Kind::unasked;
    // Read the request head; the client sends no body.
    std::string request;
    char buffer[4096];
    while (!unasked && request.find("\r\n\r\n") == std::string::npos) {
        if (!wait_readable(client, wake_[0], 10'000)) break;
        const ssize_t received = ::recv(client, buffer, sizeof buffer, 0);
        if (received <= 0) break;
        request.append(buffer, static_cast<std::size_t>(received));
    }
    if (!unasked) {
        const std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }

    bool open = true;
    for (const Step& step : script) {
        if (!open || stopping_) break;
        switch (step.kind) {
            case Step::Kind::unasked:
                break;
            case Step::Kind::send:
                open = send_all(client, step.bytes, wake_[0]);
                break;
            case Step::Kind::send_repeated:
                for (std::size_t i = 0; open && i < step.times && !stopping_; ++i) {
                    open = send_all(client, step.bytes, wake_[0]);
                }
                break;
            case Step::Kind::pause: {
                pollfd wake{wake_[0], POLLIN, 0};
                ::poll(&wake, 1, static_cast<int>(step.delay.count()));
                break;
            }
            case Step::Kind::reset: {
                const linger hard{1, 0};
                ::setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                open = false;
                break;
            }
            case Step::Kind::stall:
                // Sit on the connection until the client gives up or the server stops.
                while (wait_readable(client, wake_[0]) &&
                       ::recv(client, buffer, sizeof buffer, 0) > 0) {
                }
                open = false;
                break;
        }
    }
    ::close(client);
}

std::uint16_t closed_port() {
    std::uint16_t port = 0;
    const int fd = listening_socket(port);
    ::close(fd);  // nothing listens there now; the system will not hand it out again at once
    return port;
}

}  // namespace morvanel::testing
