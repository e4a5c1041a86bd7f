// What the first bytes of a Flash module (a SWF file) say about it.
//
// Every module starts with eight bytes that are never compressed: a signature naming how the rest
// is stored, the format's version, and the length of the whole file once uncompressed. They are
// enough to refuse what is no module, and a module too large to play, before anything inflates.
#pragma once

#include <cstdint>
#include <optional>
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

}  // namespace morvanel
