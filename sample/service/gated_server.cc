#include "sample/service/gated_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

namespace morvanel::sample {
namespace {

using Clock = std::chrono::steady_clock;

// What the library reads a request from: the head the gate collected, then the end of the
// stream, so the library never waits on the client. What it writes goes to the socket, all of it
// by one deadline.
class HeadStream final : public httplib::Stream {
public:
    HeadStream(int socket, std::string head, Clock::time_point deadline)
        : socket_(socket), head_(std::move(head)), deadline_(deadline) {}

    bool is_readable() const override { return read_ < head_.size(); }
    bool is_writable() const override { return wait_writable(); }

    ssize_t read(char* ptr, std::size_t size) override {
        const std::size_t count = std::min(size, head_.size() - read_);
        std::copy_n(head_.data() + read_, count, ptr);
        read_ += count;
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char* ptr, std::size_t size) override {
        for (;;) {
            const ssize_t sent = ::send(socket_, ptr, size, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent >= 0) return sent;
            if ((errno != EAGAIN && errno != EINTR) || !wait_writable()) return -1;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        address_of(::getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        address_of(::getsockname, ip, port);
    }
    socket_t socket() const override { return socket_; }

private:
    // Whether the socket takes bytes before the deadline.
    bool wait_writable() const {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
        pollfd writable{socket_, POLLOUT, 0};
        return left > 0 && ::poll(&writable, 1, static_cast<int>(left)) > 0;
    }

    // The address `name` (getpeername or getsockname) gives, when it is IPv4: the service
    // listens on 127.0.0.1 only.
    void address_of(int (*name)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        char text[INET_ADDRSTRLEN] = {};
        if (name(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            address.sin_family != AF_INET ||
            ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) == nullptr)
            return;
        ip = text;
        port = ntohs(address.sin_port);
    }

    const int socket_;
    const std::string head_;
    std::size_t read_ = 0;
    const Clock::time_point deadline_;
};

// The library hands each accepted connection to a task queue as a call of
// process_and_close_socket(); this queue makes that call at once, on the accepting thread, since
// all it does here is to admit the connection to the gate.
class AtOnce final : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

bool names_range(std::string_view line) {
    constexpr std::string_view kName = "range:";
    return line.size() >= kName.size() &&
           ::strncasecmp(line.data(), kName.data(), kName.size()) == 0;
}

}  // namespace

std::string without_ranges(std::string_view head) {
    std::string kept;
    kept.reserve(head.size());
    for (std::size_t at = 0; at < head.size();) {
        const std::size_t end = std::min(head.find('\n', at), head.size() - 1) + 1;
        const std::string_view line = head.substr(at, end - at);
        if (at == 0 || !names_range(line)) kept += line;
        at = end;
    }
    return kept;
}

GatedServer::GatedServer(HeadLimits limits, std::chrono::milliseconds answer_time)
    : limits_(limits),
      answer_time_(answer_time),
      workers_(std::in_place, CPPHTTPLIB_THREAD_POOL_COUNT),
      gate_(limits, [this](int socket, std::string head) {
          // A copyable job for the pool: the head goes along in a shared string.
          auto shared = std::make_shared<const std::string>(std::move(head));
          workers_->enqueue([this, socket, shared] { answer(socket, *shared); });
      }) {
    new_task_queue = [] { return new AtOnce; };
}

GatedServer::~GatedServer() {
    shut_down();
}

void GatedServer::shut_down() {
    gate_.stop();
    if (workers_) {
        workers_->shutdown();
        workers_.reset();
    }
}

bool GatedServer::widen_backlog() {
    // listen() again on a listening socket changes only its backlog.
    return ::listen(svr_sock_, static_cast<int>(limits_.connections)) == 0;
}

bool GatedServer::process_and_close_socket(socket_t socket) {
    gate_.admit(socket);
    return true;
}

void GatedServer::answer(int socket, const std::string& head) {
    HeadStream stream(socket, without_ranges(head), Clock::now() + answer_time_);
    bool connection_closed = false;
    process_request(stream, /*close_connection=*/true, connection_closed, nullptr);
    gate_.close(socket);
}

}  // namespace morvanel::sample
