// The libcurl set-up that the page fetch and the download share, so that both follow the same
// rules: http and https only (redirects too, at most 10), the standard proxy variables, verified
// certificates, a connect time-out and an idle time-out, one "HTTP/1.0" request shape, and a
// cancellation that ends a transfer at once in every state. Internal to net/.
#pragma once

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "net/http_client.h"

namespace morvanel::curl {

// The longest a transfer sleeps without looking at its clock and its hooks; a cancel does not
// wait for it.
inline constexpr std::chrono::milliseconds kLookInterval{100};

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

// What one transfer at a time runs on: an easy handle and the multi handle that drives it, so
// that the waiting thread sleeps in curl_multi_poll, which a cancel can wake.
struct Session {
    EasyHandle easy;
    MultiHandle multi;

    explicit operator bool() const { return easy && multi; }
};

// The calling thread's own session, for every request the thread makes: created by its first
// request, reused by every later one (the multi handle keeps the certificate store it loaded),
// and closed when the thread ends. No session is shared between threads. Null when the client
// cannot start; the thread's next request tries again. A transfer's hooks must not make a
// request of their own on its thread.
const Session* session_of_this_thread();
// How many times the calling thread's session has been created.
int sessions_created_on_this_thread();

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

// Parses `text` as it stands (nothing is percent-encoded) and checks its scheme and every part
// against its room. Gives null, and says why in `refusal`, when the URL must not be requested.
Url parse_request_url(std::string_view text, Failure& refusal);

// The kind of failure a transfer that ended with `code` had.
FailureKind failure_kind_of(CURLcode code);

// One GET over a session's easy handle, set up by the constructor, which resets the handle
// first; the destructor resets it again. The caller may add options of its own and hooks before
// perform(). Hooks run on the performing thread and must not throw.
class Transfer {
public:
    Transfer(const Session& session, CURLU* url, const FetchOptions& options);
    // Over an easy handle of the caller's own, which a multi handle of the transfer's own
    // drives. A request that can should run on its thread's session instead.
    Transfer(CURL* handle, CURLU* url, const FetchOptions& options);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Takes each piece of the final response's body, in order; false ends the transfer.
    std::function<bool(std::string_view bytes)> on_body;
    // Told when a response's head is complete (redirects and the final response alike); the
    // handle's status and Content-Length describe that response then. False ends the transfer.
    std::function<bool()> on_head;
    // Asked often while the transfer runs, silence included (at least every kLookInterval),
    // and once more when it has ended; false ends the transfer.
    std::function<bool()> keep_going;

    // Runs the transfer to its end: done, failed, out of time, stopped by a hook or cancelled.
    CURLcode perform();

    CURL* handle() const { return handle_; }
    // Whether a response came back at all (any status).
    bool response_arrived() const { return response_arrived_; }
    // The final response's status, 0 when none arrived.
    long status() const { return status_; }
    // The final response's reason phrase ("Not Found"), empty when it had none.
    const std::string& reason_phrase() const { return reason_phrase_; }
    // The final response's Content-Type value as it came, without the spaces around it; empty
    // when it had none.
    const std::string& content_type() const { return content_type_; }
    // How the transfer failed as the client sees it, after perform() gave `code`: the idle
    // time-out, a head cut off, or the client's own error. Nothing when it went through; a hook
    // that ended the transfer knows its own reason better.
    Failure transport_failure(CURLcode code) const;

private:
    static std::size_t receive_body(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t receive_header(char* data, std::size_t size, std::size_t count, void* self);
    static int connected(void* self, char* primary_ip, char* local_ip, int primary_port,
                         int local_port);
    // Runs the session until the transfer is done or must stop, and gives how it ended.
    CURLcode run();
    // Whether the transfer must stop now: cancelled, idle too long, or a hook says so.
    bool must_stop();

    using Clock = std::chrono::steady_clock;

    void set_up(CURLU* url, const FetchOptions& options);

    CURL* handle_;
    MultiHandle own_multi_;  // only for a transfer over a bare easy handle
    CURLM* multi_;
    std::chrono::milliseconds idle_timeout_;
    const Cancellation* cancellation_;
    Clock::time_point last_activity_ = Clock::now();
    bool connected_ = false;  // the connect time-out governs until then
    bool idle_expired_ = false;
    bool response_arrived_ = false;
    bool head_complete_ = false;  // the latest response's head has reached its blank line
    long status_ = 0;
    std::string reason_phrase_;
    std::string content_type_;
    std::array<char, CURL_ERROR_SIZE> error_buffer_{};
};

}  // namespace morvanel::curl
