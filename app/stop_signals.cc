#include "app/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <stdexcept>

#include "app/exit_codes.h"

namespace morvanel {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM};

std::atomic<int> caughtSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written in a signal handler");
// A self-pipe: the handler writes a byte, an event loop wakes up on the other end.
int wakePipe[2] = {-1, -1};
struct sigaction previousActions[std::size(kStopSignals)];

void onStopSignal(int signal) {
    const int savedErrno = errno;
    int none = 0;
    caughtSignal.compare_exchange_strong(none, signal);
    const char byte = 1;
    // Nothing to do when the pipe is full: it is readable already.
    [[maybe_unused]] const ssize_t written = ::write(wakePipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

StopSignals::StopSignals() {
    if (wakePipe[0] >= 0) throw std::logic_error("stop signals are caught already");
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("cannot make a pipe for the stop signals");
    }
    caughtSignal = 0;
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        ::sigaction(kStopSignals[i], &action, &previousActions[i]);
    }
}

StopSignals::~StopSignals() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        ::sigaction(kStopSignals[i], &previousActions[i], nullptr);
    }
    ::close(wakePipe[0]);
    ::close(wakePipe[1]);
    wakePipe[0] = wakePipe[1] = -1;
}

int StopSignals::caught() {
    return caughtSignal;
}

int StopSignals::descriptor() const {
    return wakePipe[0];
}

QuitOnStopSignal::QuitOnStopSignal(QObject* parent)
    : QObject(parent),
      notifier(new QSocketNotifier(stopSignals.descriptor(), QSocketNotifier::Read, this)) {
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        notifier->setEnabled(false);
        // The event loops end; the window, and a save it runs, go in order after them.
        QCoreApplication::exit(exit_code::kDone);
    });
}

}  // namespace morvanel
