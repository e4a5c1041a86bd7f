#include "net/page_fetch.h"

#include <algorithm>
#include <new>

#include "net/curl_transfer.h"

namespace morvanel {
namespace {

// The process's one client handle, for the window's thread: created by the first fetch that
// needs it, kept for every later fetch, closed at exit. A failed creation leaves it closed and
// the next fetch retries.
class Client {
public:
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    static Client& instance() {
        static Client client;
        return client;
    }

    CURL* handle() {
        if (prepare_http_client() && !handle_) {
            handle_.reset(curl_easy_init());
            if (handle_) ++creations_;
        }
        return handle_.get();
    }

    int creations() const { return creations_; }

private:
    // Asking for the client's global set-up first makes it outlive this handle at exit.
    Client() { prepare_http_client(); }
    ~Client() = default;

    curl::EasyHandle handle_;
    int creations_ = 0;
};

}  // namespace

FetchResult fetch(std::string_view url_text, const FetchOptions& options) {
    FetchResult result;
    const curl::Url url = curl::parse_request_url(url_text, result.failure);
    if (!url) return result;

    CURL* handle = Client::instance().handle();
    if (handle == nullptr) {
        result.failure = {FailureKind::other, "could not start the HTTP client"};
        return result;
    }
    curl_easy_reset(handle);

    bool out_of_memory = false;
    {
        curl::Transfer transfer(handle, url.get(), options);
        // The body runs to the end of the connection; a wrong Content-Length must not cut it
        // short.
        curl_easy_setopt(handle, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
        transfer.on_body = [&](std::string_view bytes) {
            // An exception must not cross libcurl's C frames: running out of memory ends the
            // transfer.
            try {
                result.bytes.append(bytes);
            } catch (const std::bad_alloc&) {
                out_of_memory = true;
                return false;
            }
            return true;
        };
        const CURLcode code = transfer.perform();

        result.status = transfer.status();
        result.response_arrived = transfer.response_arrived();
        result.reason_phrase = transfer.reason_phrase();
        if (!result.response_arrived) result.bytes.clear();
        if (out_of_memory) {
            std::string().swap(result.bytes);  // give the memory back before anything else
            result.failure = {FailureKind::too_large, "not enough memory for the page"};
        } else {
            result.failure = transfer.transport_failure(code);
        }
        // The handle keeps pointers into the transfer; leave it clean for the next fetch.
        curl_easy_reset(handle);
    }
    return result;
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
