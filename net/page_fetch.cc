#include "net/page_fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <new>

namespace morvanel {
namespace {

using Clock = std::chrono::steady_clock;

struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

struct CurlStringDeleter {
    void operator()(char* text) const { curl_free(text); }
};

// The process's one client handle: created by the first fetch that needs it, kept for every
// later fetch, closed at exit. A failed creation leaves it closed and the next fetch retries.
class Client {
public:
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    static Client& instance() {
        static Client client;
        return client;
    }

    CURL* handle() {
        if (!globals_ready_) globals_ready_ = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        if (globals_ready_ && !handle_) {
            handle_.reset(curl_easy_init());
            if (handle_) ++creations_;
        }
        return handle_.get();
    }

    int creations() const { return creations_; }

private:
    struct EasyDeleter {
        void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    };

    Client() = default;
    ~Client() {
        handle_.reset();
        if (globals_ready_) curl_global_cleanup();
    }

    bool globals_ready_ = false;
    std::unique_ptr<CURL, EasyDeleter> handle_;
    int creations_ = 0;
};

// The part of `url` named `part`, or the empty text when it has none.
std::string url_part(CURLU* url, CURLUPart part) {
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, 0) != CURLUE_OK || raw == nullptr) return {};
    const std::unique_ptr<char, CurlStringDeleter> owned(raw);
    return owned.get();
}

// Parses `text` as it stands (nothing is percent-encoded) and checks every part against its
// room. Gives null, and sets `reason`, when the URL must not be requested.
CurlUrl parse_request_url(std::string_view text, std::string& reason) {
    if (text.empty()) {
        reason = "empty address";
        return nullptr;
    }
    const std::string owned(text);
    if (owned.find('\0') != std::string::npos) {
        reason = "malformed address";
        return nullptr;
    }
    CurlUrl url(curl_url());
    if (!url) {
        reason = "out of memory";
        return nullptr;
    }
    if (const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0);
        code != CURLUE_OK) {
        reason = curl_url_strerror(code);
        return nullptr;
    }
    const std::string scheme = url_part(url.get(), CURLUPART_SCHEME);
    if (scheme != "http" && scheme != "https") {
        reason = "unsupported scheme: " + scheme;
        return nullptr;
    }
    const std::string query = url_part(url.get(), CURLUPART_QUERY);
    const std::size_t path_and_query =
        url_part(url.get(), CURLUPART_PATH).size() + (query.empty() ? 0 : 1 + query.size());
    if (url_part(url.get(), CURLUPART_HOST).size() > kMaxHostLength ||
        path_and_query > kMaxPathAndQueryLength ||
        url_part(url.get(), CURLUPART_USER).size() > kMaxUserLength ||
        url_part(url.get(), CURLUPART_PASSWORD).size() > kMaxPasswordLength) {
        reason = "address too long";
        return nullptr;
    }
    return url;
}

// What the callbacks of one transfer share.
struct Transfer {
    FetchResult* result;
    std::chrono::milliseconds idle_timeout;
    Clock::time_point last_activity = Clock::now();
    bool connected = false;  // the connect time-out governs until then
    bool idle_expired = false;
    bool head_complete = false;  // the latest response's head has reached its blank line
    bool out_of_memory = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->last_activity = Clock::now();
    // An exception must not cross libcurl's C frames: running out of memory ends the transfer.
    try {
        transfer->result->bytes.append(data, size * count);
    } catch (const std::bad_alloc&) {
        transfer->out_of_memory = true;
        return 0;
    }
    return size * count;
}

// Called once for each line of each response head, the blank line that ends it included.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->last_activity = Clock::now();
    transfer->result->response_arrived = true;
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) transfer->head_complete = false;  // a new response begins
    if (line == "\r\n" || line == "\n") transfer->head_complete = true;
    return size * count;
}

// Called once the connection stands, before the request goes out: the idle clock starts here.
int on_connected(void* user, char* /*conn_primary_ip*/, char* /*conn_local_ip*/,
                 int /*conn_primary_port*/, int /*conn_local_port*/) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->connected = true;
    transfer->last_activity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

int on_progress(void* user, curl_off_t /*dltotal*/, curl_off_t /*dlnow*/, curl_off_t /*ultotal*/,
                curl_off_t /*ulnow*/) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->connected && Clock::now() - transfer->last_activity > transfer->idle_timeout) {
        transfer->idle_expired = true;
        return 1;  // aborts the transfer
    }
    return 0;
}

void configure(CURL* handle, CURLU* url, const FetchOptions& options, Transfer& transfer,
               char* error_buffer) {
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(handle, CURLOPT_CURLU, url);
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(handle, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
    // libcurl sends exactly one "Accept: */*" of its own and no Accept-Encoding.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    // The body runs to the end of the connection; a wrong Content-Length must not cut it short.
    curl_easy_setopt(handle, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    // Each fetch has its own connection, closed before the fetch returns.
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, on_connected);
    curl_easy_setopt(handle, CURLOPT_PREREQDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
}

std::string seconds_text(std::chrono::milliseconds duration) {
    const auto ms = duration.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    return std::to_string(ms) + " ms";
}

}  // namespace

FetchResult fetch(std::string_view url_text, const FetchOptions& options) {
    FetchResult result;
    const CurlUrl url = parse_request_url(url_text, result.error);
    if (!url) return result;

    CURL* handle = Client::instance().handle();
    if (handle == nullptr) {
        result.error = "could not start the HTTP client";
        return result;
    }
    curl_easy_reset(handle);

    Transfer transfer{&result, options.idle_timeout};
    std::string error_buffer(CURL_ERROR_SIZE, '\0');
    configure(handle, url.get(), options, transfer, error_buffer.data());
    const CURLcode code = curl_easy_perform(handle);

    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.status);
    if (result.status != 0) result.response_arrived = true;
    if (!result.response_arrived) result.bytes.clear();
    if (transfer.out_of_memory) {
        std::string().swap(result.bytes);  // give the memory back before anything else needs it
        result.error = "not enough memory for the page";
    } else if (code == CURLE_OK && result.response_arrived && !transfer.head_complete) {
        // libcurl takes a head cut off by the end of the connection for a complete response.
        result.error = "the server closed the connection in the middle of the response head";
    } else if (code != CURLE_OK) {
        if (transfer.idle_expired) {
            result.error = "no data from the server for " + seconds_text(options.idle_timeout);
        } else {
            result.error = error_buffer.substr(0, error_buffer.find('\0'));
            if (result.error.empty()) result.error = curl_easy_strerror(code);
        }
    }
    // The handle keeps pointers into this frame; leave it clean for the next fetch.
    curl_easy_reset(handle);
    return result;
}

std::string fetch_page(std::string_view url) {
    return fetch(url).bytes;
}

std::string bytes_to_text(std::string_view bytes) {
    return std::string(bytes.substr(0, bytes.find('\0')));
}

std::string bytes_to_text(std::string&& bytes) {
    std::string text = std::move(bytes);
    text.resize(std::min(text.size(), text.find('\0')));
    if (text.size() < text.capacity() / 2) text.shrink_to_fit();  // a zero byte cut most of it
    return text;
}

int client_handle_creations() {
    return Client::instance().creations();
}

}  // namespace morvanel
