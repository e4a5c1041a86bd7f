// The module scan written out byte by byte, exactly as the rule reads: compare the marker at each
// position with room for it, cut on a match, else step over one character (under the double-byte
// rule two bytes from a lead byte of 0x80 or above; under the any-byte rule always one byte). The
// real implementation searches faster; it must cut the same places. Tests, fuzz targets and
// benchmarks take this one copy as their reference. The marker must not be empty.
#pragma once

#include <string_view>
#include <vector>

#include "lookup/module_extraction.h"

namespace morvanel::testing {

inline std::vector<std::string_view> literal_split(
    std::string_view text, std::string_view marker,
    CharacterRule rule = CharacterRule::double_byte) {
    std::vector<std::string_view> pieces;
    if (text.empty()) return pieces;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size() && text.size() - i >= marker.size()) {
        if (text.substr(i, marker.size()) == marker) {
            pieces.push_back(text.substr(start, i - start));
            i += marker.size();
            start = i;
        } else if (rule == CharacterRule::double_byte &&
                   static_cast<unsigned char>(text[i]) >= 0x80) {
            i += 2;
        } else {
            i += 1;
        }
    }
    if (start < text.size()) pieces.push_back(text.substr(start));
    return pieces;
}

inline std::vector<std::string_view> literal_extract(
    std::string_view page, CharacterRule rule = CharacterRule::double_byte) {
    std::vector<std::string_view> addresses;
    for (const std::string_view piece : literal_split(page, "swfsrc=\"", rule)) {
        const std::vector<std::string_view> parts = literal_split(piece, "\" width=", rule);
        if (parts.size() == 2) addresses.push_back(parts[0]);
    }
    return addresses;
}

}  // namespace morvanel::testing
