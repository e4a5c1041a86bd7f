#include "lookup/module_header.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace morvanel {
namespace {

// The tag that, as the first one, tells which ActionScript a module runs.
constexpr unsigned kFileAttributesTag = 69;
constexpr unsigned char kActionScript3Flag = 0x08;
// A tag whose short length field holds this has a 32-bit length behind its code.
constexpr unsigned kLongTagLength = 0x3f;
// The LZMA properties: the literal and position bits in one byte, then the dictionary's size.
constexpr std::size_t kLzmaPropertiesSize = 5;
// "ZWS": the file header, the length of the LZMA data, and the LZMA properties.
constexpr std::size_t kLzmaPrefixSize = kModuleFileHeaderSize + 4 + kLzmaPropertiesSize;

std::uint32_t little_endian(const unsigned char* bytes, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = count; i-- > 0;) value = (value << 8) | bytes[i];
    return value;
}

// Reads the bit fields of the stage's rectangle, most significant bit first.
class BitReader {
public:
    explicit BitReader(const unsigned char* bytes) : bytes_(bytes) {}

    std::uint32_t unsigned_bits(unsigned count) {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < count; ++i, ++position_) {
            const unsigned bit = (bytes_[position_ / 8] >> (7 - position_ % 8)) & 1U;
            value = (value << 1) | bit;
        }
        return value;
    }
    std::int64_t signed_bits(unsigned count) {
        if (count == 0) return 0;
        const std::uint32_t value = unsigned_bits(count);
        const std::int64_t sign = std::int64_t{1} << (count - 1);
        return static_cast<std::int64_t>(value) - ((value & sign) != 0 ? 2 * sign : 0);
    }

private:
    const unsigned char* bytes_;
    std::size_t position_ = 0;
};

std::string_view part_name(ModuleHeaderPart part) {
    switch (part) {
        case ModuleHeaderPart::file_header:
            return "the file header";
        case ModuleHeaderPart::lzma_header:
            return "the LZMA header";
        case ModuleHeaderPart::stage:
            return "the stage's rectangle";
        case ModuleHeaderPart::frames:
            return "the frame rate and count";
        case ModuleHeaderPart::first_tag:
            return "the first tag";
    }
    return "the header";
}

}  // namespace

std::optional<ModuleFileHeader> read_module_file_header(std::string_view bytes) {
    if (bytes.size() < kModuleFileHeaderSize || bytes.substr(1, 2) != "WS") return std::nullopt;
    ModuleFileHeader header;
    switch (bytes[0]) {
        case 'F':
            header.compression = ModuleCompression::none;
            break;
        case 'C':
            header.compression = ModuleCompression::zlib;
            break;
        case 'Z':
            header.compression = ModuleCompression::lzma;
            break;
        default:
            return std::nullopt;
    }
    header.version = static_cast<unsigned char>(bytes[3]);
    header.declared_length =
        little_endian(reinterpret_cast<const unsigned char*>(bytes.data()) + 4, 4);
    return header;
}

std::string_view signature_of(ModuleCompression compression) {
    switch (compression) {
        case ModuleCompression::none:
            return "FWS";
        case ModuleCompression::zlib:
            return "CWS";
        case ModuleCompression::lzma:
            return "ZWS";
    }
    return "";
}

std::string describe(const ModuleHeaderResult& result) {
    const std::string part(part_name(result.part));
    switch (result.error) {
        case ModuleHeaderError::none:
            return {};
        case ModuleHeaderError::not_a_module:
            return "not a Flash module: the file starts with none of FWS, CWS and ZWS";
        case ModuleHeaderError::ends_early:
            return "the file ends within " + part;
        case ModuleHeaderError::beyond_declared_length:
            return part + " runs past the length the file declares";
        case ModuleHeaderError::bad_compressed_data:
            return "the compressed data is damaged in " + part;
        case ModuleHeaderError::bad_lzma_properties:
            return "the LZMA properties are not valid";
        case ModuleHeaderError::bad_stage:
            return "the stage's rectangle is inside out";
        case ModuleHeaderError::bad_file_attributes:
            return "the FileAttributes tag is too short to hold its flags";
        case ModuleHeaderError::header_too_deep:
            return "the compressed data gives no header within its first " +
                   std::to_string(kMaxModuleHeaderInput / 1024) + " KiB";
        case ModuleHeaderError::no_memory:
            return "not enough memory to decode the header";
    }
    return "the header is not valid";
}

