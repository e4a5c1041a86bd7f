// The scan behind split_at_marker and extract_module_addresses, with the instruction set named, so
// that tests, fuzz targets and benchmarks can run each one the processor offers. The program calls
// the functions of module_extraction.h, which take the fastest.
//
// One SIMD pass looks for bytes at fixed distances from each position (for a page's modules, a w
// two bytes on and an = seven bytes on, with a quote at the position or an f three bytes on: the
// width marker's and the module marker's bytes at once); each candidate is confirmed by comparing
// the whole marker. Whether a marker begins a character is read off the bytes right before it.
#pragma once

#include <string_view>
#include <vector>

#include "lookup/module_extraction.h"

namespace morvanel::scan {

// The SIMD instruction sets the scan is written for. SSE2 is part of every x86-64 processor; AVX2
// is chosen at run time where the processor and the system support it. Elsewhere both name one
// portable scan.
enum class Isa { sse2, avx2 };

// Whether AVX2 can run here.
bool avx2_available();

// AVX2 where it can run, else SSE2.
Isa fastest_isa();

// split_at_marker and extract_module_addresses on the named instruction set; AVX2 where it cannot
// run falls back to SSE2. Same contracts, same results.
std::vector<std::string_view> split_at_marker(std::string_view text, std::string_view marker,
                                              CharacterRule rule, Isa isa);
std::vector<std::string_view> extract_module_addresses(std::string_view page_text,
                                                       CharacterRule rule, Isa isa);

}  // namespace morvanel::scan
