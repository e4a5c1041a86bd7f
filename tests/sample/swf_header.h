// Reads what the first bytes of a Flash file say about it, independently of the writer that
// made it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

struct SwfTag {
    int code = 0;
    std::string body;  // without the tag's header
    bool operator==(const SwfTag&) const = default;
};

// The tags of `file` that follow its header, in order, up to and with the End tag (code 0); or
// nothing when the file is not a Flash file of either kind, does not inflate, or a tag runs past
// its end or the file past the End tag.
std::optional<std::vector<SwfTag>> read_swf_tags(std::string_view file);

}  // namespace morvanel::testing
