// A one-way gate between threads: closed at first, opened once by any thread, and then open for
// good. Waiting for it is waiting for an event, never for a time; its descriptor also lets a
// thread wait for it beside others in one poll().
//
//   auto gate = std::make_shared<testing::Gate>();
//   server.respond({testing::send(head + "half"), testing::wait_for(gate), testing::send("rest")});
//   ...                // the client has the first half, and no more
//   gate->open();      // now the server sends the rest
#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace morvanel::testing {

class Gate {
public:
    Gate() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (fd_ < 0) throw std::runtime_error("eventfd failed");
    }
    ~Gate() { ::close(fd_); }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    // Opens the gate; any thread, any number of times.
    void open() const {
        const std::uint64_t one = 1;
        (void)::write(fd_, &one, sizeof one);
    }
    // Waits until the gate is open or `timeout` has passed; gives whether it is open.
    bool wait(std::chrono::milliseconds timeout) const {
        pollfd ready{fd_, POLLIN, 0};
        return ::poll(&ready, 1, static_cast<int>(timeout.count())) > 0;
    }
    bool is_open() const { return wait(std::chrono::milliseconds(0)); }
    // Readable once the gate is open (and for good: nothing ever reads it).
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace morvanel::testing
