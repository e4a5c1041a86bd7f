#include "net/save_into_folder.h"

namespace morvanel {
namespace {

// How often a save takes the next free name when a file took its name meanwhile.
constexpr int kNameAttempts = 10;

}  // namespace

SavedFile save_into_folder(std::string_view url, const std::filesystem::path& folder,
                           std::string_view wanted_name, DownloadOptions options) {
    options.existing = ExistingFile::keep;
    SavedFile saved;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        // The name was free when it was chosen; a file that takes it before the module is whole
        // keeps it, and the module takes the next free one.
        const std::filesystem::path path = first_free_path(folder, wanted_name);
        saved.result = download(url, path, options);
        if (!saved.result.failure) saved.path = path;
        if (saved.result.failure.kind != FailureKind::file_exists) break;
    }
    return saved;
}

}  // namespace morvanel
