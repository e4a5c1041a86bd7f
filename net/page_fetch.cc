#include "net/page_fetch.h"

#include <algorithm>
#include <new>

#include "net/curl_transfer.h"

namespace morvanel {
namespace {

// Past this size a page's buffer jumps to kLargeBuffer at once.
constexpr std::size_t kSmallBuffer = std::size_t{128} << 10;
// More than the C library's largest threshold for taking memory from the system directly
// (32 MiB): a buffer this large is always mapped by itself and unmapped when freed, so the
// buffers a growing page leaves behind go back to the system at once instead of staying in the
// heap (up to 32 MiB of them). Pages of it that the body does not fill cost no memory.
constexpr std::size_t kLargeBuffer = (std::size_t{32} << 20) + (std::size_t{1} << 20);

// Grows `bytes` to hold `more` bytes, within `cap` (which `bytes.size() + more` does not pass).
// Its capacity steps through cap / 2^k, so each step at least doubles it and the last one lands
// on the cap itself: while a step copies, the old and the new buffer together hold at most the
// new capacity in touched memory, so a body read up to the cap never needs much more than the
// cap, whatever the cap is. Growth by the string's own rule could overshoot the cap up to twice.
void make_room(std::string& bytes, std::size_t more, std::uint64_t cap) {
    std::size_t needed = bytes.size() + more;
    if (needed <= bytes.capacity()) return;
    if (needed > kSmallBuffer) needed = std::max<std::size_t>(needed, std::min(cap, kLargeBuffer));
    std::uint64_t capacity = cap;
    while (capacity / 2 >= needed) capacity /= 2;
    bytes.reserve(static_cast<std::size_t>(capacity));
}

}  // namespace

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

    Failure stop;  // set when the body must not grow further
    {
        curl::Transfer transfer(*session, url.get(), options);
        // The body runs to the end of the connection; a wrong Content-Length must not cut it
        // short.
        curl_easy_setopt(handle, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
        transfer.on_body = [&](std::string_view bytes) {
            if (bytes.size() > options.max_bytes - result.bytes.size()) {
                stop = {FailureKind::too_large,
                        "the page grows past " + std::to_string(options.max_bytes) + " bytes"};
                return false;
            }
            // An exception must not cross libcurl's C frames: running out of memory ends the
            // transfer.
            try {
                make_room(result.bytes, bytes.size(), options.max_bytes);
                result.bytes.append(bytes);
            } catch (const std::bad_alloc&) {
                stop = {FailureKind::too_large, "not enough memory for the page"};
                return false;
            }
            return true;
        };
        const CURLcode code = transfer.perform();

        result.status = transfer.status();
        result.response_arrived = transfer.response_arrived();
        result.reason_phrase = transfer.reason_phrase();
        result.content_type = transfer.content_type();
        if (!result.response_arrived) result.bytes.clear();
        if (stop) {
            std::string().swap(result.bytes);  // give the memory back before anything else
            result.failure = std::move(stop);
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
