// A program run as a child process, the way a script runs the sample service: its standard output
// on a pipe, its standard error shared with the test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace morvanel::testing {

class ChildProcess {
public:
    enum class Output {
        read,           // a pipe the test reads
        closed_reader,  // a pipe whose reading end is already closed
    };

    // Starts `program` with `arguments`. Throws std::runtime_error when it cannot be started.
    explicit ChildProcess(const std::string& program,
                          const std::vector<std::string>& arguments = {},
                          Output output = Output::read);
    // Kills the process if it still runs, and reaps it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The first line the process printed, without its line end; empty when no whole line came
    // within `timeout`.
    std::string first_line(std::chrono::milliseconds timeout = std::chrono::seconds(20));

    pid_t pid() const { return pid_; }

    // Sends `signal` to the process.
    void send_signal(int signal) const;

    // Waits up to `timeout` for the process to end; gives its status as waitpid() reports it, or
    // nothing when it still runs.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    pid_t pid_ = -1;
    int output_ = -1;  // the pipe's reading end, or -1
    std::optional<int> status_;
};

// The port of an origin such as "http://127.0.0.1:40123"; 0 when it has none.
std::uint16_t origin_port(const std::string& origin);

}  // namespace morvanel::testing
