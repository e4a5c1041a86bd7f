// The module scan written out byte by byte, exactly as the rule reads: compare the marker at each
// position with room for it, cut on a match, else step over one character (two bytes from a lead
// byte of 0x80 or above). The real implementation searches faster; it must cut the same places.
// Tests, fuzz targets and benchmarks take this one copy as their reference. The marker must not
// be empty.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morvanel::testing {

inline std::vector<std::string_view> literal_split(std::string_view text, std::string_view marker) {
    std::vector<std::string_view> pieces;
    if (text.empty()) return pieces;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size() && text.size() - i >= marker.size()) {
        if (text.substr(i, marker.size()) == marker) {
            pieces.push_back(text.substr(start, i - start));
            i += marker.size();
            start = i;
        } else {
            i += static_cast<unsigned char>(text[i]) >= 0x80 ? 2 : 1;
        }
    }
    if (start < text.size()) pieces.push_back(text.substr(start));
    return pieces;
}

inline std::vector<std::string> literal_extract(std::string_view page) {
    std::vector<std::string> addresses;
    for (const std::string_view piece : literal_split(page, "swfsrc=\"")) {
        const std::vector<std::string_view> parts = literal_split(piece, "\" width=");
        if (parts.size() == 2) addresses.emplace_back(parts[0]);
    }
    return addresses;
}

}  // namespace morvanel::testing
