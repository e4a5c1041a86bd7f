// Cuts arbitrary text at a marker and checks the pieces against the byte-by-byte reference scan
// and against what pieces must be: the text rebuilt, cuts only where characters begin, no piece
// holding the marker.
//
// Input: the first byte picks the marker (0: the module marker, 1: the width marker, 2 and 3: a
// marker of 1 to 8 bytes taken from the input's front); the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "lookup/module_extraction.h"
#include "tests/support/literal_scan.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// Whether stepping over whole characters from the front of `text` lands exactly on `end`.
bool ends_on_character_boundary(std::string_view text, std::size_t end) {
    std::size_t at = 0;
    while (at < end) at += static_cast<unsigned char>(text[at]) >= 0x80 ? 2 : 1;
    return at == end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string_view marker = morvanel::kModuleMarker;
    if (data[0] % 4 == 1) marker = morvanel::kWidthMarker;
    if (data[0] % 4 >= 2 && !input.empty()) {
        marker = input.substr(0, 1 + (data[0] >> 2) % 8);
        input.remove_prefix(marker.size());
    }
    const std::string_view text = input;

    const std::vector<std::string_view> pieces = morvanel::split_at_marker(text, marker);
    require(pieces == morvanel::testing::literal_split(text, marker));

    // Walk the text piece by piece: each piece stands at the next place, side by side with the
    // one before it, and a marker follows every piece but possibly the last.
    std::size_t at = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string_view piece = pieces[i];
        require(piece.data() == text.data() + at);  // a view of the text, not a copy
        const std::size_t start = at;
        at += piece.size();
        const bool marker_follows = text.substr(at, marker.size()) == marker;
        if (i + 1 < pieces.size() || (marker_follows && at + marker.size() == text.size())) {
            require(marker_follows);
            // The cut falls where a character begins, counted from the piece's start.
            require(ends_on_character_boundary(text.substr(start), piece.size()));
            at += marker.size();
        }
        // The scan found no marker inside the piece, so the piece alone splits into itself.
        if (!piece.empty()) {
            require(morvanel::split_at_marker(piece, marker) ==
                    std::vector<std::string_view>{piece});
        }
    }
    require(at == text.size());  // nothing lost, nothing added
    require(text.empty() == pieces.empty());
    return 0;
}
