// The same Flash module stored each of the three ways, so tests and fuzzers have every kind of a
// module from the project's own: uncompressed ("FWS"), zlib ("CWS") or LZMA ("ZWS", laid out as
// the format wants: the length of the LZMA data, its five bytes of properties, then the raw data
// without the size field of a .lzma file).
#pragma once

#include <string>
#include <string_view>

#include "lookup/module_header.h"

namespace morvanel::testing {

// `module` (a whole file, stored any of the three ways) stored as `compression`, with its
// version and declared length as they were. Throws std::runtime_error when `module` is no
// module or does not inflate.
//
//   repacked(fws_file, ModuleCompression::lzma) -> "ZWS..." that inflates to the same body
std::string repacked(std::string_view module, ModuleCompression compression);

// The bytes behind the file header, uncompressed.
std::string module_body(std::string_view module);

// "FWS", `version`, `declared_length` and `body`.
std::string fws_file(std::string_view body, std::uint32_t declared_length, int version = 10);

// `body` as one zlib stream, and as raw LZMA data with its five bytes of properties in front.
std::string zlib_compressed(std::string_view body);
std::string lzma_properties_and_data(std::string_view body);

}  // namespace morvanel::testing
