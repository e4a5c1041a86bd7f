#include "tests/support/scripted_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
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

int listening_socket(std::uint16_t& port, int backlog = 64) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address = loopback(0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, backlog) != 0) {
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

// Waits until the client has acknowledged every byte sent on `fd` (they are in its socket then,
// read or not), the connection fails, or the wake pipe fires. The kernel tells no event for it,
// so this looks every millisecond; on loopback it takes microseconds.
void wait_until_acknowledged(int fd, int wake) {
    for (int waited_ms = 0; waited_ms < 10'000; ++waited_ms) {
        int unacknowledged = 0;
        if (::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0) return;
        pollfd woken{wake, POLLIN, 0};
        if (::poll(&woken, 1, 1) != 0) return;
    }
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
Step wait_for(std::shared_ptr<const Gate> gate) {
    Step step{Step::Kind::wait_for, {}, {}};
    step.gate = std::move(gate);
    return step;
}
Step receive() {
    return {Step::Kind::receive, {}, {}};
}
Step reached(std::shared_ptr<const Gate> gate) {
    Step step{Step::Kind::reached, {}, {}};
    step.gate = std::move(gate);
    return step;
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
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

bool ScriptedServer::wait_for_connections(std::size_t count,
                                          std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return connections_ >= count; });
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
    {
        const std::lock_guard lock(mutex_);
        ++connections_;
    }
    arrived_.notify_all();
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
        {
            const std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        arrived_.notify_all();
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
                wait_until_acknowledged(client, wake_[0]);
                const linger hard{1, 0};
                ::setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                open = false;
                break;
            }
            case Step::Kind::wait_for: {
                // The client may quit meanwhile; that ends the wait too.
                pollfd fds[3] = {
                    {step.gate->fd(), POLLIN, 0}, {wake_[0], POLLIN, 0}, {client, POLLRDHUP, 0}};
                while (::poll(fds, 3, -1) < 0 && errno == EINTR) {
                }
                open = (fds[0].revents & POLLIN) != 0 && (fds[1].revents & POLLIN) == 0;
                break;
            }
            case Step::Kind::reached:
                step.gate->open();
                break;
            case Step::Kind::receive:
                open =
                    wait_readable(client, wake_[0]) && ::recv(client, buffer, sizeof buffer, 0) > 0;
                break;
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

namespace morvanel::testing {

UnansweredPort::UnansweredPort() {
    // A backlog of 0 queues one connection; the filler takes that place, and no one accepts it.
    listener_ = listening_socket(port_, 0);
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port_);
    if (filler_ < 0 ||
        ::connect(filler_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot fill the listener's queue");
    }
}

UnansweredPort::~UnansweredPort() {
    ::close(filler_);
    ::close(listener_);
}

std::string UnansweredPort::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

bool UnansweredPort::wait_for_connect_attempt(std::chrono::milliseconds timeout) const {
    // The system's table of TCP sockets lists a half-open one to this port with state 02
    // (SYN_SENT). It tells no event, so this looks every millisecond.
    char remote[16];
    std::snprintf(remote, sizeof remote, "0100007F:%04X", port_);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        std::ifstream table("/proc/net/tcp");
        std::string line;
        std::getline(table, line);  // the column titles
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot;
            std::string local;
            std::string peer;
            std::string state;
            fields >> slot >> local >> peer >> state;
            if (peer == remote && state == "02") return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

}  // namespace morvanel::testing
