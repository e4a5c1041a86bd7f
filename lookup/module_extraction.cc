#include "lookup/module_extraction.h"

#include <array>
#include <charconv>

namespace morvanel {
namespace {

constexpr bool starts_double_byte_character(char byte) {
    return static_cast<unsigned char>(byte) >= 0x80;
}

// The pieces of split_at_marker as views into `text`, so a page is cut without copying it.
std::vector<std::string_view> split_views(std::string_view text, std::string_view marker) {
    std::vector<std::string_view> pieces;
    if (text.empty() || marker.empty()) {
        if (!text.empty()) pieces.push_back(text);
        return pieces;
    }

    std::size_t piece_start = 0;
    std::size_t boundary = 0;  // the next position known to start a character
    std::size_t candidate = text.find(marker);
    while (candidate != std::string_view::npos) {
        // A match only counts where a character begins: walk the characters up to it. The
        // walk never goes back, so the whole scan stays linear.
        while (boundary < candidate) {
            boundary += starts_double_byte_character(text[boundary]) ? 2 : 1;
        }
        if (boundary == candidate) {
            pieces.push_back(text.substr(piece_start, candidate - piece_start));
            piece_start = boundary = candidate + marker.size();
            candidate = text.find(marker, boundary);
        } else {
            // The candidate's first byte is the second half of a character.
            candidate = text.find(marker, candidate + 1);
        }
    }
    if (piece_start < text.size()) pieces.push_back(text.substr(piece_start));
    return pieces;
}

}  // namespace

std::vector<std::string> split_at_marker(std::string_view text, std::string_view marker) {
    const std::vector<std::string_view> views = split_views(text, marker);
    return {views.begin(), views.end()};
}

std::vector<std::string> extract_module_addresses(std::string_view page_text) {
    std::vector<std::string> addresses;
    for (const std::string_view piece : split_views(page_text, kModuleMarker)) {
        const std::vector<std::string_view> parts = split_views(piece, kWidthMarker);
        if (parts.size() == 2) addresses.emplace_back(parts.front());
    }
    return addresses;
}

std::string ordinal_text(double value) {
    if (value == 0) return "0";  // also -0.0, which would otherwise print a sign

    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::general, 13);
    if (error != std::errc{}) return {};
    std::string text(buffer.data(), end);

    // to_chars writes at least two exponent digits; the program's texts always carry three.
    const std::size_t e = text.find('e');
    if (e != std::string::npos) {
        const std::size_t digits = e + 2;  // behind the sign
        if (text.size() - digits < 3) text.insert(digits, 3 - (text.size() - digits), '0');
    }
    return text;
}

}  // namespace morvanel
