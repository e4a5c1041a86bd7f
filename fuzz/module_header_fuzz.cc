// Reads arbitrary bytes as a module's header and checks what must hold of any reading:
// - fed in pieces of any size (the first input byte chooses it), the reader reads what it reads
//   of the whole;
// - it takes no more bytes than there are, nor more than the header's cap;
// - what it reads of an uncompressed file ("FWS") it reads alike when the same body is stored
//   with zlib ("CWS") or LZMA ("ZWS"), field for field and failure for failure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lookup/module_header.h"
#include "tests/support/module_packing.h"

namespace {

using morvanel::ModuleHeaderError;
using morvanel::ModuleHeaderResult;

void require(bool condition) {
    if (!condition) std::abort();
}

bool same_fields(const ModuleHeaderResult& a, const ModuleHeaderResult& b) {
    return a.error == b.error && a.part == b.part &&
           a.header.file.version == b.header.file.version &&
           a.header.file.declared_length == b.header.file.declared_length &&
           a.header.stage_width_twips == b.header.stage_width_twips &&
           a.header.stage_height_twips == b.header.stage_height_twips &&
           a.header.frame_rate_fixed == b.header.frame_rate_fixed &&
           a.header.frame_count == b.header.frame_count &&
           a.header.has_file_attributes == b.header.has_file_attributes &&
           a.header.action_script_3 == b.header.action_script_3;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = data[0] % 32 + 1;
    const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);

    const ModuleHeaderResult whole = morvanel::read_module_header(file);
    require(static_cast<bool>(whole) == describe(whole).empty());
    require(whole.header.stage_width_twips >= 0 && whole.header.stage_height_twips >= 0);

    morvanel::ModuleHeaderReader reader;
    for (std::size_t at = 0; at < file.size(); at += piece) {
        if (reader.feed(file.substr(at, piece)) != morvanel::ModuleHeaderReader::State::need_more) {
            break;
        }
    }
    reader.finish();
    require(same_fields(reader.result(), whole));
    require(reader.result().header.file.compression == whole.header.file.compression);
    require(reader.bytes_taken() <= file.size());
    require(reader.bytes_taken() <= 17 + morvanel::kMaxModuleHeaderInput + 1);

    // The body of an uncompressed file, stored the two other ways.
    if (file.size() < morvanel::kModuleFileHeaderSize || !file.starts_with("FWS")) return 0;
    const std::string_view head = file.substr(3, 5);
    const std::string_view body = file.substr(morvanel::kModuleFileHeaderSize);
    const std::string zlib = "CWS" + std::string(head) + morvanel::testing::zlib_compressed(body);
    const std::string lzma_data = morvanel::testing::lzma_properties_and_data(body);
    const std::uint32_t lzma_size = static_cast<std::uint32_t>(lzma_data.size() - 5);
    std::string lzma = "ZWS" + std::string(head);
    for (int shift = 0; shift < 32; shift += 8)
        lzma += static_cast<char>((lzma_size >> shift) & 0xff);
    lzma += lzma_data;
    for (const std::string& packed : {zlib, lzma}) {
        const ModuleHeaderResult result = morvanel::read_module_header(packed);
        require(same_fields(result, whole));
    }
    return 0;
}
