// Why a request failed: one value for the page fetch, the download and the query, and the one
// way the program writes a status line.
#pragma once

#include <string>
#include <string_view>

namespace morvanel {

// Why a request failed, for the window to choose its words; the exact one-line text from the
// client travels beside it.
enum class FailureKind {
    none,
    bad_address,       // empty, malformed, or not http/https (a redirect to another scheme too)
    address_too_long,  // a part of the address is longer than its room
    host_not_found,    // the host's name (or the proxy's) does not resolve
    cannot_connect,    // the connection was refused, or the host cannot be reached
    timed_out,         // connecting took too long, or the server fell silent for too long
    tls,               // the secure connection failed: handshake or certificate
    broken_response,   // not HTTP, cut off, reset, or redirected in circles
    too_large,         // more than the size allowed, or than the memory at hand
    http_status,       // the final status is not 2xx where only 2xx will do
    cancelled,         // the caller asked to stop
    disk,              // the file could not be created, written, flushed or put in place
    file_exists,       // the target's name is taken and must not be replaced
    other,
};

// A failure as a value: its kind, one line saying why, for an http_status failure the status
// that caused it, and for a disk failure the system's error. The default value is no failure; a
// failure tests true.
//
//   if (const Failure& failure = result.failure) report(failure.reason);
struct Failure {
    FailureKind kind = FailureKind::none;
    // One line: the client's or the system's words, or the status line of an http_status
    // failure. Empty when there is no failure.
    std::string reason;
    // The final response's status and reason phrase for an http_status failure; 0 and empty
    // for the other kinds.
    long status = 0;
    std::string reason_phrase{};
    // For a disk failure, the system's error number (errno) behind it; 0 otherwise.
    int os_error = 0;

    explicit operator bool() const { return kind != FailureKind::none; }
};

// Whether `status` is a 2xx status, the only kind that counts as success where one is wanted.
inline bool is_success_status(long status) {
    return status >= 200 && status <= 299;
}

// A status line as the program writes it everywhere.
//
//   status_text(404, "Not Found") -> "HTTP 404 Not Found"
//   status_text(503, "")          -> "HTTP 503"
std::string status_text(long status, std::string_view reason_phrase);

// The failure of an answer whose status is not the one wanted: kind http_status, its status
// line as the reason.
Failure http_status_failure(long status, std::string reason_phrase);

}  // namespace morvanel
