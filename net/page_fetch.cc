#include "net/page_fetch.h"

#include <algorithm>
#include <new>

#include "net/curl_transfer.h"

namespace morvanel {
FetchResult fetch(std::string_view url_text, const FetchOptions& options) {
    FetchResult result;
    const curl::Url url = curl::parse_request_url(url_text, result.failure);
    if (!url) return result;

    const curl::Session* session = curl::session_of_this_thread();
    if (session == nullptr) {
        result.failure = {FailureKind::other, "could not start the HTTP client"};
        return result;
    }
    CURL* handle = session->easy.get();

    bool out_of_memory = false;
    {
        curl::Transfer transfer(*session, url.get(), options);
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
    return curl::sessions_created_on_this_thread();
}

}  // namespace morvanel
