// Extracts the module addresses of an arbitrary page and checks them against the byte-by-byte
// reference scan and against what addresses must be: each one is a view into the page followed by
// the width marker, in page order, at places that do not overlap, and holds neither marker.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lookup/module_extraction.h"
#include "tests/support/literal_scan.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view page(reinterpret_cast<const char*>(data), size);

    const std::vector<std::string_view> addresses = morvanel::extract_module_addresses(page);
    require(addresses == morvanel::testing::literal_extract(page));

    std::size_t from = 0;
    for (const std::string_view address : addresses) {
        // A view into the page, behind the one before, with the width marker right after it.
        require(address.data() >= page.data() + from &&
                address.data() + address.size() <= page.data() + page.size());
        const std::size_t end = address.data() - page.data() + address.size();
        require(page.substr(end, morvanel::kWidthMarker.size()) == morvanel::kWidthMarker);
        from = end + morvanel::kWidthMarker.size();
        require(morvanel::split_at_marker(address, morvanel::kModuleMarker).size() <= 1);
        require(morvanel::split_at_marker(address, morvanel::kWidthMarker).size() <= 1);
    }
    // Every address comes from its own piece of the page.
    require(addresses.size() <= morvanel::split_at_marker(page, morvanel::kModuleMarker).size());
    return 0;
}
