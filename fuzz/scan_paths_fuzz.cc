// Runs the scan on every instruction set the processor has, under either character rule, and
// requires each to give exactly what the byte-by-byte reference scan gives: the pieces of a split
// and the module addresses of the page, as the same views into the input.
//
// Input: the first byte picks the rule (bit 0: the double-byte rule when clear, the any-byte rule
// when set) and the marker (bits 1 and 2 — 0: the module marker, 1: the width marker, 2 and 3: a
// marker of 1 to 8 bytes, by bits 3 to 5, taken from the input's front); the rest is the text,
// which ends where the fuzzer's buffer ends, so a read past it is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "lookup/marker_scan.h"
#include "lookup/module_extraction.h"
#include "tests/support/literal_scan.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using morvanel::CharacterRule;
    using morvanel::scan::Isa;
    if (size == 0) return 0;
    const CharacterRule rule =
        (data[0] & 1) != 0 ? CharacterRule::any_byte : CharacterRule::double_byte;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string_view marker = morvanel::kModuleMarker;
    if ((data[0] >> 1) % 4 == 1) marker = morvanel::kWidthMarker;
    if ((data[0] >> 1) % 4 >= 2) {
        if (text.empty()) return 0;
        marker = text.substr(0, 1 + (data[0] >> 3) % 8);
        text.remove_prefix(marker.size());
    }

    const std::vector<std::string_view> pieces =
        morvanel::testing::literal_split(text, marker, rule);
    const std::vector<std::string_view> addresses = morvanel::testing::literal_extract(text, rule);
    for (const Isa isa : {Isa::sse2, Isa::avx2}) {
        if (isa == Isa::avx2 && !morvanel::scan::avx2_available()) continue;
        require(morvanel::scan::split_at_marker(text, marker, rule, isa) == pieces);
        // The addresses must be the reference's own places in the text, not equal bytes elsewhere.
        const std::vector<std::string_view> found =
            morvanel::scan::extract_module_addresses(text, rule, isa);
        require(found == addresses);
        for (std::size_t i = 0; i < found.size(); ++i) {
            require(found[i].data() == addresses[i].data());
        }
    }
    return 0;
}
