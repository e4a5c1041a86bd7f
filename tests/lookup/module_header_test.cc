/*
 * Tests the module header reader, which reads a three-letter signature, a version and a declared
 * length, then reads a stage rectangle, a frame rate, a frame count and the first tag. The data
 * may be stored as-is, zlib-packed or LZMA-packed. Helpers build little-endian fields, the
 * bit-packed rectangle and short or long tag headers into whole files of each kind, and the
 * project's sample modules are repacked each way. A reader fed the whole file, pieces of it, or
 * one byte at a time must reach the same result, take no bytes past the header, and on failure
 * report both the error and the part where it happened.
 */
#include "lookup/module_header.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <string>
#include <vector>

#include "sample/modules/sample_modules.h"
#include "tests/support/module_packing.h"

namespace morvanel {
namespace {

using namespace std::string_literals;
using testing::fws_file;
using testing::repacked;
using State = ModuleHeaderReader::State;

// Tag codes passed to tag() and long_tag(); their content shapes the has_file_attributes and
// action_script_3 results below.
constexpr std::uint16_t kFileAttributes = 69;
constexpr std::uint16_t kShowFrame = 1;

// Low byte first, so 0x0c80 becomes the bytes 80 0c.
std::string u16(unsigned value) {
    return {static_cast<char>(value & 0xff), static_cast<char>((value >> 8) & 0xff)};
}
// The low half goes first, so u32(0x08) is 08 00 00 00.
std::string u32(std::uint32_t value) {
    return u16(value & 0xffff) + u16(value >> 16);
}

// The stage's rectangle with `bits` bits a field, as the format packs it.
std::string rect(unsigned bits, std::int64_t left, std::int64_t right, std::int64_t top,
                 std::int64_t bottom) {
    // Bits are collected most significant first: a 5-bit field count, then four fields of `bits`
    // bits each. Negative fields keep only their low `bits` bits of two's complement.
    std::vector<bool> stream;
    const auto push = [&stream](std::uint64_t value, unsigned count) {
        // `bit-- > 0` walks from count-1 down to 0, so a count of 0 pushes nothing.
        for (unsigned bit = count; bit-- > 0;) stream.push_back(((value >> bit) & 1U) != 0);
    };
    push(bits, 5);
    for (const std::int64_t field : {left, right, top, bottom}) {
        push(static_cast<std::uint64_t>(field), bits);
    }
    // The bits are rounded up to whole bytes with zero padding. For 15 bits a field that is 5 + 60
    // = 65 bits, which makes 9 bytes.
    std::string bytes((stream.size() + 7) / 8, '\0');
    for (std::size_t i = 0; i < stream.size(); ++i) {
        // Stream bit i sets mask 0x80 >> (i % 8) in byte i / 8, so the first bit lands in the top
        // bit of byte 0.
        if (stream[i]) bytes[i / 8] = static_cast<char>(bytes[i / 8] | (0x80 >> (i % 8)));
    }
    return bytes;
}

// The code sits in the upper 10 bits and the length in the lower 6 bits. The value 0x3f is
// reserved for long_tag, so content must be shorter than 63 bytes. For example, a 4-byte
// FileAttributes gives 69 << 6 | 4 = 0x1144, written as 44 11.
std::string tag(std::uint16_t code, std::string_view content) {
    return u16(static_cast<unsigned>(code << 6) | static_cast<unsigned>(content.size())) +
           std::string(content);
}
// A length field of 0x3f says a 32-bit length follows, and this form is used even for short
// content.
std::string long_tag(std::uint16_t code, std::string_view content) {
    return u16(static_cast<unsigned>(code << 6) | 0x3f) +
           u32(static_cast<std::uint32_t>(content.size())) + std::string(content);
}

// A stage of 550 x 400 pixels, 30 frames a second, 7 frames, and `first_tag`.
std::string body_with(std::string_view first_tag) {
    // The stage runs 0..11000 by 0..8000 twips; the test expects 550 x 400 pixels from this. 30 <<
    // 8 puts 30 in the high byte of the 16-bit rate. A zero-length tag of code 0 follows the first
    // tag.
    return rect(15, 0, 11000, 0, 8000) + u16(30 << 8) + u16(7) + std::string(first_tag) +
           tag(0, "");
}
// A whole uncompressed file of `body`, with the length it has.
std::string fws(std::string_view body) {
    // The declared length counts the 8-byte file header plus the body.
    return fws_file(body, static_cast<std::uint32_t>(8 + body.size()));
}
std::string cws(std::string_view body) {
    // The same uncompressed file is repacked, so FWS, CWS and ZWS versions carry identical header
    // content.
    return repacked(fws(body), ModuleCompression::zlib);
}
std::string zws(std::string_view body) {
    return repacked(fws(body), ModuleCompression::lzma);
}

// The test cases show that flag 0x08 sets action_script_3: 0x08, 0x19 and all flags read as
// ActionScript 3, while 0x10 does not.
const std::string kAs3Body = body_with(tag(kFileAttributes, u32(0x08)));

// What each of the project's modules must read as, whatever its storage.
struct Expected {
    std::uint16_t frame_count;
};
// Looked up with at(), so a sample module whose file name is not listed here makes the test throw.
const std::map<std::string, Expected> kSampleModules = {
    {"星空.swf", {96}},      {"pinwheel.swf", {72}}, {"bouncing_balls.swf", {48}},
    {"equalizer.swf", {48}}, {"planets.swf", {144}},
};

// The result of feeding `file` in pieces of `piece` bytes, then finishing.
ModuleHeaderResult read_in_pieces(std::string_view file, std::size_t piece) {
    // The loop stops feeding once the reader leaves need_more. finish() then lets a reader still
    // waiting settle on a result, which can be compared with read_module_header's.
    ModuleHeaderReader reader;
    for (std::size_t at = 0; at < file.size() && reader.state() == State::need_more; at += piece) {
        reader.feed(file.substr(at, piece));
    }
    reader.finish();
    return reader.result();
}

// Compares every field one by one, so a reader that agrees on the error but loses a field read
// before it is caught.
void expect_same(const ModuleHeaderResult& a, const ModuleHeaderResult& b) {
    EXPECT_EQ(a.error, b.error);
    EXPECT_EQ(a.part, b.part);
    EXPECT_EQ(a.header.file.compression, b.header.file.compression);
    EXPECT_EQ(a.header.file.version, b.header.file.version);
    EXPECT_EQ(a.header.file.declared_length, b.header.file.declared_length);
    EXPECT_EQ(a.header.stage_width_twips, b.header.stage_width_twips);
    EXPECT_EQ(a.header.stage_height_twips, b.header.stage_height_twips);
    EXPECT_EQ(a.header.frame_rate_fixed, b.header.frame_rate_fixed);
    EXPECT_EQ(a.header.frame_count, b.header.frame_count);
    EXPECT_EQ(a.header.has_file_attributes, b.header.has_file_attributes);
    EXPECT_EQ(a.header.action_script_3, b.header.action_script_3);
}

TEST(ModuleFileHeader, ReadsTheSignatureVersionAndDeclaredLength) {
    struct Case {
        std::string bytes;
        ModuleCompression compression;
        int version;
        std::uint32_t length;
    };
    // The length is little-endian: 11 00 00 00 is 17, and 10 27 00 00 is 0x2710, which is 10000.
    // Bytes after the first eight are ignored.
    const Case cases[] = {
        {"FWS\x0a\x11\x00\x00\x00"s, ModuleCompression::none, 10, 17},
        {"CWS\x08\x10\x27\x00\x00rest"s, ModuleCompression::zlib, 8, 10'000},
        {"ZWS\x0d\xff\xff\xff\xff"s, ModuleCompression::lzma, 13, 0xffff'ffffU},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 3));
        const auto header = read_module_file_header(c.bytes);
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(header->compression, c.compression);
        EXPECT_EQ(header->version, c.version);
        EXPECT_EQ(header->declared_length, c.length);
    }
}

TEST(ModuleFileHeader, RefusesWhatIsNoModule) {
    // The cases are: empty input, seven bytes, a lower-case signature, an unknown first letter,
    // HTML, and zero bytes.
    for (const std::string& bytes :
         {""s, "FWS\x0a\x11\x00\x00"s, "fws\x0a\x11\x00\x00\x00"s, "GWS\x0a\x11\x00\x00\x00"s,
          "<html><body>"s, "\0\0\0\0\0\0\0\0"s}) {
        SCOPED_TRACE(bytes);
        EXPECT_FALSE(read_module_file_header(bytes).has_value());
    }
}

// The project's own modules, as generated and stored each of the three ways.
TEST(ModuleHeader, ReadsEveryModuleOfTheProjectStoredEveryWay) {
    const auto modules = sample::sample_modules();
    // Matching counts, together with at() below, tie each sample module to exactly one
    // expectation.
    ASSERT_EQ(modules.size(), kSampleModules.size());
    for (const sample::SampleModule& module : modules) {
        const Expected& expected = kSampleModules.at(module.file_name);
        for (const ModuleCompression compression :
             {ModuleCompression::none, ModuleCompression::zlib, ModuleCompression::lzma}) {
            const std::string file = repacked(module.bytes, compression);
            SCOPED_TRACE(module.file_name + " as " + std::string(signature_of(compression)));
            const ModuleHeaderResult result = read_module_header(file);
            ASSERT_TRUE(result) << describe(result);
            const ModuleHeader& header = result.header;
            EXPECT_EQ(header.file.compression, compression);
            EXPECT_EQ(header.file.version, 10);
            EXPECT_EQ(header.stage_width_pixels(), sample::kStageWidth);
            EXPECT_EQ(header.stage_height_pixels(), sample::kStageHeight);
            EXPECT_EQ(header.frames_per_second(), 24.0);
            EXPECT_EQ(header.frame_count, expected.frame_count);
            EXPECT_TRUE(header.has_file_attributes);
            EXPECT_FALSE(header.action_script_3);
            if (compression == ModuleCompression::none) {
                // Only the uncompressed file's size can be compared with the declared length,
                // because packing changes the file's size.
                EXPECT_EQ(header.file.declared_length, file.size());
            }
            // Fed a byte at a time, the reader reads the same and stops at the header's end.
            ModuleHeaderReader reader;
            std::size_t fed = 0;
            while (fed < file.size() && reader.feed(file.substr(fed, 1)) == State::need_more) ++fed;
            expect_same(reader.result(), result);
            EXPECT_LT(reader.bytes_taken(), 1024U);
            if (compression == ModuleCompression::none) {
                // The file header, the stage (its first 5 bits count the bits of each of its
                // four fields), the frames, FileAttributes' code and length and its flags.
                const unsigned field_bits = static_cast<unsigned char>(file[8]) >> 3;
                // The stage is (5 + 4 * field_bits + 7) / 8 bytes. The 4 is the frame rate and
                // frame count, the 2 is a short tag header, and the last 4 is the flags. With 15
                // bits a field: 8 + 9 + 4 + 2 + 4 = 27. The end tag after FileAttributes is never
                // taken.
                EXPECT_EQ(reader.bytes_taken(), 8 + (5 + 4 * field_bits + 7) / 8 + 4 + 2 + 4);
            }
        }
    }
}

TEST(ModuleHeader, ReadsHandMadeHeaders) {
    struct Case {
        const char* name;
        std::string body;
        std::int64_t width_twips;
        std::int64_t height_twips;
        std::uint16_t rate;
        std::uint16_t frames;
        bool has_file_attributes;
        bool as3;
    };
    // Width is right minus left and height is bottom minus top: 1e9 - (-1e9) = 2e9, 25 - 5 = 20,
    // 300 - 100 = 200, and 40 - (-40) = 80. A stage of 0 bits a field reads as 0 by 0.
    const Case cases[] = {
        {"ActionScript 3", kAs3Body, 11000, 8000, 30 << 8, 7, true, true},
        {"ActionScript 3, all flags", body_with(tag(kFileAttributes, u32(0xffffffff))), 11000, 8000,
         30 << 8, 7, true, true},
        {"ActionScript 3, a long tag header", body_with(long_tag(kFileAttributes, u32(0x19))),
         11000, 8000, 30 << 8, 7, true, true},
        {"ActionScript 1 and 2", body_with(tag(kFileAttributes, u32(0x10))), 11000, 8000, 30 << 8,
         7, true, false},
        {"a longer FileAttributes", body_with(tag(kFileAttributes, u32(0x08) + "more")), 11000,
         8000, 30 << 8, 7, true, true},
        {"no FileAttributes", body_with(tag(kShowFrame, "")), 11000, 8000, 30 << 8, 7, false,
         false},
        {"no FileAttributes, a long tag header", body_with(long_tag(9, "\x01\x02\x03")), 11000,
         8000, 30 << 8, 7, false, false},
        {"a stage of 0 bits a field", rect(0, 0, 0, 0, 0) + u16(0x0c80) + u16(1) + tag(0, ""), 0, 0,
         0x0c80, 1, false, false},
        {"a stage of 31 bits a field",
         rect(31, -1'000'000'000, 1'000'000'000, 5, 25) + u16(0x1800) + u16(65535) + tag(0, ""),
         2'000'000'000, 20, 0x1800, 65535, false, false},
        {"a stage that does not start at 0",
         rect(12, 100, 300, -40, 40) + u16(1) + u16(2) + tag(kFileAttributes, u32(8)), 200, 80, 1,
         2, true, true},
    };
    for (const Case& c : cases) {
        for (const auto& [kind, file] :
             {std::pair{"FWS", fws(c.body)}, {"CWS", cws(c.body)}, {"ZWS", zws(c.body)}}) {
            SCOPED_TRACE(std::string(c.name) + ", " + kind);
            const ModuleHeaderResult result = read_module_header(file);
            ASSERT_TRUE(result) << describe(result);
            EXPECT_EQ(result.header.stage_width_twips, c.width_twips);
            EXPECT_EQ(result.header.stage_height_twips, c.height_twips);
            EXPECT_EQ(result.header.frame_rate_fixed, c.rate);
            EXPECT_EQ(result.header.frame_count, c.frames);
            EXPECT_EQ(result.header.has_file_attributes, c.has_file_attributes);
            EXPECT_EQ(result.header.action_script_3, c.as3);
            // These piece sizes put the boundaries between pieces inside fields, inside bit-packed
            // bytes, and inside compressed data.
            for (const std::size_t piece : {1, 2, 3, 5, 7, 13}) {
                SCOPED_TRACE(piece);
                expect_same(read_in_pieces(file, piece), result);
            }
        }
    }
}

// A zlib stream of `header_body` followed by `mebibytes` MiB of zero bytes, cheap to make: the
// zeros are one flushed segment that inflates to 1 MiB, repeated.
std::string zlib_bomb(std::string_view header_body, int mebibytes) {
    // Window bits of -15 give raw deflate with no zlib header or trailer, so segments can be
    // joined. Z_FULL_FLUSH byte-aligns each segment and resets its history, so the same segment
    // can be repeated.
    const auto raw_deflate = [](std::string_view in, int flush) {
        z_stream stream{};
        deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        std::string out(compressBound(static_cast<uLong>(in.size())) + 64, '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        stream.avail_in = static_cast<uInt>(in.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, flush);
        out.resize(out.size() - stream.avail_out);
        deflateEnd(&stream);
        return out;
    };
    // The megabyte of zeros is compressed only once, and its segment is appended `mebibytes`
    // times.
    const std::string zeros(1 << 20, '\0');
    const std::string segment = raw_deflate(zeros, Z_FULL_FLUSH);
    // 78 da is a zlib stream header whose check bits are valid (0x78da is a multiple of 31).
    std::string stream = "\x78\xda" + raw_deflate(header_body, Z_FULL_FLUSH);
    // The Adler-32 of the header plus all the zeros is built with adler32_combine, so the trailer
    // matches 1 GiB of content without that content ever being made.
    uLong checksum =
        adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(header_body.data()),
                static_cast<uInt>(header_body.size()));
    const uLong zeros_checksum =
        adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(zeros.data()),
                static_cast<uInt>(zeros.size()));
    for (int i = 0; i < mebibytes; ++i) {
        stream += segment;
        checksum = adler32_combine(checksum, zeros_checksum, static_cast<z_off_t>(zeros.size()));
    }
    // An empty final block closes the deflate data before the trailer.
    stream += raw_deflate("", Z_FINISH);
    // The Adler-32 trailer is written most significant byte first.
    for (int shift = 24; shift >= 0; shift -= 8) {
        stream += static_cast<char>((checksum >> shift) & 0xff);
    }
    return stream;
}

TEST(ModuleHeader, ReadsNoFurtherThanTheHeaderWhateverTheFileDeclares) {
    // 4 GB declared, and a zlib stream that inflates to 1 GiB.
    const std::string bomb = "CWS\x0a"s + u32(0xffffffff) + zlib_bomb(kAs3Body, 1024);
    // The compressed stream is over 1 MB yet inflates to 1 GiB plus the header body.
    ASSERT_GT(bomb.size(), 1'000'000U);
    ModuleHeaderReader reader;
    // A single feed reaches done having taken under 1024 bytes, so the reader stops inflating at
    // the header's end whatever the declared length says.
    EXPECT_EQ(reader.feed(bomb), State::done);
    EXPECT_TRUE(reader.result().header.action_script_3);
    EXPECT_EQ(reader.result().header.file.declared_length, 0xffffffffU);
    EXPECT_LT(reader.bytes_taken(), 1024U);

    // LZMA data that asks for a dictionary of 4 GiB reads with a small one.
    std::string lzma = zws(kAs3Body);
    // After the 8-byte file header and 4 more bytes, byte 12 holds the LZMA properties and bytes
    // 13..16 the dictionary size that is overwritten here.
    lzma.replace(8 + 4 + 1, 4, u32(0xffffffff));
    const ModuleHeaderResult result = read_module_header(lzma);
    ASSERT_TRUE(result) << describe(result);
    EXPECT_TRUE(result.header.action_script_3);
}

TEST(ModuleHeader, SaysWhatIsWrongAndWhere) {
    using Error = ModuleHeaderError;
    using Part = ModuleHeaderPart;
    const std::string as3_zlib = cws(kAs3Body);
    const std::string as3_lzma = zws(kAs3Body);
    // A stage of 31 bits a field needs 17 bytes.
    const std::string wide_stage = rect(31, 0, 1, 0, 1);
    // Empty stored blocks: a zlib stream that takes bytes and gives none.
    std::string empty_blocks = "\x78\x01"s;
    for (int i = 0; i < 20'000; ++i) empty_blocks += "\x00\x00\x00\xff\xff"s;
    struct Case {
        const char* name;
        std::string file;
        Error error;
        Part part;
    };
    // fws("") declares only 8 bytes, so the stage lies past the declared length. fws_file(...,
    // 100) declares room, so running out of bytes there is ends_early instead. A left edge of 100
    // beyond a right edge of 50 is bad_stage. Properties byte 0x0d is 13 = 4 + 1 * 9, which is lc
    // 4 and lp 1.
    const Case cases[] = {
        {"nothing", "", Error::ends_early, Part::file_header},
        {"one byte", "F", Error::ends_early, Part::file_header},
        {"seven bytes", "CWS\x0a\x20\x00\x00"s, Error::ends_early, Part::file_header},
        {"a web page", "<html><body>", Error::not_a_module, Part::file_header},
        {"lower case", "fws\x0a\x20\x00\x00\x00"s, Error::not_a_module, Part::file_header},
        {"a wrong second letter", "FXS", Error::not_a_module, Part::file_header},
        {"a wrong third letter", "ZWT\x0a", Error::not_a_module, Part::file_header},
        {"zero bytes", "\0\0\0\0\0\0\0\0\0\0"s, Error::not_a_module, Part::file_header},
        {"no body", fws(""), Error::beyond_declared_length, Part::stage},
        {"the stage cut short", fws_file(wide_stage.substr(0, 5), 100), Error::ends_early,
         Part::stage},
        {"a stage past the declared length", fws_file(wide_stage, 8 + 10),
         Error::beyond_declared_length, Part::stage},
        {"a declared length below the header", fws_file(kAs3Body, 4), Error::beyond_declared_length,
         Part::stage},
        {"a stage inside out", fws(rect(15, 100, 50, 0, 10) + u16(1) + u16(1) + tag(0, "")),
         Error::bad_stage, Part::stage},
        {"no frames", fws(rect(15, 0, 20, 0, 20)), Error::beyond_declared_length, Part::frames},
        {"the frames cut short", fws_file(rect(15, 0, 20, 0, 20) + u16(1), 100), Error::ends_early,
         Part::frames},
        {"no tag", fws_file(rect(15, 0, 20, 0, 20) + u16(1) + u16(1), 100), Error::ends_early,
         Part::first_tag},
        {"a long tag header cut short",
         fws_file(rect(15, 0, 20, 0, 20) + u16(1) + u16(1) + u16(kFileAttributes << 6 | 0x3f) +
                      "\x04\x00"s,
                  100),
         Error::ends_early, Part::first_tag},
        {"FileAttributes of two bytes", fws(body_with(tag(kFileAttributes, "\x08\x00"))),
         Error::bad_file_attributes, Part::first_tag},
        {"FileAttributes cut short",
         fws_file(rect(15, 0, 20, 0, 20) + u16(1) + u16(1) + u16(kFileAttributes << 6 | 4), 100),
         Error::ends_early, Part::first_tag},
        {"zlib data that is not", "CWS\x0a"s + u32(100) + "not zlib at all",
         Error::bad_compressed_data, Part::stage},
        {"zlib data cut short", as3_zlib.substr(0, 10), Error::ends_early, Part::stage},
        {"zlib data that ends within the stage",
         "CWS\x0a"s + u32(100) + testing::zlib_compressed(wide_stage.substr(0, 3)),
         Error::ends_early, Part::stage},
        {"zlib data that ends before the first tag",
         "CWS\x0a"s + u32(100) + testing::zlib_compressed(rect(15, 0, 20, 0, 20) + u16(1) + u16(1)),
         Error::ends_early, Part::first_tag},
        {"zlib data that gives nothing for 100 KB", "CWS\x0a"s + u32(100) + empty_blocks,
         Error::header_too_deep, Part::stage},
        {"no LZMA properties", as3_lzma.substr(0, 14), Error::ends_early, Part::lzma_header},
        {"LZMA properties out of range", as3_lzma.substr(0, 12) + "\xff" + as3_lzma.substr(13),
         Error::bad_lzma_properties, Part::lzma_header},
        // lc 4 and lp 1: more literal context than the decoder takes.
        {"LZMA literal bits over 4", as3_lzma.substr(0, 12) + "\x0d" + as3_lzma.substr(13),
         Error::bad_lzma_properties, Part::lzma_header},
        // The range coder's first byte is always zero.
        {"LZMA data that is not", as3_lzma.substr(0, 17) + "\xff\xff\xff\xff\xff\xff",
         Error::bad_compressed_data, Part::stage},
        {"LZMA data cut short", as3_lzma.substr(0, 19), Error::ends_early, Part::stage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ModuleHeaderResult result = read_module_header(c.file);
        EXPECT_EQ(result.error, c.error) << describe(result);
        EXPECT_EQ(result.part, c.part) << describe(result);
        EXPECT_FALSE(result);
        EXPECT_FALSE(describe(result).empty());
        // A failing file fed in pieces must reach the same error, the same part and the same
        // partial fields.
        for (const std::size_t piece : {1, 4, 9}) {
            SCOPED_TRACE(piece);
            expect_same(read_in_pieces(c.file, piece), result);
        }
    }
}

// Every cut of a file short of its header's end fails as ends_early, in the part the cut falls
// in, and keeps the fields read before it.
TEST(ModuleHeader, AFileCutAnywhereInItsHeaderEndsEarly) {
    // The whole-file read gives the exact number of header bytes, so every shorter cut is known to
    // fall inside the header.
    const std::string body = kAs3Body;
    for (const std::string& file : {fws(body), cws(body), zws(body)}) {
        SCOPED_TRACE(file.substr(0, 3));
        ModuleHeaderReader whole;
        ASSERT_EQ(whole.feed(file), State::done);
        const std::size_t needed = whole.bytes_taken();
        ModuleHeaderPart last_part = ModuleHeaderPart::file_header;
        for (std::size_t cut = 0; cut < needed; ++cut) {
            SCOPED_TRACE(cut);
            const ModuleHeaderResult result = read_module_header(file.substr(0, cut));
            EXPECT_EQ(result.error, ModuleHeaderError::ends_early);
            // Parts are compared in order: a longer cut never fails in an earlier part.
            EXPECT_GE(result.part, last_part);
            last_part = result.part;
            // From 8 bytes on, the file header is complete, so its declared length is kept even
            // though the read fails.
            if (cut >= 8) {
                EXPECT_EQ(result.header.file.declared_length, body.size() + 8);
            }
            // Once a cut passes the stage, the stage's width stays in the result.
            if (result.part > ModuleHeaderPart::stage) {
                EXPECT_EQ(result.header.stage_width_twips, 11000);
            }
        }
        EXPECT_EQ(last_part, ModuleHeaderPart::first_tag);
        // Only the uncompressed file has fixed offsets: 8 bytes of file header, 9 of stage at 15
        // bits a field, and 4 of frames. So 16 bytes end within the stage, 17 within the frames,
        // and 21 reach the first tag.
        if (file[0] == 'F') {
            // Each part starts where the format puts it: 8, then 9 bytes of stage, 4 of frames.
            EXPECT_EQ(read_module_header(file.substr(0, 16)).part, ModuleHeaderPart::stage);
            EXPECT_EQ(read_module_header(file.substr(0, 17)).part, ModuleHeaderPart::frames);
            EXPECT_EQ(read_module_header(file.substr(0, 21)).part, ModuleHeaderPart::first_tag);
        }
    }
}

// After done, later feeds and finish() change neither the state nor bytes_taken.
TEST(ModuleHeader, TakesNothingOnceDoneOrFailed) {
    const std::string file = fws(kAs3Body);
    ModuleHeaderReader reader;
    EXPECT_EQ(reader.feed(file), State::done);
    const std::uint64_t taken = reader.bytes_taken();
    EXPECT_EQ(reader.feed("more"), State::done);
    EXPECT_EQ(reader.finish(), State::done);
    EXPECT_EQ(reader.bytes_taken(), taken);

    ModuleHeaderReader refused;
    EXPECT_EQ(refused.feed("<html>"), State::failed);
    // '<' cannot begin a signature, so the reader fails after one byte and then refuses even a
    // valid file.
    EXPECT_EQ(refused.bytes_taken(), 1U);  // the first byte tells
    EXPECT_EQ(refused.feed(file), State::failed);
    EXPECT_EQ(refused.result().error, ModuleHeaderError::not_a_module);
}

// describe() names the error and the part in one sentence, and gives an empty string when there is
// no error.
TEST(ModuleHeader, DescribesEachProblemInOneLine) {
    ModuleHeaderResult result;
    result.error = ModuleHeaderError::ends_early;
    result.part = ModuleHeaderPart::stage;
    EXPECT_EQ(describe(result), "the file ends within the stage's rectangle");
    result.error = ModuleHeaderError::none;
    EXPECT_EQ(describe(result), "");
}

}  // namespace
}  // namespace morvanel
