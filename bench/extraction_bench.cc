// How fast a page's modules are found, against glibc memmem counting the module marker in the
// same page.
//
// Each benchmark runs memmem and the scan in turns over the same buffer, so both see the same
// machine at the same moment. The time shown is the scan's; vs_memmem is memmem's time over the
// scan's, so 1.0 means as fast as a plain memmem pass and more is faster. Every page is scanned
// on the AVX2 path (where the processor has it) and on the SSE2 path; a table of the ratios
// closes the run.
//
//   build/bench/extraction_bench                                  # the whole matrix
//   build/bench/extraction_bench --benchmark_filter='markup 2K'   # pages whose name matches
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>  // memmem, a GNU extension glibc declares here
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lookup/marker_scan.h"
#include "lookup/module_extraction.h"
#include "tests/support/literal_scan.h"

namespace {

using morvanel::CharacterRule;
using morvanel::kModuleMarker;
using morvanel::kWidthMarker;
using morvanel::scan::Isa;

constexpr std::size_t kPageSize = 48 << 20;

// `characters` Chinese characters of code page 936: mostly two high bytes, with a full-width
// comma or stop now and then, and a rare character whose second byte is ASCII (a letter s among
// them, which hides a marker behind it).
void append_chinese(std::string& page, std::mt19937& random, std::size_t characters) {
    std::uniform_int_distribution<int> lead(0xB0, 0xF7);
    std::uniform_int_distribution<int> trail(0xA1, 0xFE);
    std::uniform_int_distribution<int> kind(0, 99);
    std::uniform_int_distribution<int> ascii_trail(0x40, 0x7E);
    for (std::size_t i = 0; i < characters; ++i) {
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

// About `bytes` bytes of English words, which are full of the letter s.
void append_english(std::string& page, std::mt19937& random, std::size_t bytes) {
    static const std::vector<std::string_view> words = {
        "the ",   "space ", "music ", "is ",   "was ",  "songs ",  "this ",  "sunset ",
        "stars ", "style ", "its ",   "says ", "best ", "visits ", "posts ", "friends "};
    std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
    const std::size_t end = page.size() + bytes;
    while (page.size() < end) page += words[pick(random)].substr(0, end - page.size());
}

// About 48 MB of ordinary markup: a module every `module_every` bytes, between elements with
// several attributes each, whose text is `chinese_percent` % of the page's bytes in Chinese (every
// element holds some, unless that is 0) and English for the rest. Quotes, = and the letter s are
// among the commonest bytes.
std::string markup_page(std::size_t module_every, int chinese_percent) {
    static const std::vector<std::pair<std::string_view, std::string_view>> elements = {
        {"<td class=\"s1\" style=\"text-align:center\">", "</td>"},
        {"<a href=\"/space/s.htm?id=7&s=2\" class=\"sl\" target=\"_blank\">", "</a>"},
        {"<span class=\"st\" style=\"color:#333\" title=\"s\">", "</span>"},
        {"<li class=\"s\" id=\"s1\" style=\"list-style:none\">", "</li>\r\n"},
        {"<div class=\"post s\" id=\"s2\" data-s=\"1\">", "</div>\r\n"},
        {"<p class=\"s\" style=\"margin:0\">", "</p>\r\n"},
    };
    constexpr std::size_t kElementSize = 50;  // about, tags only
    std::mt19937 random(module_every + chinese_percent);
    std::uniform_int_distribution<std::size_t> pick(0, elements.size() - 1);
    std::string page;
    page.reserve(kPageSize + module_every + 4096);
    for (std::size_t n = 0; page.size() < kPageSize; ++n) {
        const std::size_t block_start = page.size();
        page += "<embed swfsrc=\"http://m.example.com/" + std::to_string(n) +
                ".swf\" width=300 height=200/>";
        // As many elements as the bytes left to markup hold, one per 120 bytes at most.
        const std::size_t markup = module_every * (100 - chinese_percent) / 100;
        const std::size_t room =
            markup > page.size() - block_start ? markup - (page.size() - block_start) : 0;
        const std::size_t count =
            std::clamp<std::size_t>(room / kElementSize, 1, module_every / 120);
        std::vector<std::size_t> chosen(count);
        std::size_t tags = 0;
        for (std::size_t& e : chosen) {
            e = pick(random);
            tags += elements[e].first.size() + elements[e].second.size();
        }
        const std::size_t used = page.size() - block_start + tags;
        const std::size_t text = module_every > used ? module_every - used : 0;
        const std::size_t chinese = std::min(text, module_every * chinese_percent / 100) / 2 * 2;
        for (std::size_t i = 0; i < count; ++i) {
            page += elements[chosen[i]].first;
            append_chinese(page, random, chinese / count / 2);
            append_english(page, random, (text - chinese) / count);
            page += elements[chosen[i]].second;
        }
    }
    return page;
}

// About 48 MB of a blog-like page: each entry a heading, a paragraph and a line of Chinese text
// in ordinary markup, a link, an image with a width of its own, and an embedded module: 36,000.
std::string blog_page() {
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
        text += "<embed swfsrc=\"http://music.example.com/swf/" + n +
                ".swf\" width=300 height=200 quality=\"high\" wmode=\"transparent\"/></div>\r\n";
    }
    return text;
}

// About 48 MB that is almost all double-byte text: a first run of 16 MB of high bytes, then runs
// of about 2 KB, each followed right away by a module; after every third module a further run
// ends in a marker whose letter s is the second byte of a character. Every candidate makes the
// scan look back over a long run, the first one over 16 MB.
std::string double_byte_page() {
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
}

// Trap: after each module, a module marker and a width marker hidden behind a lead byte, each at
// the end of a run of Chinese text, so that both are candidates the scan must turn down by the
// run's parity.
std::string hidden_markers_page() {
    std::mt19937 random(1);
    std::uniform_int_distribution<std::size_t> characters(20, 120);
    std::uniform_int_distribution<int> lead(0xB0, 0xF7);
    std::string page;
    page.reserve(kPageSize + 4096);
    for (int n = 0; page.size() < kPageSize; ++n) {
        page += "<p class=\"s\">";
        append_chinese(page, random, characters(random));
        page += "</p><embed swfsrc=\"http://m.example.com/" + std::to_string(n) + ".swf\" width=1>";
        page += "<p>";
        append_chinese(page, random, characters(random));
        page += static_cast<char>(lead(random));
        page += "swfsrc=\"s.swf";
        append_chinese(page, random, characters(random));
        page += static_cast<char>(lead(random));
        page += "\" width=2</p>\r\n";
    }
    return page;
}

// Trap: runs of high bytes of every length from 1 to 64, odd and even alike, right before each
// module marker and each width marker. An odd run hides its marker, which leaves modules out;
// which ones is for the scan to get right.
std::string high_runs_page() {
    std::mt19937 random(2);
    std::uniform_int_distribution<std::size_t> length(1, 64);
    std::uniform_int_distribution<int> lead(0xB0, 0xF7);
    const auto append_run = [&](std::string& page) {
        const std::size_t bytes = length(random);
        append_chinese(page, random, bytes / 2);
        if (bytes % 2 == 1) page += static_cast<char>(lead(random));
    };
    std::string page;
    page.reserve(kPageSize + 4096);
    for (int n = 0; page.size() < kPageSize; ++n) {
        page += "<p class=\"s\">";
        append_run(page);
        page += "swfsrc=\"http://m.example.com/" + std::to_string(n) + ".swf";
        append_run(page);
        page += "\" width=300></p>\r\n";
    }
    return page;
}

// Trap: every module's piece holds two width markers and ends right behind the second, so each
// piece's address depends on where it ends; every tenth has text behind the second and is lost.
std::string two_widths_page() {
    std::mt19937 random(3);
    std::uniform_int_distribution<std::size_t> characters(50, 250);
    std::string page;
    page.reserve(kPageSize + 4096);
    for (int n = 0; page.size() < kPageSize; ++n) {
        page += "swfsrc=\"http://m.example.com/" + std::to_string(n) + ".swf\" width=300 ";
        append_chinese(page, random, characters(random));
        page += n % 10 == 9 ? "\" width=1 " : "\" width=";
    }
    return page;
}

// One page of the matrix; built when a benchmark first needs it, and only one is kept at a time.
struct PageKind {
    std::string name;
    std::function<std::string()> build;
};

const std::string& page_of(const PageKind& kind) {
    static std::string name;
    static std::string text;
    if (name != kind.name) {
        std::string().swap(text);
        text = kind.build();
        name = kind.name;
    }
    return text;
}

std::size_t count_with_memmem(std::string_view text, std::string_view marker) {
    std::size_t count = 0;
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    while (const void* found = ::memmem(at, end - at, marker.data(), marker.size())) {
        ++count;
        at = static_cast<const char*>(found) + marker.size();
        if (at > end) break;
    }
    return count;
}

using Scan = std::function<std::size_t(std::string_view)>;

// The ratios of the latest run of each benchmark, for the closing table: page -> scan -> ratio.
std::map<std::string, std::map<std::string, double>>& ratios() {
    static std::map<std::string, std::map<std::string, double>> table;
    return table;
}
std::vector<std::string>& page_order() {
    static std::vector<std::string> order;
    return order;
}

// Runs `scan` and a memmem count of the module marker in turns over the page; see the top of the
// file.
void run_scan(benchmark::State& state, const PageKind& kind, const std::string& column,
              const Scan& scan) {
    using Clock = std::chrono::steady_clock;
    const std::string& page = page_of(kind);
    Clock::duration scan_time{};
    Clock::duration memmem_time{};
    for ([[maybe_unused]] auto _ : state) {
        state.PauseTiming();
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(count_with_memmem(page, kModuleMarker));
        const Clock::time_point between = Clock::now();
        state.ResumeTiming();
        benchmark::DoNotOptimize(scan(page));
        scan_time += Clock::now() - between;
        memmem_time += between - start;
    }
    const auto iterations = static_cast<double>(state.iterations());
    const double ratio = std::chrono::duration<double>(memmem_time).count() /
                         std::chrono::duration<double>(scan_time).count();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
    state.counters["memmem_ms"] =
        std::chrono::duration<double, std::milli>(memmem_time).count() / iterations;
    state.counters["vs_memmem"] = ratio;
    state.counters["modules"] =
        static_cast<double>(morvanel::extract_module_addresses(page).size());
    state.counters["high_bytes_%"] =
        100.0 *
        static_cast<double>(
            std::count_if(page.begin(), page.end(),
                          [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) /
        static_cast<double>(page.size());
    ratios()[kind.name][column] = ratio;
}

Scan extract_on(Isa isa, CharacterRule rule = CharacterRule::double_byte) {
    return [isa, rule](std::string_view page) {
        return morvanel::scan::extract_module_addresses(page, rule, isa).size();
    };
}

Scan split_on(Isa isa, std::string_view marker) {
    return [isa, marker](std::string_view page) {
        return morvanel::scan::split_at_marker(page, marker, CharacterRule::double_byte, isa)
            .size();
    };
}

void add(const PageKind& kind, const std::string& column, Scan scan) {
    if (std::find(page_order().begin(), page_order().end(), kind.name) == page_order().end()) {
        page_order().push_back(kind.name);
    }
    benchmark::RegisterBenchmark((kind.name + " | " + column).c_str(),
                                 [kind, column, scan = std::move(scan)](benchmark::State& state) {
                                     run_scan(state, kind, column, scan);
                                 })
        ->Unit(benchmark::kMillisecond);
}

// The columns of the closing table, in order.
const std::vector<std::string>& columns() {
    static const std::vector<std::string> order = {
        "extract AVX2",        "extract SSE2",       "any-byte AVX2", "any-byte SSE2",
        "split module marker", "split width marker", "literal scan"};
    return order;
}

void register_matrix() {
    const bool avx2 = morvanel::scan::avx2_available();
    const auto add_both = [avx2](const PageKind& kind) {
        if (avx2) add(kind, "extract AVX2", extract_on(Isa::avx2));
        add(kind, "extract SSE2", extract_on(Isa::sse2));
    };
    for (const std::size_t every : {500, 2000, 50000}) {
        for (const int percent : {0, 40, 80}) {
            const std::string size = every >= 1000 ? std::to_string(every / 1000) + "K" : "500";
            const PageKind kind{"markup " + size + " " + std::to_string(percent) + "%",
                                [every, percent] { return markup_page(every, percent); }};
            add_both(kind);
            if (every == 2000 && percent == 40) {
                if (avx2)
                    add(kind, "any-byte AVX2", extract_on(Isa::avx2, CharacterRule::any_byte));
                add(kind, "any-byte SSE2", extract_on(Isa::sse2, CharacterRule::any_byte));
            }
        }
    }
    add_both({"trap: hidden markers", hidden_markers_page});
    add_both({"trap: high runs", high_runs_page});
    add_both({"trap: two widths", two_widths_page});
    const PageKind blog{"blog page", blog_page};
    add_both(blog);
    const Isa fastest = morvanel::scan::fastest_isa();
    add(blog, "split module marker", split_on(fastest, kModuleMarker));
    add(blog, "split width marker", split_on(fastest, kWidthMarker));
    add(blog, "literal scan",
        [](std::string_view page) { return morvanel::testing::literal_extract(page).size(); });
    add_both({"double-byte page", double_byte_page});
}

void print_ratios() {
    std::vector<std::string> shown;
    for (const std::string& column : columns()) {
        for (const auto& [page, row] : ratios()) {
            if (row.contains(column)) {
                shown.push_back(column);
                break;
            }
        }
    }
    if (shown.empty()) return;
    std::printf("\nvs_memmem (memmem's time over the scan's; more is faster)\n\n| Page |");
    for (const std::string& column : shown) std::printf(" %s |", column.c_str());
    std::printf("\n|---|");
    for (std::size_t i = 0; i < shown.size(); ++i) std::printf("---|");
    std::printf("\n");
    for (const std::string& page : page_order()) {
        const auto row = ratios().find(page);
        if (row == ratios().end()) continue;
        std::printf("| %s |", page.c_str());
        for (const std::string& column : shown) {
            const auto cell = row->second.find(column);
            if (cell == row->second.end()) {
                std::printf("  |");
            } else {
                std::printf(" %.2f |", cell->second);
            }
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    register_matrix();
    benchmark::RunSpecifiedBenchmarks();
    print_ratios();
    benchmark::Shutdown();
    return 0;
}
