// What every HTTP request of the program shares: the request's shape and limits, the time-outs,
// the kinds of failure, and the one process-wide set-up of the HTTP client.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace morvanel {

inline constexpr std::string_view kUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

// Room for the parts of a URL; a URL with a longer part is not requested.
inline constexpr std::size_t kMaxHostLength = 256;
inline constexpr std::size_t kMaxPathAndQueryLength = 2048;
inline constexpr std::size_t kMaxUserLength = 128;
inline constexpr std::size_t kMaxPasswordLength = 128;

struct FetchOptions {
    // Time allowed to make the connection.
    std::chrono::milliseconds connect_timeout{60'000};
    // Time allowed without a byte from the server once connected, waiting for the response
    // included. A server that trickles bytes never hits it.
    std::chrono::milliseconds idle_timeout{60'000};
};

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
    http_status,       // the final status is not 2xx (downloads; a page fetch takes any status)
    cancelled,         // the caller asked to stop
    disk,              // the file could not be created, written, flushed or put in place
    file_exists,       // the target's name is taken and must not be replaced
    other,
};

// Sets up the HTTP client for the process, once; later calls only tell how that went. Every
// request does this itself when needed, from any thread; calling it at start, before the first
// thread, also keeps the client's global set-up away from other libraries' threads.
bool prepare_http_client();

}  // namespace morvanel
