// Saving a module into a folder under a name of its own that no file holds: what "保存全部模块…"
// and `morvanel --save-all` do for each module.
#pragma once

#include <filesystem>
#include <string_view>

#include "net/download.h"

namespace morvanel {

struct SavedFile {
    DownloadResult result;
    // Where the module went; empty when it was not saved.
    std::filesystem::path path;
};

// Saves what `url` serves into `folder` as `wanted_name`, or, when a file holds that name, as
// the first free one of "name (2).ext", "name (3).ext", ... (first_free_path). Never replaces a
// file: a file that takes the chosen name while the module downloads keeps it, and the module
// takes the next free name, a few times over. `options.existing` plays no part.
//
//   save_into_folder(url, "/m", "a.swf", options) -> {saved, "/m/a (2).swf"} when /m/a.swf exists
SavedFile save_into_folder(std::string_view url, const std::filesystem::path& folder,
                           std::string_view wanted_name, DownloadOptions options);

}  // namespace morvanel
