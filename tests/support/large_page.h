// A page of a hundred megabytes and a million modules, built from one block of a thousand
// modules that a loopback server sends a thousand times over.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace morvanel::testing {

inline constexpr int kModulesPerBlock = 1000;
inline constexpr std::size_t kModuleLineSize = 100;

// The address of the module at `index` of a block.
inline std::string module_address(int index) {
    char address[32];
    std::snprintf(address, sizeof address, "http://m.example/%06d.swf", index % kModulesPerBlock);
    return address;
}

// A thousand module lines of exactly 100 bytes each, in the order of their addresses.
inline std::string module_block() {
    std::string block;
    for (int i = 0; i < kModulesPerBlock; ++i) {
        std::string line = "<embed swfsrc=\"" + module_address(i) + "\" width=300 height=200>";
        line.resize(kModuleLineSize - 1, ' ');
        block += line + '\n';
    }
    return block;
}

}  // namespace morvanel::testing
