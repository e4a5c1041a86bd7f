// One synchronous HTTP GET of a page, over the process's one libcurl handle.
//
// What reaches the server: "GET <path?query> HTTP/1.0" (the URL's fragment cut off), Host, the
// User-Agent below and one "Accept: */*"; no body, no cache. Redirects are followed (at most 10,
// http and https only) and the final response's body is the result, whatever its status. The
// body is read to the end of the connection, whatever its Content-Length says. The standard
// proxy variables (http_proxy, https_proxy, no_proxy) apply; https verifies certificates.
#pragma once

#include <chrono>
#include <string>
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

struct FetchResult {
    // The body bytes: all of them, the bytes read before a failure, or none.
    std::string bytes;
    // Whether a response came back at all (any status); false means nothing was answered.
    bool response_arrived = false;
    // The HTTP status of the final response, 0 when none arrived.
    long status = 0;
    // One line saying why the fetch failed, from the client; empty when it did not.
    std::string error;

    bool failed() const { return !error.empty(); }
};

// Fetches `url` and tells how it went. Never throws; every failure is described in the result.
FetchResult fetch(std::string_view url, const FetchOptions& options = {});

// The body bytes of `url`: all of them, the bytes read before a failure, or none.
std::string fetch_page(std::string_view url);

// The bytes up to the first zero byte, unchanged: the page's text in code page 936.
std::string bytes_to_text(std::string_view bytes);
// The same, taking over the bytes' storage instead of copying a page that may be large.
std::string bytes_to_text(std::string&& bytes);

// How many times the process's client handle has been created; it is created once and reused,
// so this stays at 1 after the first fetch that needs it.
int client_handle_creations();

}  // namespace morvanel
