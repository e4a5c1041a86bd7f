// How far a process's resident memory rises during a piece of work, as the kernel counts it.
#pragma once

#include <cstddef>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "tests/support/under_asan.h"

namespace morvanel::testing {

// A field of /proc/self/status given in kB ("VmRSS", "VmHWM", "VmSize"), in bytes.
inline std::optional<std::size_t> status_bytes(std::string_view field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field) && line[field.size()] == ':') {
            return std::stoull(line.substr(field.size() + 1)) * 1024;  // given in kB
        }
    }
    return std::nullopt;
}

// Measures how far resident memory rises above where it stands now: the kernel's high-water mark
// is reset to the current size, and later read back.
class PeakMemory {
public:
    PeakMemory() {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        clear.flush();
        usable_ = clear.good();
        baseline_ = status_bytes("VmRSS").value_or(0);
    }
    // How far the peak rose, or nothing where it cannot be measured.
    std::optional<std::size_t> rise() const {
        const std::optional<std::size_t> peak = status_bytes("VmHWM");
        if (!usable_ || !peak) return std::nullopt;
        return *peak > baseline_ ? *peak - baseline_ : 0;
    }

private:
    bool usable_ = false;
    std::size_t baseline_ = 0;
};

inline std::string mib_text(std::size_t bytes) {
    std::ostringstream text;
    text.precision(1);
    text << std::fixed << static_cast<double>(bytes) / (1 << 20) << " MiB";
    return text.str();
}

}  // namespace morvanel::testing