// Inflates or decodes what follows the bytes that are never compressed, as far as it is asked.
class ModuleHeaderDecoder {
public:
    enum class Outcome { going, ended, damaged, no_memory };

    virtual ~ModuleHeaderDecoder() = default;
    // Decodes from the front of `in` into `out`, up to `room` bytes, taking from `in` what it
    // used; adds what it wrote to `produced`.
    virtual Outcome run(std::string_view& in, unsigned char* out, std::size_t room,
                        std::size_t& produced) = 0;
};

namespace {

class ZlibDecoder final : public ModuleHeaderDecoder {
public:
    bool start() {
        ready_ = inflateInit(&stream_) == Z_OK;
        return ready_;
    }
    ~ZlibDecoder() override {
        if (ready_) inflateEnd(&stream_);
    }

    Outcome run(std::string_view& in, unsigned char* out, std::size_t room,
                std::size_t& produced) override {
        const auto offered = static_cast<uInt>(std::min<std::size_t>(in.size(), UINT_MAX));
        // zlib only reads through next_in, whatever its constness.
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        stream_.avail_in = offered;
        stream_.next_out = out;
        stream_.avail_out = static_cast<uInt>(room);
        const int code = inflate(&stream_, Z_NO_FLUSH);
        in.remove_prefix(offered - stream_.avail_in);
        produced += room - stream_.avail_out;
        switch (code) {
            case Z_OK:
            case Z_BUF_ERROR:  // no progress without more input
                return Outcome::going;
            case Z_STREAM_END:
                return Outcome::ended;
            case Z_MEM_ERROR:
                return Outcome::no_memory;
            default:  // Z_DATA_ERROR, Z_NEED_DICT (a preset dictionary no module can name)
                return Outcome::damaged;
        }
    }

private:
    z_stream stream_{};
    bool ready_ = false;
};

class LzmaDecoder final : public ModuleHeaderDecoder {
public:
    // Sets the decoder up for the five bytes of LZMA properties.
    ModuleHeaderError start(const unsigned char* properties) {
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
        const lzma_ret decoded =
            lzma_properties_decode(&filters[0], nullptr, properties, kLzmaPropertiesSize);
        if (decoded == LZMA_MEM_ERROR) return ModuleHeaderError::no_memory;
        if (decoded != LZMA_OK) return ModuleHeaderError::bad_lzma_properties;
        // The file may ask for a dictionary of up to 4 GiB, which the decoder would allocate at
        // once. The header lies within its first few dozen bytes, where no match reaches
        // further back than that, so the smallest dictionary decodes it alike.
        auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
        options->dict_size = LZMA_DICT_SIZE_MIN;
        const lzma_ret set_up = lzma_raw_decoder(&stream_, filters);
        std::free(options);  // lzma_properties_decode allocated it with malloc
        if (set_up == LZMA_MEM_ERROR) return ModuleHeaderError::no_memory;
        if (set_up != LZMA_OK) return ModuleHeaderError::bad_lzma_properties;
        return ModuleHeaderError::none;
    }
    ~LzmaDecoder() override { lzma_end(&stream_); }

    Outcome run(std::string_view& in, unsigned char* out, std::size_t room,
                std::size_t& produced) override {
        stream_.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
        stream_.avail_in = in.size();
        stream_.next_out = out;
        stream_.avail_out = room;
        const lzma_ret code = lzma_code(&stream_, LZMA_RUN);
        in.remove_prefix(in.size() - stream_.avail_in);
        produced += room - stream_.avail_out;
        switch (code) {
            case LZMA_OK:
            case LZMA_BUF_ERROR:  // no progress without more input
                return Outcome::going;
            case LZMA_STREAM_END:
                return Outcome::ended;
            case LZMA_MEM_ERROR:
                return Outcome::no_memory;
            default:
                return Outcome::damaged;
        }
    }

private:
    lzma_stream stream_ = LZMA_STREAM_INIT;
};

}  // namespace

