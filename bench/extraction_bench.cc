// How fast a page's modules are found, against a plain byte-by-byte scan of the same page.
#include <benchmark/benchmark.h>

#include <string>

#include "lookup/module_extraction.h"
#include "tests/support/literal_scan.h"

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

void BM_Extract(benchmark::State& state) {
    const std::string page = page_with(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(morvanel::extract_module_addresses(page));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_Extract)->Arg(10)->Arg(10'000);

void BM_LiteralScan(benchmark::State& state) {
    const std::string page = page_with(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(morvanel::testing::literal_extract(page));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_LiteralScan)->Arg(10)->Arg(10'000);

}  // namespace
