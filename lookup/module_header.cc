#include "lookup/module_header.h"

namespace morvanel {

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
    for (int i = 7; i >= 4; --i) {
        header.declared_length =
            (header.declared_length << 8) | static_cast<unsigned char>(bytes[i]);
    }
    return header;
}

}  // namespace morvanel
