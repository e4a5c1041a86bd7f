#include "net/download.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <system_error>

#include "net/curl_transfer.h"

namespace morvanel {
namespace {

namespace fs = std::filesystem;

// libcurl hands the body over in pieces of this size at most: fewer, larger writes to disk.
constexpr long kReceiveBufferSize = 256L * 1024;

// A part file's name: the prefix, 8 lower-case hexadecimal digits, the suffix.
constexpr std::string_view kPartPrefix = ".morvanel-";
constexpr std::string_view kPartSuffix = ".part";
constexpr std::size_t kPartDigits = 8;
// A part file left this long unchanged belongs to no download that still runs: a download that
// hears nothing for its idle time-out (a minute) ends and removes its part file.
constexpr auto kStalePartAge = std::chrono::hours(24);

// The longest file name most file systems take, in bytes.
constexpr std::size_t kMaxNameBytes = 255;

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
            char digits[kPartDigits + 1];
            std::snprintf(digits, sizeof digits, "%08x", random());
            const std::string name = std::string(kPartPrefix).append(digits).append(kPartSuffix);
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

bool is_part_file_name(std::string_view name) {
    if (name.size() != kPartPrefix.size() + kPartDigits + kPartSuffix.size() ||
        !name.starts_with(kPartPrefix) || !name.ends_with(kPartSuffix)) {
        return false;
    }
    const std::string_view digits = name.substr(kPartPrefix.size(), kPartDigits);
    return digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

// Removes the part files that a run killed in mid-download left in `folder`: plain files (no
// links, folders or anything else) named as this program names them, unchanged for a day. What
// cannot be removed, or read, stays as it is.
void remove_stale_part_files(const fs::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    const std::unique_ptr<DIR, DirectoryCloser> directory(::fdopendir(fd));
    if (!directory) {
        ::close(fd);
        return;
    }
    const auto stale_before =
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - kStalePartAge);
    while (const dirent* entry = ::readdir(directory.get())) {
        if (!is_part_file_name(entry->d_name)) continue;
        // Looked at and removed through the folder as opened, never through a link.
        struct stat status {};
        if (::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(status.st_mode) && status.st_mtime < stale_before) {
            ::unlinkat(fd, entry->d_name, 0);
        }
    }
}

// `text` cut to at most `room` bytes, where a UTF-8 character begins.
std::string_view cut_at_character(std::string_view text, std::size_t room) {
    if (text.size() <= room) return text;
    std::size_t end = room;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// stem + tag + extension, the stem shortened as far as the whole must be to fit a file name. An
// extension that would leave the stem little room is taken as part of the stem.
std::string fitted_name(std::string_view stem, std::string_view extension, std::string_view tag) {
    std::string whole_stem(stem);
    if (extension.size() + tag.size() > kMaxNameBytes / 2) {
        whole_stem.append(extension);
        extension = {};
    }
    const std::size_t room = kMaxNameBytes - tag.size() - extension.size();
    std::string name(cut_at_character(whole_stem, room));
    name.append(tag).append(extension);
    return name;
}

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

    remove_stale_part_files(target.parent_path());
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
    for (unsigned number = 1;; ++number) {
        const std::string tag = number == 1 ? "" : " (" + std::to_string(number) + ")";
        fs::path candidate = folder / fitted_name(stem, extension, tag);
        std::error_code error;
        const fs::file_status status = fs::symlink_status(candidate, error);
        if (error || status.type() == fs::file_type::not_found) return candidate;
    }
}

}  // namespace morvanel
