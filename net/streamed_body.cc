#include "net/streamed_body.h"

#include <cstdint>
#include <optional>
#include <string>

#include "net/curl_transfer.h"

namespace morvanel {
namespace {

// libcurl hands the body over in pieces of this size at most: fewer, larger writes to disk.
constexpr long kReceiveBufferSize = 256L * 1024;

}  // namespace

DownloadResult stream_body(std::string_view url_text, const DownloadOptions& options,
                           const BodyReader& read) {
    DownloadResult result;
    const auto failed = [&result](Failure failure) {
        result.failure = std::move(failure);
        return result;
    };
    Failure refusal;
    const curl::Url url = curl::parse_request_url(url_text, refusal);
    if (!url) return failed(std::move(refusal));
    const curl::Session* session = curl::session_of_this_thread();
    if (session == nullptr) return failed({FailureKind::other, "could not start the HTTP client"});
    CURL* handle = session->easy.get();

    curl::Transfer transfer(*session, url.get(), options);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    Failure stop;         // set by a hook that ends the transfer for a reason of its own
    bool enough = false;  // `read` wants no more
    std::optional<std::uint64_t> total;
    long status = 0;  // of the latest response
    const auto refuse_status = [&] {
        stop = http_status_failure(status, transfer.reason_phrase());
        return false;
    };
    transfer.on_head = [&] {
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        // No need to read an error page. A 3xx may be followed, and a 1xx is followed by more.
        if (status >= 400) return refuse_status();
        curl_off_t length = -1;
        curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (!is_success_status(status) || length < 0) return true;
        if (static_cast<std::uint64_t>(length) > options.max_bytes) {
            stop = {FailureKind::too_large, "the server announces " + std::to_string(length) +
                                                " bytes, more than " +
                                                std::to_string(options.max_bytes) + " allowed"};
            return false;
        }
        total = static_cast<std::uint64_t>(length);
        return true;
    };
    transfer.on_body = [&](std::string_view bytes) {
        if (!is_success_status(status)) return refuse_status();  // a 3xx that was not followed
        if (bytes.size() > options.max_bytes - result.received) {
            stop = {FailureKind::too_large,
                    "the body grows past " + std::to_string(options.max_bytes) + " bytes"};
            return false;
        }
        result.received += bytes.size();
        enough = !read(bytes);
        return !enough;
    };
    transfer.keep_going = [&] {
        if (!options.on_progress) return true;
        bool go_on = false;
        try {
            go_on = options.on_progress({result.received, total});
        } catch (...) {  // must not cross libcurl's C frames
        }
        if (!go_on) stop = {FailureKind::cancelled, "cancelled"};
        return go_on;
    };
    const CURLcode code = transfer.perform();
    result.status = transfer.status();
    result.reason_phrase = transfer.reason_phrase();
    if (enough) return result;

    Failure failure = std::move(stop);
    if (!failure) failure = transfer.transport_failure(code);
    if (!failure && !is_success_status(result.status)) {
        failure = http_status_failure(result.status, result.reason_phrase);
    }
    result.failure = std::move(failure);
    return result;
}

}  // namespace morvanel
