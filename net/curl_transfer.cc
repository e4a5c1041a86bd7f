#include "net/curl_transfer.h"

#include <cctype>
#include <mutex>
#include <optional>

namespace morvanel {
namespace {

// libcurl's process-wide state: set up once, by whichever thread asks first, and torn down at
// exit after every static that holds an easy handle (those ask for it first, so they go first).
class Globals {
public:
    Globals(const Globals&) = delete;
    Globals& operator=(const Globals&) = delete;

    static Globals& instance() {
        static Globals globals;
        return globals;
    }

    bool ready() {
        const std::lock_guard lock(mutex_);
        if (!ready_) ready_ = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;  // else retried
        return ready_;
    }

private:
    Globals() = default;
    ~Globals() {
        if (ready_) curl_global_cleanup();
    }

    std::mutex mutex_;
    bool ready_ = false;
};

struct StringDeleter {
    void operator()(char* text) const { curl_free(text); }
};

// The part of `url` named `part`, or the empty text when it has none.
std::string url_part(CURLU* url, CURLUPart part) {
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, 0) != CURLUE_OK || raw == nullptr) return {};
    const std::unique_ptr<char, StringDeleter> owned(raw);
    return owned.get();
}

std::string seconds_text(std::chrono::milliseconds duration) {
    const auto ms = duration.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    return std::to_string(ms) + " ms";
}

// "Not Found" of "HTTP/1.0 404 Not Found\r\n"; empty when the line has no reason phrase.
std::string reason_phrase_of(std::string_view status_line) {
    while (status_line.ends_with('\n') || status_line.ends_with('\r')) status_line.remove_suffix(1);
    const std::size_t code = status_line.find(' ');
    if (code == std::string_view::npos) return {};
    const std::size_t reason = status_line.find(' ', code + 1);
    if (reason == std::string_view::npos) return {};
    return std::string(status_line.substr(reason + 1));
}

// The value of `line` when it is the header `name` (in lower case; matched in either case),
// without the spaces and tabs around it and the line's end.
std::optional<std::string_view> header_value(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || line[name.size()] != ':') return std::nullopt;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return std::nullopt;
    }
    const std::string_view value = line.substr(name.size() + 1);
    const std::size_t first = value.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return std::string_view();
    const std::size_t last = value.find_last_not_of(" \t\r\n");
    return value.substr(first, last + 1 - first);
}

}  // namespace

bool prepare_http_client() {
    return Globals::instance().ready();
}

namespace curl {

Url parse_request_url(std::string_view text, Failure& refusal) {
    const auto refuse = [&refusal](FailureKind kind, std::string reason) {
        refusal = {kind, std::move(reason)};
        return nullptr;
    };
    if (text.empty()) return refuse(FailureKind::bad_address, "empty address");
    const std::string owned(text);
    if (owned.find('\0') != std::string::npos) {
        return refuse(FailureKind::bad_address, "malformed address");
    }
    Url url(curl_url());
    if (!url) return refuse(FailureKind::too_large, "out of memory");
    if (const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0);
        code != CURLUE_OK) {
        return refuse(FailureKind::bad_address, curl_url_strerror(code));
    }
    const std::string scheme = url_part(url.get(), CURLUPART_SCHEME);
    if (scheme != "http" && scheme != "https") {
        return refuse(FailureKind::bad_address, "unsupported scheme: " + scheme);
    }
    const std::string query = url_part(url.get(), CURLUPART_QUERY);
    const std::size_t path_and_query =
        url_part(url.get(), CURLUPART_PATH).size() + (query.empty() ? 0 : 1 + query.size());
    if (url_part(url.get(), CURLUPART_HOST).size() > kMaxHostLength ||
        path_and_query > kMaxPathAndQueryLength ||
        url_part(url.get(), CURLUPART_USER).size() > kMaxUserLength ||
        url_part(url.get(), CURLUPART_PASSWORD).size() > kMaxPasswordLength) {
        return refuse(FailureKind::address_too_long, "address too long");
    }
    return url;
}

