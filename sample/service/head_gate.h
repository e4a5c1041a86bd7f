// Where a new connection waits until its request head has arrived. One thread watches every
// waiting connection at once, so a client that sends its head a byte at a time, or sends nothing,
// holds a place here and the bytes it sent, never a thread that answers requests. A head must
// arrive within a time and a size, counted over the whole head rather than per read:
//
//   a head that ends (CR LF CR LF, or LF LF) in time    handed on whole
//   a head that reaches the size without ending         handed on cut at the size
//   a client that closes, or has not ended its head     closed, nothing handed on
//   by the deadline
//
// The gate also keeps a limit on the connections open at once, waiting here or handed on: when a
// new one would pass it, the connection that has waited longest here is closed to make room (it
// is the nearest to its deadline; a fresh one is likely a fast client), or, when none waits, the
// new one is closed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace morvanel::sample {

struct HeadLimits {
    std::size_t bytes =
        std::size_t{16} * 1024;  // the request line and the header lines, with their line ends
    std::chrono::milliseconds time = std::chrono::seconds(5);  // from the connection's arrival
    std::size_t connections = 128;  // open at once, waiting here or handed on
};

class HeadGate {
public:
    // Called on the gate's thread with a connection whose head has arrived (whole, or cut at the
    // size limit) and everything read from it: the head, and whatever came after it in the same
    // reads. From then on the socket is the receiver's, who gives it back to close().
    using Handover = std::function<void(int socket, std::string head)>;

    HeadGate(HeadLimits limits, Handover handover);
    ~HeadGate();  // stop()
    HeadGate(const HeadGate&) = delete;
    HeadGate& operator=(const HeadGate&) = delete;

    // Takes `socket`, a connection just accepted, into the gate, which closes it in the end. Any
    // thread.
    void admit(int socket);

    // Closes `socket`, a connection handed on, freeing its place among the open ones. Any thread.
    void close(int socket);

    // Closes the connections still waiting and admitted later, and joins the gate's thread; none
    // is handed on afterwards. Idempotent.
    void stop();

private:
    void run();

    const HeadLimits limits_;
    const Handover handover_;
    int wake_ = -1;                     // an eventfd that wakes the gate's thread
    std::atomic<std::size_t> open_{0};  // admitted and not yet closed
    std::mutex mutex_;                  // guards what follows
    std::vector<int> arrivals_;         // admitted, not yet watched
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace morvanel::sample
