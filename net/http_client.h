// What every HTTP request of the program shares: the request's shape and limits, the time-outs,
// and the one process-wide set-up of the HTTP client. Failures are net/failure.h's.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/cancellation.h"
#include "net/failure.h"

namespace morvanel {

inline constexpr std::string_view kUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

// Room for the parts of a URL; a URL with a longer part is not requested.
inline constexpr std::size_t kMaxHostLength = 256;
inline constexpr std::size_t kMaxPathAndQueryLength = 2048;
inline constexpr std::size_t kMaxUserLength = 128;
inline constexpr std::size_t kMaxPasswordLength = 128;

// The largest page a fetch reads: a body that grows past it fails the fetch as too_large.
inline constexpr std::uint64_t kMaxPageBytes = std::uint64_t{512} << 20;

struct FetchOptions {
    // Time allowed to make the connection.
    std::chrono::milliseconds connect_timeout{60'000};
    // Time allowed without a byte from the server once connected, waiting for the response
    // included. A server that trickles bytes never hits it.
    std::chrono::milliseconds idle_timeout{60'000};
    // Stops the request, from another thread, when cancelled; it then fails as cancelled. Must
    // outlive the request. None: the request runs to its end.
    const Cancellation* cancellation = nullptr;
    // The largest body accepted; what the request does past it is its own (see fetch() and
    // download(), whose default is smaller).
    std::uint64_t max_bytes = kMaxPageBytes;
};

// Sets up the HTTP client for the process, once; later calls only tell how that went. Every
// request does this itself when needed, from any thread (libcurl 7.84 and later set up safely
// beside other threads); the first call loads libcurl (net/curl_library.cc).
bool prepare_http_client();

}  // namespace morvanel
