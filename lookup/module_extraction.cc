#include "lookup/module_extraction.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>

namespace morvanel {
namespace {

constexpr bool is_high_byte(char byte) {
    return static_cast<unsigned char>(byte) >= 0x80;
}

// How many bytes right before `end` are high bytes, counting no further back than `floor`.
// Eight bytes at a time: a page of Chinese text holds runs as long as its paragraphs.
std::size_t high_run_before(std::string_view text, std::size_t floor, std::size_t end) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    std::size_t start = end;
    while (start - floor >= sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + start - sizeof word, sizeof word);
        if ((word & kHighBits) != kHighBits) break;
        start -= sizeof word;
    }
    while (start > floor && is_high_byte(text[start - 1])) --start;
    return end - start;
}

// The places where a marker cuts a text, front to back: its occurrences that begin on a
// character boundary, none overlapping the cut before.
//
// A fast search finds the candidates; whether one begins a character is read off the bytes
// right before it. Every byte below 0x80 ends a character (it is one, or the second byte of
// one), so a candidate begins a character exactly when the run of high bytes before it has
// even length. That run is looked at no further back than the last position known to begin a
// character, which only moves forward: no byte is walked twice, whatever the text or marker,
// and a marker that begins with a high byte cannot send the scan back over the same run again.
class MarkerCuts {
public:
    MarkerCuts(std::string_view text, std::string_view marker) : text_(text), marker_(marker) {}

    // The position of the next cut, or npos when there is none. The marker must not be empty.
    std::size_t next() {
        std::size_t candidate = text_.find(marker_, search_from_);
        while (candidate != std::string_view::npos && !begins_character(candidate)) {
            candidate = text_.find(marker_, candidate + 1);
        }
        search_from_ =
            candidate == std::string_view::npos ? text_.size() : candidate + marker_.size();
        boundary_ = search_from_;  // the scan goes on behind a cut as from a character's start
        return candidate;
    }

private:
    bool begins_character(std::size_t position) {
        const bool begins = high_run_before(text_, boundary_, position) % 2 == 0;
        // Else the byte before it begins the character that `position` is the second byte of.
        boundary_ = begins ? position : position - 1;
        return begins;
    }

    std::string_view text_;
    std::string_view marker_;
    std::size_t search_from_ = 0;  // right behind the last cut
    std::size_t boundary_ = 0;     // the furthest position known to begin a character
};

// Calls `on_piece` with each piece of split_at_marker, front to back, as soon as it is cut.
template <typename OnPiece>
void for_each_piece(std::string_view text, std::string_view marker, OnPiece on_piece) {
    if (text.empty()) return;
    if (marker.empty()) {
        on_piece(text);
        return;
    }
    MarkerCuts cuts(text, marker);
    std::size_t piece_start = 0;
    for (std::size_t cut = cuts.next(); cut != std::string_view::npos; cut = cuts.next()) {
        on_piece(text.substr(piece_start, cut - piece_start));
        piece_start = cut + marker.size();
    }
    if (piece_start < text.size()) on_piece(text.substr(piece_start));
}

// The first piece of `piece` split at the width marker, when that split gives exactly two pieces:
// one width marker with text behind it, or two with nothing behind the second. Looks for no more
// width markers than it takes to tell.
std::optional<std::string_view> module_address_of(std::string_view piece) {
    MarkerCuts cuts(piece, kWidthMarker);
    const std::size_t first = cuts.next();
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = cuts.next();
    const bool two_pieces = second == std::string_view::npos
                                ? first + kWidthMarker.size() < piece.size()
                                : second + kWidthMarker.size() == piece.size();
    if (!two_pieces) return std::nullopt;
    return piece.substr(0, first);
}

}  // namespace

std::vector<std::string_view> split_at_marker(std::string_view text, std::string_view marker) {
    std::vector<std::string_view> pieces;
    for_each_piece(text, marker, [&pieces](std::string_view piece) { pieces.push_back(piece); });
    return pieces;
}

std::vector<std::string> extract_module_addresses(std::string_view page_text) {
    std::vector<std::string> addresses;
    // Each piece is looked at as soon as it is cut, while its bytes are still in the cache: a
    // second pass over a page larger than the cache would cost as much again as the first.
    for_each_piece(page_text, kModuleMarker, [&addresses](std::string_view piece) {
        if (const auto address = module_address_of(piece)) addresses.emplace_back(*address);
    });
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
