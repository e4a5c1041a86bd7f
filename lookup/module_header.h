// What the first bytes of a Flash module (a SWF file) say about it.
//
// Every module starts with eight bytes that are never compressed: a signature naming how the rest
// is stored, the format's version, and the length of the whole file once uncompressed. They are
// enough to refuse what is no module, and a module too large to play, before anything inflates.
//
// Behind them, compressed or not, come the stage's rectangle, the frame rate and the frame count,
// then the first tag, which in a module for ActionScript 3 is its FileAttributes. Reading these
// means inflating a few dozen bytes, never more, however long the file says it is.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace morvanel {

// How everything behind the first eight bytes is stored.
enum class ModuleCompression {
    none,  // "FWS"
    zlib,  // "CWS"
    lzma,  // "ZWS"
};

struct ModuleFileHeader {
    ModuleCompression compression = ModuleCompression::none;
    int version = 0;
    // The whole file's length once uncompressed, header included, as the file declares it.
    std::uint32_t declared_length = 0;
};

// The number of bytes read_module_file_header needs.
inline constexpr std::size_t kModuleFileHeaderSize = 8;

// The file header at the start of `bytes`, or nothing when `bytes` is shorter than
// kModuleFileHeaderSize or does not start with one of the three signatures.
//
//   read_module_file_header("CWS\x0a\x10\x27\x00\x00...") -> {zlib, 10, 10000}
//   read_module_file_header("<html>...")                 -> nothing
std::optional<ModuleFileHeader> read_module_file_header(std::string_view bytes);

// The signature as the file spells it: "FWS", "CWS" or "ZWS".
std::string_view signature_of(ModuleCompression compression);

// Everything a module's header tells.
struct ModuleHeader {
    ModuleFileHeader file;
    // The stage's size in twips (1/20 pixel): its rectangle's right edge less its left, bottom
    // less top. Never negative.
    std::int64_t stage_width_twips = 0;
    std::int64_t stage_height_twips = 0;
    // Frames a second as the file stores them, in 8.8 fixed point: 24 fps is 0x1800.
    std::uint16_t frame_rate_fixed = 0;
    std::uint16_t frame_count = 0;
    // Whether the first tag is FileAttributes, and whether it asks for ActionScript 3. A module
    // without that tag runs ActionScript 1 or 2.
    bool has_file_attributes = false;
    bool action_script_3 = false;

    double stage_width_pixels() const { return static_cast<double>(stage_width_twips) / 20; }
    double stage_height_pixels() const { return static_cast<double>(stage_height_twips) / 20; }
    double frames_per_second() const { return frame_rate_fixed / 256.0; }
};

// The parts of a header, in file order.
enum class ModuleHeaderPart {
    file_header,  // signature, version, declared length: the first eight bytes
    lzma_header,  // "ZWS" only: the compressed length and the LZMA properties, 9 bytes
    stage,        // the stage's rectangle, 1 to 17 bytes
    frames,       // the frame rate and the frame count, 4 bytes
    first_tag,    // the first tag's code and length, and FileAttributes' flags when it is that
};

// What is wrong with a header.
enum class ModuleHeaderError {
    none,
    not_a_module,            // the signature is none of FWS, CWS and ZWS
    ends_early,              // the file, or its compressed data, ends within the header
    beyond_declared_length,  // the header runs past the length the file declares
    bad_compressed_data,     // the zlib or LZMA data cannot be decoded
    bad_lzma_properties,     // the LZMA properties name no valid coder
    bad_stage,               // the stage's rectangle is inside out
    bad_file_attributes,     // the FileAttributes tag is too short to hold its flags
    header_too_deep,         // the compressed data gives no header within kMaxModuleHeaderInput
    no_memory,               // the decoder could not be set up
};

// The compressed bytes a reader takes at most to reach the end of the header. Ordinary files
// reach it within a few hundred; a stream that yields nothing for longer is refused.
inline constexpr std::size_t kMaxModuleHeaderInput = std::size_t{64} * 1024;
// The uncompressed bytes behind the file header that a reader needs at most: a stage rectangle
// of 17 bytes, 4 of frames, a long tag header of 6 and 4 bytes of flags.
inline constexpr std::size_t kMaxModuleHeaderBody = 31;

// How a header reads: the fields, and what stopped it when it failed. The fields before the
// failing part hold what the file says; the others keep their defaults.
struct ModuleHeaderResult {
    ModuleHeader header;
    ModuleHeaderError error = ModuleHeaderError::none;
    ModuleHeaderPart part = ModuleHeaderPart::file_header;  // where `error` lies

    explicit operator bool() const { return error == ModuleHeaderError::none; }
};

// One line in English saying what is wrong, and where.
//
//   describe({..., ends_early, stage})  -> "the file ends within the stage's rectangle"
std::string describe(const ModuleHeaderResult& result);

// The zlib or LZMA decoder a reader holds; internal to the reader.
class ModuleHeaderDecoder;

// Reads a module's header from its bytes as they arrive, in pieces of any size, so that a fetch
// can stop once the header is read. It keeps no more than a few dozen bytes and a decoder.
//
//   ModuleHeaderReader reader;
//   for each piece of the body: if (reader.feed(piece) != State::need_more) stop fetching;
//   at the body's end, if still need_more: reader.finish();
//   reader.result() -> the fields, or what is wrong
class ModuleHeaderReader {
public:
    enum class State { need_more, done, failed };

    ModuleHeaderReader();
    ~ModuleHeaderReader();
    ModuleHeaderReader(const ModuleHeaderReader&) = delete;
    ModuleHeaderReader& operator=(const ModuleHeaderReader&) = delete;

    // Takes the bytes of the file that follow those taken before. Gives need_more until the
    // header is read (done) or found wrong (failed); after that it takes nothing more.
    State feed(std::string_view bytes);
    // The file has no more bytes: a header still short of its end fails as ends_early.
    State finish();

    State state() const { return state_; }
    const ModuleHeaderResult& result() const { return result_; }
    // How many bytes of the file the reader has taken; the rest of a piece is left alone once the
    // header is read.
    std::uint64_t bytes_taken() const { return taken_; }

private:
    // Takes the bytes before the compressed data, and sets the decoder up once they are whole.
    State take_prefix(std::string_view& bytes);
    // Takes the bytes behind them, uncompressed, until parse() has what it wants.
    State decode(std::string_view& bytes);
    State fail(ModuleHeaderError error, ModuleHeaderPart part);
    // Reads the fields from `body_`: done, failed, or need_more with `wanted_` raised.
    State parse();

    State state_ = State::need_more;
    ModuleHeaderResult result_;
    ModuleHeaderPart reading_ = ModuleHeaderPart::file_header;
    std::uint64_t taken_ = 0;
    // The bytes before the compressed data: 8, or 17 for ZWS.
    unsigned char prefix_[17] = {};
    std::size_t prefix_size_ = 0;
    std::size_t prefix_needed_ = kModuleFileHeaderSize;
    // The uncompressed bytes behind the file header read so far, and how many parse() wants.
    unsigned char body_[kMaxModuleHeaderBody] = {};
    std::size_t body_size_ = 0;
    std::size_t wanted_ = 1;
    std::unique_ptr<ModuleHeaderDecoder> decoder_;
};

// The header of a whole file (or of all there is of one): feed and finish in one.
//
//   read_module_header(sample module "星空.swf") -> {CWS 10, 270 x 184 px, 24 fps, 96 frames}
//   read_module_header("FWS\x0a\x40\0\0\0\x08")   -> ends_early in the stage
ModuleHeaderResult read_module_header(std::string_view file);

}  // namespace morvanel
