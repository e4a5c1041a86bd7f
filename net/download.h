// Saving what an address serves to a file, streamed to disk, from any thread.
//
// A download makes the same request as the page fetch (see page_fetch.h: "GET ... HTTP/1.0", the
// program's User-Agent, http and https only, at most 10 redirects, the proxy variables, verified
// certificates, a connect and an idle time-out), over its thread's own libcurl handle (see
// page_fetch.h), so it may run on a worker thread while the window's thread fetches pages, and a
// cancel from another thread (FetchOptions::cancellation) ends it at once. Unlike the page fetch
// it takes only a 2xx answer and trusts the Content-Length: a body cut short of it is a failure,
// and one announced above the cap fails before it is read.
//
// Nothing half-written is ever left at the target: the body goes to a new, hidden part file in the
// target's folder (".morvanel-" 8 hex digits ".part") and is renamed to the target only once it
// is whole and flushed to disk. Every failure, cancelling included, removes that file again. A
// part file that a killed run left behind is removed by the next download into its folder once
// it is a day old: only plain files of that name, never a link, a folder or another name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.h"

namespace morvanel {

// What becomes of a file that already has the target's name.
enum class ExistingFile {
    // It stays as it is and the download fails with FailureKind::file_exists, even when the file
    // appears while the download runs: the last step is atomic.
    keep,
    // It is replaced, in one atomic step, by the whole download.
    replace,
};

struct DownloadProgress {
    // Body bytes received so far.
    std::uint64_t received = 0;
    // The body's size, when the server told it.
    std::optional<std::uint64_t> total;
};

// The largest module a download takes unless told otherwise.
inline constexpr std::uint64_t kMaxDownloadBytes = std::uint64_t{256} << 20;

struct DownloadOptions : FetchOptions {
    // FetchOptions::max_bytes is kMaxDownloadBytes here. A Content-Length above it fails at
    // once; a body that grows past it is cut off and fails.
    DownloadOptions() { max_bytes = kMaxDownloadBytes; }

    ExistingFile existing = ExistingFile::keep;
    // Told how far the download is, often (while the server is silent too), on the downloading
    // thread. Gives whether to go on: false stops the download, which then fails as cancelled.
    // It must not throw.
    std::function<bool(const DownloadProgress&)> on_progress;
};

struct DownloadResult {
    // Why the download failed; no failure when the file was saved.
    Failure failure;
    // The HTTP status and reason phrase of the final response; 0 and empty when none arrived.
    long status = 0;
    std::string reason_phrase;
    // Body bytes received: the size of the saved file when the download succeeded.
    std::uint64_t received = 0;
};
// Saves the body that `url` serves as the file `target`. Blocks until the file is in place or
// the download failed; never throws. On failure no file is left behind, and an existing file at
// `target` is as it was.
DownloadResult download(std::string_view url, const std::filesystem::path& target,
                        const DownloadOptions& options = {});

// The first name of "name.swf", "name (2).swf", "name (3).swf", ... that nothing in `folder`
// holds, joined to `folder`. The number goes before the last extension, or at the end of a name
// without one ("readme", "readme (2)"). `wanted_name` is taken as one file name: '/' and zero
// bytes become '_', and a name that is empty, "." or ".." becomes "module". A name that would
// pass 255 bytes, with its number or without, is shortened to fit: its stem loses its end, where
// a UTF-8 character begins, and the extension stays (an extension of over 127 bytes counts as
// part of the stem). A name whose presence cannot be checked is given as free; saving to it
// then tells why it failed.
//
//   first_free_path("/m", "a.swf")  ->  "/m/a.swf"; "/m/a (2).swf" when "/m/a.swf" exists
//   first_free_path("/m", "../x")   ->  "/m/.._x"
//   first_free_path("/m", 251 × "a" + ".swf")  ->  "/m/" + 247 × "a" + " (2).swf" when taken
std::filesystem::path first_free_path(const std::filesystem::path& folder,
                                      std::string_view wanted_name);

}  // namespace morvanel
