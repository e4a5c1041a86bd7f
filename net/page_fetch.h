// One synchronous HTTP GET of a page, on the calling thread, over that thread's own libcurl
// handle.
//
// Handles and threads: each thread that fetches has a client handle of its own, created by its
// first fetch (or download), reused by every later one on that thread and closed when the thread
// ends. No handle is ever shared between threads, so any number of threads may fetch at once. A
// fetch may be cancelled from any other thread through FetchOptions::cancellation: it then ends
// at once, whatever it waits for (a name, a connection, a head, a body).
//
// What reaches the server: "GET <path?query> HTTP/1.0" (the URL's fragment cut off), Host, the
// User-Agent `kUserAgent` and one "Accept: */*"; no body, no cache. Redirects are followed (at
// most 10, http and https only) and the final response's body is the result, whatever its
// status. The body is read to the end of the connection, whatever its Content-Length says, but
// never past FetchOptions::max_bytes (512 MiB unless told otherwise): a body that grows past it
// ends the fetch as too_large, and what was read of it is given back to the system, not kept.
// While it reads, the fetch holds about the body's size and never much more than the cap. The
// standard proxy variables (http_proxy, https_proxy, no_proxy) apply; https verifies
// certificates.
#pragma once

#include <string>
#include <string_view>

#include "net/http_client.h"

namespace morvanel {

struct FetchResult {
    // The body bytes: all of them, the bytes read before a failure, or none. A body too large
    // (or too large for the memory at hand) leaves none.
    std::string bytes;
    // Whether a response came back at all (any status); false means nothing was answered.
    bool response_arrived = false;
    // The HTTP status of the final response, 0 when none arrived.
    long status = 0;
    // The reason phrase of the final response's status line ("Not Found"), empty when it had
    // none or none arrived.
    std::string reason_phrase;
    // The final response's Content-Type value as the server sent it (the last one, without the
    // spaces around it), such as "text/html; charset=GBK"; empty when it sent none. It tells
    // the page's charset, and is a server's text like any other.
    std::string content_type;
    // Why the fetch failed; no failure when it did not. A status other than 2xx is no failure of
    // the fetch: its page is the result.
    Failure failure;
};
// Fetches `url` and tells how it went. Never throws; every failure is described in the result.
FetchResult fetch(std::string_view url, const FetchOptions& options = {});

// The bytes up to the first zero byte, unchanged: the page's text, in the page's own charset.
std::string bytes_to_text(std::string_view bytes);
// The same, taking over the bytes' storage instead of copying a page that may be large.
std::string bytes_to_text(std::string&& bytes);

// How many times the calling thread's client handle has been created; it is created once and
// reused, so this stays at 1 after the thread's first request that needs it (and is 0 on a
// thread that has made none).
int client_handle_creations();

}  // namespace morvanel
