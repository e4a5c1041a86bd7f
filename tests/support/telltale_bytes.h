// Bytes for bodies that must arrive whole: every position holds a letter that depends on it, so a
// piece that went missing or moved shows.
#pragma once

#include <cstddef>
#include <string>

namespace morvanel::testing {

inline std::string telltale_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return bytes;
}

}  // namespace morvanel::testing