ModuleHeaderReader::ModuleHeaderReader() = default;
ModuleHeaderReader::~ModuleHeaderReader() = default;

ModuleHeaderReader::State ModuleHeaderReader::feed(std::string_view bytes) {
    if (state_ != State::need_more) return state_;
    if (prefix_size_ < prefix_needed_) {
        if (take_prefix(bytes) != State::need_more || prefix_size_ < prefix_needed_) return state_;
    }
    return decode(bytes);
}

ModuleHeaderReader::State ModuleHeaderReader::finish() {
    if (state_ != State::need_more) return state_;
    return fail(ModuleHeaderError::ends_early, reading_);
}

ModuleHeaderReader::State ModuleHeaderReader::fail(ModuleHeaderError error, ModuleHeaderPart part) {
    result_.error = error;
    result_.part = part;
    state_ = State::failed;
    return state_;
}

ModuleHeaderReader::State ModuleHeaderReader::take_prefix(std::string_view& bytes) {
    while (prefix_size_ < prefix_needed_ && !bytes.empty()) {
        const std::size_t at = prefix_size_;
        prefix_[prefix_size_++] = static_cast<unsigned char>(bytes.front());
        bytes.remove_prefix(1);
        ++taken_;
        // What is no module shows at its first bytes; there is no need to wait for eight.
        if ((at == 0 && prefix_[0] != 'F' && prefix_[0] != 'C' && prefix_[0] != 'Z') ||
            (at == 1 && prefix_[1] != 'W') || (at == 2 && prefix_[2] != 'S')) {
            return fail(ModuleHeaderError::not_a_module, ModuleHeaderPart::file_header);
        }
        if (prefix_size_ == kModuleFileHeaderSize) {
            const std::string_view header(reinterpret_cast<const char*>(prefix_),
                                          kModuleFileHeaderSize);
            result_.header.file = *read_module_file_header(header);
            if (result_.header.file.compression == ModuleCompression::lzma) {
                prefix_needed_ = kLzmaPrefixSize;
                reading_ = ModuleHeaderPart::lzma_header;
            }
        }
    }
    if (prefix_size_ < prefix_needed_) return state_;
    reading_ = ModuleHeaderPart::stage;
    switch (result_.header.file.compression) {
        case ModuleCompression::none:
            break;
        case ModuleCompression::zlib: {
            auto zlib = std::make_unique<ZlibDecoder>();
            if (!zlib->start()) return fail(ModuleHeaderError::no_memory, reading_);
            decoder_ = std::move(zlib);
            break;
        }
        case ModuleCompression::lzma: {
            // The properties follow the 4 bytes of the LZMA data's length, which the decoder
            // has no use for: it stops long before the data ends.
            auto lzma = std::make_unique<LzmaDecoder>();
            const ModuleHeaderError error = lzma->start(prefix_ + kModuleFileHeaderSize + 4);
            if (error != ModuleHeaderError::none) {
                return fail(error, ModuleHeaderPart::lzma_header);
            }
            decoder_ = std::move(lzma);
            break;
        }
    }
    return parse();  // a declared length with no room for a body fails here
}

