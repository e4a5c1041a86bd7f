// morvanel-sample-service [--port N] [--head-timeout S]: a stand-in for the social-space service
// on 127.0.0.1, so the program has modules to list and play. Prints its origin as the first line
// on standard output, then answers until SIGINT or SIGTERM, which end it with exit code 0.
#include "sample/service/sample_service.h"

#include <pthread.h>

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string_view>

namespace {

constexpr int kUsageError = 2;

constexpr const char* kUsage =
    "usage: morvanel-sample-service [--port N] [--head-timeout S]\n"
    "Serves sample custom-window pages and Flash modules on 127.0.0.1, at port N or a free\n"
    "port, and prints its origin (http://127.0.0.1:PORT) as the first line. Accounts: 10001\n"
    "(four modules), 10002 (a module and a web page), 10003 (none). SIGINT or SIGTERM end it.\n"
    "A client has S seconds (1 to 3600, 5 by default) from connecting to send its request's\n"
    "head, at most 16 KiB; at most 128 connections are open at once.\n";

struct Options {
    int port = 0;
    int head_timeout = 5;  // seconds
    bool help = false;
};

// Reads `text` as a whole number from `low` to `high` into `value`.
bool read_number(std::string_view text, int low, int high, int& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= low &&
           value <= high;
}

// Gives false, having said why on standard error, for arguments it does not understand.
bool parse_arguments(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--port" && i + 1 < argc) {
            if (!read_number(argv[++i], 0, 65535, options.port)) {
                std::fprintf(stderr, "morvanel-sample-service: not a port: %s\n", argv[i]);
                return false;
            }
        } else if (argument == "--head-timeout" && i + 1 < argc) {
            if (!read_number(argv[++i], 1, 3600, options.head_timeout)) {
                std::fprintf(stderr, "morvanel-sample-service: not a time-out in seconds: %s\n",
                             argv[i]);
                return false;
            }
        } else {
            std::fprintf(stderr, "morvanel-sample-service: unknown argument: %s\n", argv[i]);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse_arguments(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return kUsageError;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }

    // The stop signals are blocked before any thread starts, so every thread inherits the mask
    // and only the sigwait below takes them. A reader that went away must not kill the process
    // either: a closed standard output or a client gone mid-answer are write errors, nothing more.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        morvanel::sample::HeadLimits limits;
        limits.time = std::chrono::seconds(options.head_timeout);
        morvanel::sample::SampleService service(limits);
        const auto origin = service.listen(options.port);
        if (!origin) {
            std::fprintf(stderr, "morvanel-sample-service: cannot listen on 127.0.0.1:%d\n",
                         options.port);
            return 1;
        }
        std::printf("%s\n", origin->c_str());
        std::fflush(stdout);

        const pthread_t main_thread = pthread_self();
        // SIGTERM is blocked in every thread and taken only by the sigwait below: this wakes the
        // main thread as a stop request would, it kills nothing.
        service.start([main_thread] {
            pthread_kill(main_thread, SIGTERM);  // NOLINT(bugprone-bad-signal-to-kill-thread)
        });
        int signal = 0;
        sigwait(&stop_signals, &signal);
        service.stop();
        if (service.failed()) {
            std::fputs("morvanel-sample-service: stopped answering\n", stderr);
            return 1;
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "morvanel-sample-service: %s\n", error.what());
        return 1;
    }
}
