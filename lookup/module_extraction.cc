#include "lookup/module_extraction.h"

#include <array>
#include <charconv>
#include <cstring>

namespace morvanel {
namespace {

constexpr bool starts_double_byte_character(char byte) {
    return static_cast<unsigned char>(byte) >= 0x80;
}

}  // namespace

std::vector<std::string> split_at_marker(std::string_view text, std::string_view marker) {
    std::vector<std::string> pieces;
    if (text.empty() || marker.empty()) {
        if (!text.empty()) pieces.emplace_back(text);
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
            pieces.emplace_back(text.substr(piece_start, candidate - piece_start));
            piece_start = boundary = candidate + marker.size();
            candidate = text.find(marker, boundary);
        } else {
            // The candidate's first byte is the second half of a character.
            candidate = text.find(marker, candidate + 1);
        }
    }
    if (piece_start < text.size()) pieces.emplace_back(text.substr(piece_start));
    return pieces;
}

std::vector<std::string> extract_module_addresses(std::string_view page_text) {
    std::vector<std::string> addresses;
    for (const std::string& piece : split_at_marker(page_text, kModuleMarker)) {
        std::vector<std::string> parts = split_at_marker(piece, kWidthMarker);
        if (parts.size() == 2) addresses.push_back(std::move(parts.front()));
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
