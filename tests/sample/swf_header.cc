#include "tests/sample/swf_header.h"

#include <zlib.h>

namespace morvanel::testing {
namespace {

constexpr std::uint32_t kLargestFile = 64U << 20;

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
        return static_cast<std::int32_t>((value ^ sign) - sign);
    }
    std::size_t bytes_used() const { return (position_ + 7) / 8; }

private:
    std::string_view bytes_;
    std::size_t position_ = 0;
};

}  // namespace

std::optional<SwfHeader> read_swf_header(std::string_view file) {
    if (file.size() < 8) return std::nullopt;
    SwfHeader header;
    header.signature = std::string(file.substr(0, 3));
    header.declared_length = little_endian(file.substr(4, 4));
    if (header.signature != "FWS" && header.signature != "CWS") return std::nullopt;
    if (header.declared_length < 8 || header.declared_length > kLargestFile) return std::nullopt;

    std::string body;
    if (header.signature == "FWS") {
        body = std::string(file.substr(8));
    } else {
        // One byte more than announced, so a stream longer than the header says shows.
        body.resize(header.declared_length - 8 + 1);
        uLongf size = body.size();
        const auto* compressed = reinterpret_cast<const Bytef*>(file.data() + 8);
        if (uncompress(reinterpret_cast<Bytef*>(body.data()), &size, compressed,
                       static_cast<uLong>(file.size() - 8)) != Z_OK) {
            return header;
        }
        body.resize(size);
    }
    header.length = 8 + body.size();

    BitReader bits(body);
    const int width = static_cast<int>(bits.unsigned_bits(5));
    const std::int32_t x_min = bits.signed_bits(width);
    const std::int32_t x_max = bits.signed_bits(width);
    const std::int32_t y_min = bits.signed_bits(width);
    const std::int32_t y_max = bits.signed_bits(width);
    header.stage_width = x_max - x_min;
    header.stage_height = y_max - y_min;
    const std::size_t after_rect = bits.bytes_used();
    if (body.size() >= after_rect + 4)
        header.frame_count = static_cast<int>(little_endian(body.substr(after_rect + 2, 2)));
    return header;
}

}  // namespace morvanel::testing
