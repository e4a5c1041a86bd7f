// How fast a page's modules are found, against glibc memmem counting a marker in the same page.
//
// Each benchmark runs memmem and the scan in turns over the same buffer, so both see the same
// machine at the same moment. The time shown is the scan's; vs_memmem is memmem's time over the
// scan's, so 1.0 means as fast as a plain memmem pass and more is faster. The byte-by-byte
// literal scan runs the same way, as a second reference.
//
//   build/bench/extraction_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>  // memmem, a GNU extension glibc declares here
#include <random>
#include <string>
#include <string_view>

#include "lookup/module_extraction.h"
#include "tests/support/literal_scan.h"

namespace {

using morvanel::kModuleMarker;
using morvanel::kWidthMarker;

constexpr std::size_t kPageSize = 48 << 20;

// `characters` Chinese characters of code page 936: mostly two high bytes, with a full-width
// comma or stop now and then, and a rare character whose second byte is ASCII (a letter s or a
// quote among them, which hide a marker behind them).
void append_chinese(std::string& page, std::mt19937& random, int characters) {
    std::uniform_int_distribution<int> lead(0xB0, 0xF7);
    std::uniform_int_distribution<int> trail(0xA1, 0xFE);
    std::uniform_int_distribution<int> kind(0, 99);
    std::uniform_int_distribution<int> ascii_trail(0x40, 0x7E);
    for (int i = 0; i < characters; ++i) {
        const int k = kind(random);
        if (k < 6) {
            page += k < 4 ? "\xA3\xAC" : "\xA1\xA3";
        } else if (k == 6) {
            page += static_cast<char>(0x81 + lead(random) % 0x30);
            page += static_cast<char>(ascii_trail(random));
        } else {
            page += static_cast<char>(lead(random));
            page += static_cast<char>(trail(random));
        }
    }
}

// About 48 MB of a blog-like page: each entry a heading, a paragraph and a line of Chinese text
// in ordinary markup, a link, an image with a width of its own, and an embedded module: 36,000.
const std::string& markup_page() {
    static const std::string page = [] {
        std::mt19937 random(936);
        std::uniform_int_distribution<int> paragraph(400, 600);
        std::string text;
        text.reserve(kPageSize + 4096);
        for (int i = 0; text.size() < kPageSize; ++i) {
            const std::string n = std::to_string(i);
            text += "<div class=\"entry\" id=\"e" + n + "\"><h3 style=\"color:#336\">";
            append_chinese(text, random, 8);
            text += "</h3>\r\n<p>";
            append_chinese(text, random, paragraph(random));
            text += "</p>\r\n<p class=\"meta\">2008-06-" + std::to_string(i % 30 + 1) + " ";
            append_chinese(text, random, 12);
            text += " <a href=\"http://user.example.com/" + n + "/blog\" target=\"_blank\">";
            append_chinese(text, random, 4);
            text += "</a><img width=\"16\" height=\"16\" src=\"/images/s" + n + ".gif\"/></p>\r\n";
            text +=
                "<embed swfsrc=\"http://music.example.com/swf/" + n +
                ".swf\" width=300 height=200 quality=\"high\" wmode=\"transparent\"/></div>\r\n";
        }
        return text;
    }();
    return page;
}

// About 48 MB that is almost all double-byte text: a first run of 16 MB of high bytes, then runs
// of about 2 KB, each followed right away by a module; after every third module a further run
// ends in a marker whose letter s is the second byte of a character. Every candidate makes the
// scan look back over a long run, the first one over 16 MB.
const std::string& double_byte_page() {
    static const std::string page = [] {
        std::mt19937 random(20);
        std::uniform_int_distribution<int> run(400, 600);
        std::uniform_int_distribution<int> lead(0xB0, 0xF7);
        std::string text;
        text.reserve(kPageSize + 4096);
        while (text.size() < kPageSize / 3) text += "\xD6\xD0\xCE\xC4";
        for (int i = 0; text.size() < kPageSize; ++i) {
            for (int c = run(random); c > 0; --c) text += "\xB1\xEA\xCC\xE2";
            text += "swfsrc=\"http://m.example.com/" + std::to_string(i) + ".swf\" width=1";
            if (i % 3 == 2) {
                for (int c = run(random); c > 0; --c) text += "\xB1\xEA\xCC\xE2";
                text += static_cast<char>(lead(random));  // hides the marker behind it
                text += "swfsrc=\"";
            }
        }
        return text;
    }();
    return page;
}

std::size_t count_with_memmem(std::string_view text, std::string_view marker) {
    std::size_t count = 0;
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    while (const void* found = ::memmem(at, end - at, marker.data(), marker.size())) {
        ++count;
        at = static_cast<const char*>(found) + marker.size();
    }
    return count;
}

// Runs `scan` and a memmem count of `marker` in turns over the page `make_page` gives; see the top
// of the file. Pages are built on first use, so a filtered run builds only what it needs.
template <typename Scan>
void BM_Scan(benchmark::State& state, const std::string& (*make_page)(), std::string_view marker,
             Scan scan) {
    using Clock = std::chrono::steady_clock;
    const std::string& page = make_page();
    Clock::duration scan_time{};
    Clock::duration memmem_time{};
    for (auto _ : state) {
        state.PauseTiming();
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(count_with_memmem(page, marker));
        const Clock::time_point between = Clock::now();
        state.ResumeTiming();
        benchmark::DoNotOptimize(scan(page));
        scan_time += Clock::now() - between;
        memmem_time += between - start;
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
    state.counters["memmem_ms"] =
        std::chrono::duration<double, std::milli>(memmem_time).count() / iterations;
    state.counters["vs_memmem"] = std::chrono::duration<double>(memmem_time).count() /
                                  std::chrono::duration<double>(scan_time).count();
    state.counters["modules"] =
        static_cast<double>(morvanel::extract_module_addresses(page).size());
}

auto split_at(std::string_view marker) {
    return [marker](std::string_view page) { return morvanel::split_at_marker(page, marker); };
}

using morvanel::extract_module_addresses;
using morvanel::testing::literal_extract;
constexpr auto kMs = benchmark::kMillisecond;

BENCHMARK_CAPTURE(BM_Scan, split_at_module_marker, markup_page, kModuleMarker,
                  split_at(kModuleMarker))
    ->Unit(kMs);
BENCHMARK_CAPTURE(BM_Scan, split_at_width_marker, markup_page, kWidthMarker, split_at(kWidthMarker))
    ->Unit(kMs);
BENCHMARK_CAPTURE(BM_Scan, extract_module_addresses, markup_page, kModuleMarker,
                  extract_module_addresses)
    ->Unit(kMs);
BENCHMARK_CAPTURE(BM_Scan, literal_scan, markup_page, kModuleMarker, literal_extract)->Unit(kMs);
BENCHMARK_CAPTURE(BM_Scan, double_byte_page_split, double_byte_page, kModuleMarker,
                  split_at(kModuleMarker))
    ->Unit(kMs);
BENCHMARK_CAPTURE(BM_Scan, double_byte_page_extract, double_byte_page, kModuleMarker,
                  extract_module_addresses)
    ->Unit(kMs);

}  // namespace
