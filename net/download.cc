#include "net/download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#include "net/curl_transfer.h"

namespace morvanel {
namespace {

namespace fs = std::filesystem;

// libcurl hands the body over in pieces of this size at most: fewer, larger writes to disk.
constexpr long kReceiveBufferSize = 256L * 1024;

std::string os_reason(int error) {
    return std::generic_category().message(error);
}

Failure disk_failure(std::string_view what, const fs::path& path, int error) {
    Failure failure{FailureKind::disk,
                    std::string(what) + " " + path.string() + ": " + os_reason(error)};
    failure.os_error = error;
    return failure;
}

// A new file beside the target that takes the body. It is removed on every path except the one
// that renames it to the target.
class PartFile {
public:
    PartFile() = default;
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    ~PartFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    // Creates the file in `target`'s folder, hidden, with the permissions a new file gets.
    Failure create_beside(const fs::path& target) {
        const fs::path folder = target.parent_path();
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            char name[32];
            std::snprintf(name, sizeof name, ".morvanel-%08x.part", random());
            const fs::path path = folder / name;
            fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                path_ = path;
                return {};
            }
            if (errno != EEXIST) break;
        }
        return disk_failure("cannot create a file in", folder.empty() ? "." : folder, errno);
    }

    Failure write(std::string_view bytes, const fs::path& target) const {
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) return disk_failure("cannot write", target, errno);
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return {};
    }

    // Flushes the file to disk and gives it the target's name.
    Failure put_in_place(const fs::path& target, ExistingFile existing) {
        if (::fsync(fd_) != 0) return disk_failure("cannot write", target, errno);
        const int closed = ::close(fd_);
        fd_ = -1;
        if (closed != 0) return disk_failure("cannot write", target, errno);

        if (existing == ExistingFile::replace) {
            if (::rename(path_.c_str(), target.c_str()) != 0) {
                return disk_failure("cannot save as", target, errno);
            }
            path_.clear();
            return {};
        }
        return put_in_place_keeping(target);
    }

private:
    // Renames without ever replacing a file that holds the target's name, however late it came.
    Failure put_in_place_keeping(const fs::path& target) {
        if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            path_.clear();
            return {};
        }
        // Some file systems (NFS, for one) cannot rename that way; a hard link fails just as
        // atomically when the name is taken, and the part file's name is then dropped.
        if (errno == EINVAL || errno == ENOSYS) {
            if (::link(path_.c_str(), target.c_str()) == 0) return {};  // ~PartFile unlinks
        }
        if (errno == EEXIST) {
            return {FailureKind::file_exists, target.string() + " exists already"};
        }
        return disk_failure("cannot save as", target, errno);
    }

    int fd_ = -1;
    fs::path path_;  // empty once renamed, or when nothing was created
};

DownloadResult failed(Failure failure) {
    DownloadResult result;
    result.failure = std::move(failure);
    return result;
}

}  // namespace

DownloadResult download(std::string_view url_text, const fs::path& target,
                        const DownloadOptions& options) {
    Failure refusal;
    const curl::Url url = curl::parse_request_url(url_text, refusal);
    if (!url) return failed(std::move(refusal));
    const curl::Session* session = curl::session_of_this_thread();
    if (session == nullptr) return failed({FailureKind::other, "could not start the HTTP client"});
    CURL* handle = session->easy.get();

    // Before anything goes out: a target that cannot be written fails at once.
    PartFile part;
    if (Failure failure = part.create_beside(target)) return failed(std::move(failure));

    DownloadResult result;
    curl::Transfer transfer(*session, url.get(), options);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    Failure stop;  // set by a hook that ends the transfer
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
        stop = part.write(bytes, target);
        if (stop) return false;
        result.received += bytes.size();
        return true;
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

    Failure failure = std::move(stop);
    if (!failure) failure = transfer.transport_failure(code);
    if (!failure && !is_success_status(result.status)) {
        failure = http_status_failure(result.status, result.reason_phrase);
    }
    if (!failure) failure = part.put_in_place(target, options.existing);
    result.failure = std::move(failure);
    return result;
}

fs::path first_free_path(const fs::path& folder, std::string_view wanted_name) {
    std::string name(wanted_name);
    for (char& c : name) {
        if (c == '/' || c == '\0') c = '_';
    }
    if (name.empty() || name == "." || name == "..") name = "module";

    const fs::path whole(name);
    const std::string stem = whole.stem().string();
    const std::string extension = whole.extension().string();
    const auto numbered = [&](unsigned number) {
        std::string numbered_name = stem;
        numbered_name.append(" (").append(std::to_string(number)).append(")").append(extension);
        return numbered_name;
    };
    for (unsigned number = 1;; ++number) {
        fs::path candidate = folder / (number == 1 ? name : numbered(number));
        std::error_code error;
        const fs::file_status status = fs::symlink_status(candidate, error);
        if (error || status.type() == fs::file_type::not_found) return candidate;
    }
}

}  // namespace morvanel