FailureKind failure_kind_of(CURLcode code) {
    switch (code) {
        case CURLE_OK:
            return FailureKind::none;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:  // the first address's scheme is checked before
            return FailureKind::bad_address;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return FailureKind::host_not_found;
        case CURLE_COULDNT_CONNECT:
            return FailureKind::cannot_connect;
        case CURLE_OPERATION_TIMEDOUT:
            return FailureKind::timed_out;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_USE_SSL_FAILED:
            return FailureKind::tls;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_TOO_MANY_REDIRECTS:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_HTTP3:
            return FailureKind::broken_response;
        case CURLE_OUT_OF_MEMORY:  // libcurl's answer to a head too large as well
        case CURLE_FILESIZE_EXCEEDED:
            return FailureKind::too_large;
        default:
            return FailureKind::other;
    }
}

namespace {

// The calling thread's session: created by the thread's first request that needs it, kept for
// its every later request, closed when the thread ends. A failed creation leaves it closed and
// the thread's next request retries. No other thread ever touches it.
class ThreadSession {
public:
    ThreadSession(const ThreadSession&) = delete;
    ThreadSession& operator=(const ThreadSession&) = delete;

    static ThreadSession& of_this_thread() {
        thread_local ThreadSession session;
        return session;
    }

    const Session* get() {
        if (prepare_http_client() && !session_) {
            session_ = Session{EasyHandle(curl_easy_init()), MultiHandle(curl_multi_init())};
            if (session_) {
                ++creations_;
            } else {
                session_ = {};
            }
        }
        return session_ ? &session_ : nullptr;
    }

    int creations() const { return creations_; }

private:
    // Asking for the client's global set-up first makes it outlive this session: the main
    // thread's session goes before any static, another thread's when the thread ends.
    ThreadSession() { prepare_http_client(); }
    ~ThreadSession() = default;

    Session session_;
    int creations_ = 0;
};

}  // namespace

const Session* session_of_this_thread() {
    return ThreadSession::of_this_thread().get();
}

int sessions_created_on_this_thread() {
    return ThreadSession::of_this_thread().creations();
}

Transfer::Transfer(const Session& session, CURLU* url, const FetchOptions& options)
    : handle_(session.easy.get()),
      multi_(session.multi.get()),
      idle_timeout_(options.idle_timeout),
      cancellation_(options.cancellation) {
    set_up(url, options);
}

Transfer::Transfer(CURL* handle, CURLU* url, const FetchOptions& options)
    : handle_(handle),
      own_multi_(curl_multi_init()),
      multi_(own_multi_.get()),
      idle_timeout_(options.idle_timeout),
      cancellation_(options.cancellation) {
    set_up(url, options);
}

void Transfer::set_up(CURLU* url, const FetchOptions& options) {
    CURL* handle = handle_;
    curl_easy_reset(handle);  // nothing of an earlier transfer stays
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer_.data());
    curl_easy_setopt(handle, CURLOPT_CURLU, url);
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(handle, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
    // libcurl sends exactly one "Accept: */*" of its own and no Accept-Encoding.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    // Each request has its own connection, closed before the request returns.
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // A transfer stopped while its host's name is being looked up leaves the resolver's thread
    // behind, to end by itself, instead of waiting for a lookup that may never end.
    curl_easy_setopt(handle, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, receive_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, receive_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, connected);
    curl_easy_setopt(handle, CURLOPT_PREREQDATA, this);
}

Transfer::~Transfer() {
    // The handle keeps pointers into this transfer; it is left clean for the next one.
    curl_easy_reset(handle_);
}

CURLcode Transfer::perform() {
    if (multi_ == nullptr) return CURLE_OUT_OF_MEMORY;
    if (const CURLMcode added = curl_multi_add_handle(multi_, handle_); added != CURLM_OK) {
        return added == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
    }
    CURLcode code = CURLE_OK;
    if (cancellation_ != nullptr) {
        // A cancel from another thread wakes the poll below at once.
        const Cancellation::Watch watch(*cancellation_,
                                        [multi = multi_] { curl_multi_wakeup(multi); });
        code = run();
    } else {
        code = run();
    }
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status_);
    // Ends whatever is still under way: the connection closes, a name lookup is left behind.
    curl_multi_remove_handle(multi_, handle_);
    if (status_ != 0) response_arrived_ = true;
    return code;
}

