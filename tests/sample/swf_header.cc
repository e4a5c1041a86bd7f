/*
 * Checks a Flash file without the writer's help: split reads the eight-byte header (three-byte
 * signature, a version byte it skips, a little-endian length) and returns the rest, inflated with
 * zlib for CWS. read_stage then reads the bit-packed rectangle and the frame count at the start of
 * that body. read_swf_header and read_swf_tags both go through split and then read_stage; the tag
 * reader starts walking at the offset read_stage returns.
 */
#include "tests/sample/swf_header.h"

#include <zlib.h>

#include <utility>

namespace morvanel::testing {
namespace {

// Caps the declared length at 64 MiB, which bounds the buffer split allocates before it inflates
// anything.
constexpr std::uint32_t kLargestFile = 64U << 20;

// The first byte is the least significant: the bytes 0x10 0x27 0x00 0x00 give 0x2710, which is
// 10000.
std::uint32_t little_endian(std::string_view bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

// Reads fields most significant bit first.
class BitReader {
public:
    explicit BitReader(std::string_view bytes) : bytes_(bytes) {}
    // Bits past the end of the bytes read as zero, so a body that is too short gives zero fields
    // instead of reading out of range.
    std::uint32_t unsigned_bits(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i, ++position_) {
            const std::size_t byte = position_ / 8;
            const int bit =
                byte < bytes_.size()
                    ? (static_cast<unsigned char>(bytes_[byte]) >> (7 - position_ % 8)) & 1
                    : 0;
            value = (value << 1) | static_cast<std::uint32_t>(bit);
        }
        return value;
    }
    std::int32_t signed_bits(int count) {
        const std::uint32_t value = unsigned_bits(count);
        const std::uint32_t sign = 1U << (count - 1);
        // Sign-extends by flipping the top bit and subtracting it: five bits 11111 give 31, and
        // (31 ^ 16) - 16 = -1.
        return static_cast<std::int32_t>((value ^ sign) - sign);
    }
    // Rounds a partly used byte up, because the rectangle is padded out to a whole byte.
    std::size_t bytes_used() const { return (position_ + 7) / 8; }

private:
    std::string_view bytes_;
    std::size_t position_ = 0;
};

// A Flash file's signature, its declared length, and what follows the first eight bytes,
// inflated where it is compressed (nothing when it does not inflate).
struct Parts {
    std::string signature;
    std::uint32_t declared_length = 0;
    std::optional<std::string> body;
};

std::optional<Parts> split(std::string_view file) {
    if (file.size() < 8) return std::nullopt;
    // Byte 3, the version, is skipped; the length is read from bytes 4 to 7.
    Parts parts{std::string(file.substr(0, 3)), little_endian(file.substr(4, 4)), std::nullopt};
    if (parts.signature != "FWS" && parts.signature != "CWS") return std::nullopt;
    // The declared length counts the eight header bytes too, so anything under 8 cannot describe a
    // file.
    if (parts.declared_length < 8 || parts.declared_length > kLargestFile) return std::nullopt;
    if (parts.signature == "FWS") {
        parts.body = std::string(file.substr(8));
        return parts;
    }
    // One byte more than announced, so a stream longer than the header says shows.
    std::string body(parts.declared_length - 8 + 1, '\0');
    uLongf size = body.size();
    const auto* compressed = reinterpret_cast<const Bytef*>(file.data() + 8);
    // uncompress reports Z_OK only if the whole stream fits the buffer, so a stream that overflows
    // even the spare byte leaves body empty; the resize keeps only the bytes actually produced.
    if (uncompress(reinterpret_cast<Bytef*>(body.data()), &size, compressed,
                   static_cast<uLong>(file.size() - 8)) == Z_OK) {
        body.resize(size);
        parts.body = std::move(body);
    }
    return parts;
}

// What a file's body starts with: the stage's rectangle, the frame rate and the frame count.
struct Stage {
    std::int32_t width = 0;   // twips
    std::int32_t height = 0;  // twips
    int frame_count = 0;
    std::size_t tags_start = 0;  // where the first tag starts in the body
};

Stage read_stage(std::string_view body) {
    BitReader bits(body);
    const int width = static_cast<int>(bits.unsigned_bits(5));
    const std::int32_t x_min = bits.signed_bits(width);
    const std::int32_t x_max = bits.signed_bits(width);
    const std::int32_t y_min = bits.signed_bits(width);
    const std::int32_t y_max = bits.signed_bits(width);
    // The tags start after the rectangle's bytes, two bytes of frame rate and two bytes of frame
    // count, so the count sits in the two bytes just before tags_start.
    Stage stage{x_max - x_min, y_max - y_min, 0, bits.bytes_used() + 4};
    if (body.size() >= stage.tags_start)
        stage.frame_count = static_cast<int>(little_endian(body.substr(stage.tags_start - 2, 2)));
    return stage;
}

}  // namespace

std::optional<SwfHeader> read_swf_header(std::string_view file) {
    const std::optional<Parts> parts = split(file);
    if (!parts) return std::nullopt;
    SwfHeader header;
    header.signature = parts->signature;
    header.declared_length = parts->declared_length;
    // A CWS file that does not inflate still returns a header, with length, stage and frame count
    // left at 0.
    if (!parts->body) return header;
    header.length = 8 + parts->body->size();
    const Stage stage = read_stage(*parts->body);
    header.stage_width = stage.width;
    header.stage_height = stage.height;
    header.frame_count = stage.frame_count;
    return header;
}

std::optional<std::vector<SwfTag>> read_swf_tags(std::string_view file) {
    const std::optional<Parts> parts = split(file);
    if (!parts || !parts->body) return std::nullopt;
    const std::string_view body = *parts->body;
    std::size_t at = read_stage(body).tags_start;
    std::vector<SwfTag> tags;
    while (at + 2 <= body.size()) {
        const std::uint32_t code_and_length = little_endian(body.substr(at, 2));
        at += 2;
        // The low six bits hold the length and the high ten bits hold the code; a length of 0x3f
        // means a 32-bit length follows.
        std::size_t length = code_and_length & 0x3f;
        if (length == 0x3f) {
            if (at + 4 > body.size()) return std::nullopt;
            length = little_endian(body.substr(at, 4));
            at += 4;
        }
        // Compares against the bytes that remain instead of computing at + length, so a huge
        // length cannot overflow.
        if (length > body.size() - at) return std::nullopt;
        tags.push_back(
            {static_cast<int>(code_and_length >> 6), std::string(body.substr(at, length))});
        at += length;
        // The End tag has to be the last thing in the body; trailing bytes after it make the
        // result empty.
        if (tags.back().code == 0) return at == body.size() ? std::optional(tags) : std::nullopt;
    }
    // The body ran out before an End tag appeared.
    return std::nullopt;
}

}  // namespace morvanel::testing
