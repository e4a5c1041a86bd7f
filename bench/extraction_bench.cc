// How fast a page's modules are found, against a plain byte-by-byte scan of the same page.
#include <benchmark/benchmark.h>

#include <string>

#include "lookup/module_extraction.h"

namespace {

// A page of `modules` embeds between Chinese text, as the service returns them.
std::string page_with(int modules) {
    std::string page;
    for (int i = 0; i < modules; ++i) {
        page += "<div>\xD6\xD0\xCE\xC4\xB1\xEA\xCC\xE2 " + std::to_string(i) +
                "</div><embed swfsrc=\"http://example.com/m" + std::to_string(i) +
                ".swf\" width=300 height=200 quality=\"high\"/>\r\n";
    }
    return page;
}

// The scan done one byte at a time, as the rule reads.
std::vector<std::string> literal_split(std::string_view text, std::string_view marker) {
    std::vector<std::string> pieces;
    if (text.empty()) return pieces;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size() && text.size() - i >= marker.size()) {
        if (text.substr(i, marker.size()) == marker) {
            pieces.emplace_back(text.substr(start, i - start));
            i += marker.size();
            start = i;
        } else {
            i += static_cast<unsigned char>(text[i]) >= 0x80 ? 2 : 1;
        }
    }
    if (start < text.size()) pieces.emplace_back(text.substr(start));
    return pieces;
}

void BM_Extract(benchmark::State& state) {
    const std::string page = page_with(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(morvanel::extract_module_addresses(page));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_Extract)->Arg(10)->Arg(10'000);

void BM_LiteralScan(benchmark::State& state) {
    const std::string page = page_with(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<std::string> addresses;
        for (const std::string& piece : literal_split(page, morvanel::kModuleMarker)) {
            auto parts = literal_split(piece, morvanel::kWidthMarker);
            if (parts.size() == 2) addresses.push_back(std::move(parts[0]));
        }
        benchmark::DoNotOptimize(addresses);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_LiteralScan)->Arg(10)->Arg(10'000);

}  // namespace
