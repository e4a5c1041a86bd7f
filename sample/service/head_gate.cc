#include "sample/service/head_gate.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace morvanel::sample {
namespace {

using Clock = std::chrono::steady_clock;

// A waiting connection's socket, closed when the entry goes unless it was handed on.
class Socket {
public:
    explicit Socket(int socket) : socket_(socket) {}
    ~Socket() {
        if (socket_ >= 0) ::close(socket_);
    }
    Socket(Socket&& other) noexcept : socket_(std::exchange(other.socket_, -1)) {}
    Socket& operator=(Socket&& other) noexcept {
        std::swap(socket_, other.socket_);
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int get() const { return socket_; }
    bool owned() const { return socket_ >= 0; }
    int release() { return std::exchange(socket_, -1); }

private:
    int socket_;
};

struct Waiting {
    Socket socket;
    Clock::time_point deadline;
    std::string head;   // read so far
    bool done = false;  // handed on or to be closed
};

// Whether `head` holds the blank line that ends a request head, searching from `from`. The
// library wants CR LF; a bare LF LF also ends the wait, so that such a request gets the library's
// 400 at once rather than waiting for its deadline.
bool ends_head(std::string_view head, std::size_t from) {
    const std::string_view tail = head.substr(from);
    return tail.find("\r\n\r\n") != std::string_view::npos ||
           tail.find("\n\n") != std::string_view::npos;
}

enum class Progress { waiting, arrived, closed };

// Reads what `entry`'s client has sent since, without ever holding more than `limit` bytes.
Progress read_more(Waiting& entry, std::size_t limit) {
    char buffer[4096];
    const std::size_t room = std::min(limit - entry.head.size(), sizeof buffer);
    const ssize_t got = ::recv(entry.socket.get(), buffer, room, MSG_DONTWAIT);
    if (got == 0) return Progress::closed;
    if (got < 0) return errno == EAGAIN || errno == EINTR ? Progress::waiting : Progress::closed;
    // The blank line may straddle two reads.
    const std::size_t from = entry.head.size() < 3 ? 0 : entry.head.size() - 3;
    entry.head.append(buffer, static_cast<std::size_t>(got));
    return ends_head(entry.head, from) || entry.head.size() >= limit ? Progress::arrived
                                                                     : Progress::waiting;
}

int milliseconds_until(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, 60'000));
}

}  // namespace

HeadGate::HeadGate(HeadLimits limits, Handover handover)
    : limits_(limits), handover_(std::move(handover)), wake_(::eventfd(0, EFD_CLOEXEC)) {
    if (wake_ < 0) throw std::runtime_error("cannot make an eventfd");
    thread_ = std::thread([this] { run(); });
}

HeadGate::~HeadGate() {
    stop();
    ::close(wake_);
}

void HeadGate::admit(int socket) {
    ++open_;
    {
        const std::lock_guard lock(mutex_);
        if (!stopping_) {
            arrivals_.push_back(socket);
            socket = -1;
        }
    }
    if (socket >= 0) {
        close(socket);
        return;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
}

void HeadGate::close(int socket) {
    ::close(socket);
    --open_;
}

void HeadGate::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
}

void HeadGate::run() {
    // In order of arrival, so the first has the nearest deadline.
    std::vector<Waiting> waiting;
    std::vector<pollfd> watched;
    for (;;) {
        std::vector<int> arrived;
        {
            const std::lock_guard lock(mutex_);
            if (stopping_) {
                for (const int socket : arrivals_) close(socket);
                arrivals_.clear();
                break;
            }
            arrived.swap(arrivals_);
        }
        for (const int socket : arrived) {
            if (open_ > limits_.connections) {
                if (waiting.empty()) {
                    close(socket);
                    continue;
                }
                waiting.erase(waiting.begin());
                --open_;
            }
            waiting.push_back({Socket(socket), Clock::now() + limits_.time, {}});
        }

        watched.assign(1, pollfd{wake_, POLLIN, 0});
        for (const Waiting& entry : waiting) watched.push_back({entry.socket.get(), POLLIN, 0});
        const int timeout = waiting.empty() ? -1 : milliseconds_until(waiting.front().deadline);
        // Should poll fail, no revents are set: the deadlines still hold, and the next round
        // tries again.
        ::poll(watched.data(), watched.size(), timeout);
        if (watched[0].revents != 0) {
            std::uint64_t wakes = 0;
            [[maybe_unused]] const ssize_t read = ::read(wake_, &wakes, sizeof wakes);
        }

        const Clock::time_point now = Clock::now();
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            Waiting& entry = waiting[i];
            const Progress progress =
                watched[i + 1].revents != 0 ? read_more(entry, limits_.bytes) : Progress::waiting;
            if (progress == Progress::arrived) {
                handover_(entry.socket.release(), std::move(entry.head));
                entry.done = true;
            } else {
                entry.done = progress == Progress::closed || now >= entry.deadline;
            }
        }
        // What is still owned here is closed as it goes.
        std::erase_if(waiting, [this](const Waiting& entry) {
            if (entry.done && entry.socket.owned()) --open_;
            return entry.done;
        });
    }
}

}  // namespace morvanel::sample
