/*
 * Starts a program through posix_spawn with its standard output on a pipe, and lets the test read
 * that output, signal the child and reap it. The constructor leaves the pipe's reading end in
 * output_, or -1, which first_line() reads a byte at a time until a line end or the deadline.
 * wait_for_exit() records the waitpid() status in status_, and the destructor uses that field to
 * decide whether it must still kill and reap the child.
 */
#include "tests/sample/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <stdexcept>
#include <thread>

namespace morvanel::testing {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           Output output) {
    int pipe_ends[2];
    // With O_CLOEXEC neither end leaks into the child; its only copy is the dup2() onto standard
    // output, which does not carry the flag.
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // With its reader closed before the spawn, the child's writes to standard output meet a pipe
    // nobody reads.
    if (output == Output::closed_reader) {
        ::close(pipe_ends[0]);
        pipe_ends[0] = -1;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    // The child starts as from a shell, whatever this process ignores or blocks: a runner that
    // ignores SIGPIPE would otherwise hide what a closed output does to the child.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGPIPE, SIGINT, SIGTERM}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // argv points into program and arguments, which outlive the spawn; argv[0] is the program path
    // and a nullptr ends the list.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const int failed =
        posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]);
    output_ = pipe_ends[0];
    // posix_spawn returns an error number rather than setting errno. The pipe is closed here
    // because a throwing constructor never runs the destructor.
    if (failed != 0) {
        if (output_ >= 0) ::close(output_);
        throw std::runtime_error("cannot start " + program);
    }
}

ChildProcess::~ChildProcess() {
    // Only wait_for_exit() sets status_. Without it the child may still run, so it is killed and
    // then waited for, leaving no zombie.
    if (!status_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (output_ >= 0) ::close(output_);
}

std::string ChildProcess::first_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    while (output_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{output_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
        char byte = 0;
        // A read of 0 (the child closed its output) or an error ends the search; reading a single
        // byte leaves anything after the line end in the pipe.
        if (::read(output_, &byte, 1) != 1) break;
        if (byte == '\n') return line;
        line += byte;
    }
    // A partial line with no line end is dropped, and so is one that arrives after the deadline.
    return {};
}

void ChildProcess::send_signal(int signal) const {
    ::kill(pid_, signal);
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
        int status = 0;
        // With WNOHANG the child is checked every 10 ms; with a timeout of 0 it is checked exactly
        // once.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
        } else if (std::chrono::steady_clock::now() >= deadline) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Once status_ is set, later calls return it at once, without calling waitpid() again.
    return status_;
}

std::uint16_t origin_port(const std::string& origin) {
    const std::size_t colon = origin.rfind(':');
    std::uint16_t port = 0;
    if (colon == std::string::npos) return 0;
    const char* end = origin.data() + origin.size();
    const auto [stop, error] = std::from_chars(origin.data() + colon + 1, end, port);
    // A trailing path (stop != end) or a number above 65535 (result_out_of_range) also gives 0.
    return error == std::errc() && stop == end ? port : 0;
}

}  // namespace morvanel::testing
