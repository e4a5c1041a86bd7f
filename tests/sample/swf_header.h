// Reads what the first bytes of a Flash file say about it, independently of the writer that
// made it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvanel::testing {

struct SwfHeader {
    std::string signature;              // "FWS" (uncompressed) or "CWS" (zlib)
    std::uint32_t declared_length = 0;  // of the whole file uncompressed, as the header says
    std::size_t length = 0;  // of the whole file uncompressed, as it is; 0 if it does not inflate
    std::int32_t stage_width = 0;   // twips
    std::int32_t stage_height = 0;  // twips
    int frame_count = 0;
};

// The header of `file`, or nothing when it is not a Flash file of either kind.
std::optional<SwfHeader> read_swf_header(std::string_view file);

}  // namespace morvanel::testing
