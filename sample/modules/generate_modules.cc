// morvanel-sample-modules DIR: writes the project's own Flash modules into DIR (made if
// missing), one file each, under the names the sample service gives them.
#include "sample/modules/sample_modules.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

// Exits with 2 on wrong usage, 1 on the first failure and 0 once every module is written. A lone
// argument starting with '-' is refused as if it were an option.
int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: %s DIR\nWrites the sample Flash modules into DIR.\n",
                     argc > 0 ? argv[0] : "morvanel-sample-modules");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    // An existing folder is no error, so the tool can run again into the same DIR.
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "cannot make %s: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }
    std::vector<morvanel::sample::SampleModule> modules;
    // Building the modules can throw, for example a std::logic_error from a repeating frame. The
    // error is reported and the run ends with 1.
    try {
        modules = morvanel::sample::all_modules();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "cannot draw the modules: %s\n", error.what());
        return 1;
    }
    for (const auto& module : modules) {
        const std::filesystem::path file = folder / module.file_name;
        // trunc replaces any earlier file of the same name, and binary keeps the bytes exactly as
        // built.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(module.bytes.data(), static_cast<std::streamsize>(module.bytes.size()));
        out.close();
        // Checked after close, so a failure to open, write or flush ends the run. Files written
        // before stay in place.
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            return 1;
        }
        std::printf("%s  %zu bytes  %s\n", file.c_str(), module.bytes.size(), module.title.c_str());
    }
    return 0;
}
