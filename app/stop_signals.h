// SIGINT and SIGTERM (Ctrl+C, a stop from the session or a service manager) as requests to stop,
// so that the program ends its work in order: a save that runs removes its part file instead of
// leaving it behind when the process dies in mid-write.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace morvanel {

// Catches SIGINT and SIGTERM for as long as it lives, and handles them as before once it goes.
// One at a time in a process. What a caught signal does is up to the program: it reads caught(),
// or waits for descriptor() to become readable.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The first stop signal caught so far, or 0. Safe from any thread.
    static int caught();
    // Readable once a stop signal has been caught.
    int descriptor() const;
};

// The window's way with the stop signals: the first one quits the application's event loops
// with exit code 0, as closing the window does, and the program shuts down in order (a save that
// runs is abandoned and leaves no part file). Create it once the application exists.
class QuitOnStopSignal : public QObject {
public:
    explicit QuitOnStopSignal(QObject* parent = nullptr);

private:
    StopSignals stopSignals;
    QSocketNotifier* notifier;
};

}  // namespace morvanel