ModuleHeaderReader::State ModuleHeaderReader::decode(std::string_view& bytes) {
    for (;;) {
        const std::size_t room = wanted_ - body_size_;
        std::size_t produced = 0;
        std::size_t used = 0;
        ModuleHeaderDecoder::Outcome outcome = ModuleHeaderDecoder::Outcome::going;
        if (!decoder_) {
            produced = std::min(room, bytes.size());
            std::memcpy(body_ + body_size_, bytes.data(), produced);
            used = produced;
            bytes.remove_prefix(used);
        } else {
            // Never more input than takes the reader past its cap: a stream of empty blocks
            // must not be read to its end.
            const std::uint64_t compressed_taken = taken_ - prefix_size_;
            const std::size_t allowed = static_cast<std::size_t>(std::min<std::uint64_t>(
                bytes.size(), kMaxModuleHeaderInput + 1 - compressed_taken));
            std::string_view offered = bytes.substr(0, allowed);
            outcome = decoder_->run(offered, body_ + body_size_, room, produced);
            used = allowed - offered.size();
            bytes.remove_prefix(used);
        }
        taken_ += used;
        body_size_ += produced;

        // A decoder may look at what comes after the bytes it was asked for, and find it
        // damaged or missing; that matters only when those bytes are wanted too.
        const bool filled = body_size_ >= wanted_;
        if (filled && parse() != State::need_more) return state_;
        switch (outcome) {
            case ModuleHeaderDecoder::Outcome::going:
                break;
            case ModuleHeaderDecoder::Outcome::ended:
                return fail(ModuleHeaderError::ends_early, reading_);
            case ModuleHeaderDecoder::Outcome::damaged:
                return fail(ModuleHeaderError::bad_compressed_data, reading_);
            case ModuleHeaderDecoder::Outcome::no_memory:
                return fail(ModuleHeaderError::no_memory, reading_);
        }
        if (decoder_ && taken_ - prefix_size_ > kMaxModuleHeaderInput) {
            return fail(ModuleHeaderError::header_too_deep, reading_);
        }
        if (!filled && produced == 0 && used == 0) return state_;  // it waits for more bytes
    }
}

ModuleHeaderReader::State ModuleHeaderReader::parse() {
    ModuleHeader& header = result_.header;
    // Whether the first `count` bytes of the body are there; if not, asks for them.
    const auto have = [&](std::size_t count, ModuleHeaderPart part) {
        reading_ = part;
        if (count <= body_size_) return true;
        if (kModuleFileHeaderSize + count > header.file.declared_length) {
            fail(ModuleHeaderError::beyond_declared_length, part);
        } else {
            wanted_ = count;
        }
        return false;
    };

    if (!have(1, ModuleHeaderPart::stage)) return state_;
    const unsigned bits = body_[0] >> 3;
    const std::size_t stage_size = (5 + 4 * bits + 7) / 8;
    if (!have(stage_size, ModuleHeaderPart::stage)) return state_;
    BitReader stage(body_);
    stage.unsigned_bits(5);
    const std::int64_t left = stage.signed_bits(bits);
    const std::int64_t right = stage.signed_bits(bits);
    const std::int64_t top = stage.signed_bits(bits);
    const std::int64_t bottom = stage.signed_bits(bits);
    if (right < left || bottom < top) {
        return fail(ModuleHeaderError::bad_stage, ModuleHeaderPart::stage);
    }
    header.stage_width_twips = right - left;
    header.stage_height_twips = bottom - top;

    if (!have(stage_size + 4, ModuleHeaderPart::frames)) return state_;
    header.frame_rate_fixed = static_cast<std::uint16_t>(little_endian(body_ + stage_size, 2));
    header.frame_count = static_cast<std::uint16_t>(little_endian(body_ + stage_size + 2, 2));

    const std::size_t tag = stage_size + 4;
    if (!have(tag + 2, ModuleHeaderPart::first_tag)) return state_;
    const std::uint32_t code_and_length = little_endian(body_ + tag, 2);
    std::uint32_t length = code_and_length & kLongTagLength;
    std::size_t content = tag + 2;
    if (length == kLongTagLength) {
        if (!have(tag + 6, ModuleHeaderPart::first_tag)) return state_;
        length = little_endian(body_ + tag + 2, 4);
        content = tag + 6;
    }
    if ((code_and_length >> 6) != kFileAttributesTag) {
        state_ = State::done;
        return state_;
    }
    header.has_file_attributes = true;
    if (length < 4) return fail(ModuleHeaderError::bad_file_attributes, reading_);
    if (!have(content + 4, ModuleHeaderPart::first_tag)) return state_;
    header.action_script_3 = (body_[content] & kActionScript3Flag) != 0;
    state_ = State::done;
    return state_;
}

ModuleHeaderResult read_module_header(std::string_view file) {
    ModuleHeaderReader reader;
    if (reader.feed(file) == ModuleHeaderReader::State::need_more) reader.finish();
    return reader.result();
}

}  // namespace morvanel