CURLcode Transfer::run() {
    if (cancellation_ != nullptr && cancellation_->cancelled()) return CURLE_ABORTED_BY_CALLBACK;
    for (;;) {
        int running = 0;
        if (const CURLMcode performed = curl_multi_perform(multi_, &running);
            performed != CURLM_OK) {
            return performed == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
        }
        int queued = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle_) {
                // The hook hears of the end too, so that the last it heard is the whole transfer.
                const CURLcode result = message->data.result;
                if (keep_going && !keep_going() && result == CURLE_OK) {
                    return CURLE_ABORTED_BY_CALLBACK;
                }
                return result;
            }
        }
        if (must_stop()) return CURLE_ABORTED_BY_CALLBACK;
        long timeout_ms = -1;
        curl_multi_timeout(multi_, &timeout_ms);
        if (timeout_ms < 0 || timeout_ms > kLookInterval.count())
            timeout_ms = kLookInterval.count();
        curl_multi_poll(multi_, nullptr, 0, static_cast<int>(timeout_ms), nullptr);
        // Woken by a cancel: no further step of the transfer.
        if (cancellation_ != nullptr && cancellation_->cancelled())
            return CURLE_ABORTED_BY_CALLBACK;
    }
}

bool Transfer::must_stop() {
    if (cancellation_ != nullptr && cancellation_->cancelled()) return true;
    if (connected_ && Clock::now() - last_activity_ > idle_timeout_) {
        idle_expired_ = true;
        return true;
    }
    return keep_going && !keep_going();
}

Failure Transfer::transport_failure(CURLcode code) const {
    if (code == CURLE_OK && response_arrived_ && !head_complete_) {
        // libcurl takes a head cut off by the end of the connection for a complete response.
        return {FailureKind::broken_response,
                "the server closed the connection in the middle of the response head"};
    }
    if (code == CURLE_OK) return {};
    if (cancellation_ != nullptr && cancellation_->cancelled()) {
        return {FailureKind::cancelled, "cancelled"};
    }
    if (idle_expired_) {
        return {FailureKind::timed_out,
                "no data from the server for " + seconds_text(idle_timeout_)};
    }
    FailureKind kind = failure_kind_of(code);
    // Without a status line, an unsupported protocol is a reply that is not HTTP at all.
    if (code == CURLE_UNSUPPORTED_PROTOCOL && status_ == 0) kind = FailureKind::broken_response;
    std::string reason(error_buffer_.data());
    if (reason.empty()) reason = curl_easy_strerror(code);
    return {kind, std::move(reason)};
}

std::size_t Transfer::receive_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    transfer->last_activity_ = Clock::now();
    if (transfer->on_body && !transfer->on_body({data, size * count})) return 0;
    return size * count;
}

// Called once for each line of each response head, the blank line that ends it included.
std::size_t Transfer::receive_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    transfer->last_activity_ = Clock::now();
    transfer->response_arrived_ = true;
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {  // a new response begins
        transfer->head_complete_ = false;
        transfer->reason_phrase_ = reason_phrase_of(line);
        transfer->content_type_.clear();
    } else if (const std::optional<std::string_view> value = header_value(line, "content-type")) {
        transfer->content_type_ = *value;  // the last one counts, as it does for libcurl
    }
    if (line == "\r\n" || line == "\n") {
        transfer->head_complete_ = true;
        if (transfer->on_head && !transfer->on_head()) return 0;
    }
    return size * count;
}

// Called once the connection stands, before the request goes out: the idle clock starts here.
int Transfer::connected(void* self, char* /*primary_ip*/, char* /*local_ip*/, int /*primary_port*/,
                        int /*local_port*/) {
    auto* transfer = static_cast<Transfer*>(self);
    transfer->connected_ = true;
    transfer->last_activity_ = Clock::now();
    return CURL_PREREQFUNC_OK;
}

}  // namespace curl
}  // namespace morvanel
