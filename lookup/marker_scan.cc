#include "lookup/marker_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#define MORVANEL_SCAN_X86 1
#endif

namespace morvanel::scan {
namespace {

constexpr bool is_high_byte(char byte) {
    return static_cast<unsigned char>(byte) >= 0x80;
}

// A byte that a candidate holds at a fixed distance from its position.
struct Probe {
    std::size_t offset = 0;
    char byte = 0;
};

// What makes position q a candidate: `first` and `second` hold, and `third` or `fourth` does.
// Every probe looks at a byte from q to q + reach - 1.
struct Probes {
    Probe first;
    Probe second;
    Probe third;
    Probe fourth;
    std::size_t reach = 1;
};

bool holds(std::string_view text, std::size_t q, const Probe& probe) {
    return text[q + probe.offset] == probe.byte;
}

[[maybe_unused]] bool is_candidate(std::string_view text, std::size_t q, const Probes& probes) {
    return holds(text, q, probes.first) && holds(text, q, probes.second) &&
           (holds(text, q, probes.third) || holds(text, q, probes.fourth));
}

// A marker's first byte, its last and one between: an occurrence has all three, and few other
// places do.
Probes probes_of(std::string_view marker) {
    const std::size_t last = marker.size() - 1;
    const Probe middle{last / 2, marker[last / 2]};
    return {{0, marker[0]}, {last, marker[last]}, middle, middle, marker.size()};
}

// Both markers at once. A width marker at q and a module marker at q + 1 both put a w at q + 2
// and an = at q + 7; the quote at q or the f at q + 3 tells which it may be.
static_assert(kWidthMarker.substr(2, 1) == "w" && kWidthMarker.substr(7, 1) == "=");
static_assert(kModuleMarker.substr(1, 1) == "w" && kModuleMarker.substr(6, 1) == "=");
constexpr Probes kEitherMarker{{2, 'w'}, {7, '='}, {0, '"'}, {3, 'f'}, 8};

// 64 positions from `base` on, of which those whose bit is set in `candidates` are candidates.
struct Block {
    std::size_t base = 0;
    std::uint64_t candidates = 0;
};

constexpr std::size_t kBlockSize = 64;
// How many blocks with candidates one call of a block finder hands back at most.
constexpr std::size_t kBatchSize = 32;
using Batch = std::array<Block, kBatchSize>;

// The block finders look at the blocks at `base`, `base` + 64, ... while it is below `stop`, and
// put those that hold candidates into `out`, stopping early when it is full. They read the byte
// of position p at data[p - origin]; a block reads from its base to base + 64 + reach - 2, so
// `stop` must keep the last of them in the data. They give how many blocks they put into `out`
// and leave `base` at the first block not read.
//
// The run-length helpers count the bytes of 0x80 or above right before `end`, no further back
// than `floor`, 64 at a time: a run shorter than that, as most are, takes one step and no branch
// that depends on its length, and a longer one costs one test per 64 bytes.
template <typename HighBytes, typename AllHigh>
[[gnu::always_inline]] inline std::size_t high_run(const char* text, std::size_t floor,
                                                   std::size_t end, HighBytes high_bytes,
                                                   AllHigh all_high) {
    std::size_t start = end;  // the run is [start, end)
    while (start >= kBlockSize) {
        // The bytes before the floor are the text's too; they just do not count.
        const auto ones =
            static_cast<std::size_t>(std::countl_one(high_bytes(text + start - kBlockSize)));
        if (ones < kBlockSize || start - kBlockSize <= floor) {
            return std::min(end - start + ones, end - floor);
        }
        start -= kBlockSize;
        while (start >= kBlockSize && start - kBlockSize > floor &&
               all_high(text + start - kBlockSize)) {
            start -= kBlockSize;
        }
    }
    while (start > floor && is_high_byte(text[start - 1])) --start;
    return end - start;
}

#ifdef MORVANEL_SCAN_X86

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i load_avx2(const char* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i equal_avx2(const char* at,
                                                                      std::size_t offset,
                                                                      __m256i byte) {
    return _mm256_cmpeq_epi8(load_avx2(at + offset), byte);
}

// The probes' bytes in every lane.
struct ProbeBytesAvx2 {
    __m256i first;
    __m256i second;
    __m256i third;
    __m256i fourth;
};

[[gnu::target("avx2"), gnu::always_inline]] inline std::uint64_t candidates_avx2(
    const char* at, const Probes& probes, const ProbeBytesAvx2& bytes) {
    const __m256i both = _mm256_and_si256(equal_avx2(at, probes.first.offset, bytes.first),
                                          equal_avx2(at, probes.second.offset, bytes.second));
    const __m256i either = _mm256_or_si256(equal_avx2(at, probes.third.offset, bytes.third),
                                           equal_avx2(at, probes.fourth.offset, bytes.fourth));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(both, either)));
}

[[gnu::target("avx2")]] std::size_t find_blocks_avx2(const char* data, std::size_t origin,
                                                     std::size_t& base, std::size_t stop,
                                                     const Probes& probes, Batch& out) {
    const ProbeBytesAvx2 bytes = {
        _mm256_set1_epi8(probes.first.byte), _mm256_set1_epi8(probes.second.byte),
        _mm256_set1_epi8(probes.third.byte), _mm256_set1_epi8(probes.fourth.byte)};
    std::size_t count = 0;
    std::size_t at = base;
    for (; at < stop && count < out.size(); at += kBlockSize) {
        const char* block = data + (at - origin);
        const std::uint64_t candidates = candidates_avx2(block, probes, bytes) |
                                         candidates_avx2(block + 32, probes, bytes) << 32;
        out[count] = {at, candidates};  // kept only when it holds a candidate
        count += candidates != 0 ? 1 : 0;
    }
    base = at;
    return count;
}

// Bit i tells whether byte i of the 64 at `at` is 0x80 or above.
[[gnu::target("avx2")]] inline std::uint64_t high_bytes_avx2(const char* at) {
    const auto lower = static_cast<std::uint32_t>(_mm256_movemask_epi8(load_avx2(at)));
    const auto upper = static_cast<std::uint32_t>(_mm256_movemask_epi8(load_avx2(at + 32)));
    return lower | std::uint64_t{upper} << 32;
}

// Whether all 64 bytes at `at` are 0x80 or above.
[[gnu::target("avx2")]] inline bool all_high_avx2(const char* at) {
    return _mm256_movemask_epi8(_mm256_and_si256(load_avx2(at), load_avx2(at + 32))) == -1;
}

[[gnu::target("avx2")]] std::size_t high_run_avx2(const char* text, std::size_t floor,
                                                  std::size_t end) {
    return high_run(text, floor, end, high_bytes_avx2, all_high_avx2);
}

inline __m128i load_sse2(const char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

inline __m128i equal_sse2(const char* at, std::size_t offset, __m128i byte) {
    return _mm_cmpeq_epi8(load_sse2(at + offset), byte);
}

struct ProbeBytesSse2 {
    __m128i first;
    __m128i second;
    __m128i third;
    __m128i fourth;
};

inline std::uint64_t candidates_sse2(const char* at, const Probes& probes,
                                     const ProbeBytesSse2& bytes) {
    const __m128i both = _mm_and_si128(equal_sse2(at, probes.first.offset, bytes.first),
                                       equal_sse2(at, probes.second.offset, bytes.second));
    const __m128i either = _mm_or_si128(equal_sse2(at, probes.third.offset, bytes.third),
                                        equal_sse2(at, probes.fourth.offset, bytes.fourth));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(both, either)));
}

std::size_t find_blocks_sse2(const char* data, std::size_t origin, std::size_t& base,
                             std::size_t stop, const Probes& probes, Batch& out) {
    const ProbeBytesSse2 bytes = {
        _mm_set1_epi8(probes.first.byte), _mm_set1_epi8(probes.second.byte),
        _mm_set1_epi8(probes.third.byte), _mm_set1_epi8(probes.fourth.byte)};
    std::size_t count = 0;
    std::size_t at = base;
    for (; at < stop && count < out.size(); at += kBlockSize) {
        const char* block = data + (at - origin);
        const std::uint64_t candidates = candidates_sse2(block, probes, bytes) |
                                         candidates_sse2(block + 16, probes, bytes) << 16 |
                                         candidates_sse2(block + 32, probes, bytes) << 32 |
                                         candidates_sse2(block + 48, probes, bytes) << 48;
        out[count] = {at, candidates};
        count += candidates != 0 ? 1 : 0;
    }
    base = at;
    return count;
}

std::uint64_t high_bytes_sse2(const char* at) {
    std::uint64_t high = 0;
    for (std::size_t quarter = 0; quarter < kBlockSize; quarter += 16) {
        const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(load_sse2(at + quarter)));
        high |= std::uint64_t{bits} << quarter;
    }
    return high;
}

bool all_high_sse2(const char* at) {
    const __m128i both = _mm_and_si128(_mm_and_si128(load_sse2(at), load_sse2(at + 16)),
                                       _mm_and_si128(load_sse2(at + 32), load_sse2(at + 48)));
    return _mm_movemask_epi8(both) == 0xFFFF;
}

std::size_t high_run_sse2(const char* text, std::size_t floor, std::size_t end) {
    return high_run(text, floor, end, high_bytes_sse2, all_high_sse2);
}

#else

// Processors without the x86 instruction sets get the same blocks, position by position.
std::size_t find_blocks_portable(const char* data, std::size_t origin, std::size_t& base,
                                 std::size_t stop, const Probes& probes, Batch& out) {
    const std::string_view bytes(data, stop - origin + kBlockSize + probes.reach - 1);
    std::size_t count = 0;
    for (; base < stop && count < out.size(); base += kBlockSize) {
        std::uint64_t candidates = 0;
        for (std::size_t i = 0; i < kBlockSize; ++i) {
            if (is_candidate(bytes, base - origin + i, probes)) candidates |= std::uint64_t{1} << i;
        }
        out[count] = {base, candidates};
        count += candidates != 0 ? 1 : 0;
    }
    return count;
}

std::uint64_t high_bytes_portable(const char* at) {
    std::uint64_t high = 0;
    for (std::size_t i = 0; i < kBlockSize; ++i) {
        if (is_high_byte(at[i])) high |= std::uint64_t{1} << i;
    }
    return high;
}

bool all_high_portable(const char* at) {
    return high_bytes_portable(at) == ~std::uint64_t{0};
}

std::size_t high_run_portable(const char* text, std::size_t floor, std::size_t end) {
    return high_run(text, floor, end, high_bytes_portable, all_high_portable);
}

#endif

std::size_t find_blocks(Isa isa, const char* data, std::size_t origin, std::size_t& base,
                        std::size_t stop, const Probes& probes, Batch& out) {
#ifdef MORVANEL_SCAN_X86
    if (isa == Isa::avx2) return find_blocks_avx2(data, origin, base, stop, probes, out);
    return find_blocks_sse2(data, origin, base, stop, probes, out);
#else
    (void)isa;
    return find_blocks_portable(data, origin, base, stop, probes, out);
#endif
}

std::size_t high_run_before(Isa isa, std::string_view text, std::size_t floor, std::size_t end) {
#ifdef MORVANEL_SCAN_X86
    if (isa == Isa::avx2) return high_run_avx2(text.data(), floor, end);
    return high_run_sse2(text.data(), floor, end);
#else
    (void)isa;
    return high_run_portable(text.data(), floor, end);
#endif
}

// Calls `on_candidate` with every candidate position of `text`, front to back.
template <typename OnCandidate>
void for_each_candidate(std::string_view text, const Probes& probes, Isa isa,
                        OnCandidate on_candidate) {
    if (text.size() < probes.reach) return;
    const std::size_t last = text.size() - probes.reach;  // the last position with room
    const auto hand_over = [&](const Batch& blocks, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            std::uint64_t candidates = blocks[i].candidates;
            // The padded last block may give candidates without room for the probes' bytes.
            if (last - blocks[i].base < kBlockSize - 1) {
                candidates &= (std::uint64_t{2} << (last - blocks[i].base)) - 1;
            }
            for (; candidates != 0; candidates &= candidates - 1) {
                on_candidate(blocks[i].base + std::countr_zero(candidates));
            }
        }
    };
    Batch blocks;
    std::size_t base = 0;
    const std::size_t block_reads = kBlockSize + probes.reach - 1;
    if (text.size() >= block_reads) {
        const std::size_t stop = text.size() - block_reads + 1;
        while (base < stop) {
            hand_over(blocks, find_blocks(isa, text.data(), 0, base, stop, probes, blocks));
        }
    }
    if (base > last) return;
    // The last positions, whose block would read past the end of the text, from a padded copy:
    // on the stack for the program's markers, on the heap for a marker longer than a block.
    std::array<char, 2 * kBlockSize> local{};
    std::string heap;
    char* padded = local.data();
    if (block_reads > local.size()) {
        heap.assign(block_reads, '\0');
        padded = heap.data();
    }
    text.substr(base).copy(padded, block_reads);
    const std::size_t origin = base;
    hand_over(blocks, find_blocks(isa, padded, origin, base, origin + 1, probes, blocks));
}

// Tells which marker occurrences begin a character, asked front to back.
//
// Under the double-byte rule, every byte below 0x80 ends a character (it is one, or the second
// byte of one), so an occurrence begins a character exactly when the run of high bytes right
// before it has even length. The run is counted no further back than the last position known to
// begin a character: the page's start, the end of the last cut, or the last occurrence looked at
// (or the lead byte before it). That position only moves forward, so no byte is counted twice,
// whatever the text or marker, and a marker that begins with a high byte cannot send the scan
// back over the same run again.
class CharacterStarts {
public:
    CharacterStarts(std::string_view text, CharacterRule rule, Isa isa)
        : text_(text), rule_(rule), isa_(isa) {}

    // Whether `position` begins a character. Positions come in increasing order, none before
    // the last one given to resume_at.
    bool begins_character(std::size_t position) {
        if (rule_ == CharacterRule::any_byte || position == known_) return true;
        if (!is_high_byte(text_[position - 1])) {
            known_ = position;
            return true;
        }
        const bool begins = high_run_before(isa_, text_, known_, position) % 2 == 0;
        // Else the byte before it begins the character that `position` is the second byte of.
        known_ = begins ? position : position - 1;
        return begins;
    }

    // The scan goes on behind a cut as from a character's start.
    void resume_at(std::size_t position) { known_ = position; }

private:
    std::string_view text_;
    CharacterRule rule_;
    Isa isa_;
    std::size_t known_ = 0;  // the furthest position known to begin a character
};

Isa usable(Isa isa) {
    return isa == Isa::avx2 && !avx2_available() ? Isa::sse2 : isa;
}

std::uint64_t word_at(const char* bytes) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

static_assert(kWidthMarker.size() == sizeof(std::uint64_t));
static_assert(kModuleMarker.size() == sizeof(std::uint64_t));
constexpr std::size_t kMarkerSize = sizeof(std::uint64_t);

// The pieces of a page cut at the module marker, each cut again at the width marker, told the
// cuts of both in page order; collects the address of every piece that gives one. A width cut
// inside a piece is where the piece's own scan would cut: both scans start where the piece does
// and step alike, as the markers are ASCII and so whole characters.
class ModulePieces {
public:
    ModulePieces(std::string_view page, std::vector<std::string_view>& addresses)
        : page_(page), addresses_(addresses) {}

    void module_marker_at(std::size_t position) {
        piece_ends_at(position);
        piece_start_ = position + kMarkerSize;
        widths_ = 0;
    }

    void width_marker_at(std::size_t position) {
        if (widths_ == 0) first_width_ = position;
        if (widths_ == 1) second_width_end_ = position + kMarkerSize;
        if (widths_ < 3) ++widths_;  // three or more all give nothing
    }

    // The current piece ends at `end`, a module cut or the end of the page. Its split at the
    // width marker gives exactly two pieces with one width marker and text behind it, or with
    // two and nothing behind the second.
    void piece_ends_at(std::size_t end) {
        const bool two_pieces = (widths_ == 1 && first_width_ + kMarkerSize < end) ||
                                (widths_ == 2 && second_width_end_ == end);
        if (two_pieces)
            addresses_.push_back(page_.substr(piece_start_, first_width_ - piece_start_));
    }

private:
    std::string_view page_;
    std::vector<std::string_view>& addresses_;
    std::size_t piece_start_ = 0;
    int widths_ = 0;
    std::size_t first_width_ = 0;
    std::size_t second_width_end_ = 0;
};

}  // namespace

bool avx2_available() {
#ifdef MORVANEL_SCAN_X86
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return available;
#else
    return false;
#endif
}

Isa fastest_isa() {
    return avx2_available() ? Isa::avx2 : Isa::sse2;
}

std::vector<std::string_view> split_at_marker(std::string_view text, std::string_view marker,
                                              CharacterRule rule, Isa isa) {
    std::vector<std::string_view> pieces;
    if (text.empty()) return pieces;
    if (marker.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    isa = usable(isa);
    CharacterStarts starts(text, rule, isa);
    std::size_t piece_start = 0;  // also where the scan goes on: occurrences never overlap
    const auto cut = [&](std::size_t at) {
        if (at < piece_start || std::memcmp(text.data() + at, marker.data(), marker.size()) != 0 ||
            !starts.begins_character(at)) {
            return;
        }
        pieces.push_back(text.substr(piece_start, at - piece_start));
        piece_start = at + marker.size();
        starts.resume_at(piece_start);
    };
    for_each_candidate(text, probes_of(marker), isa, cut);
    if (piece_start < text.size()) pieces.push_back(text.substr(piece_start));
    return pieces;
}

std::vector<std::string_view> extract_module_addresses(std::string_view page_text,
                                                       CharacterRule rule, Isa isa) {
    std::vector<std::string_view> addresses;
    ModulePieces pieces(page_text, addresses);
    isa = usable(isa);
    CharacterStarts starts(page_text, rule, isa);
    std::size_t resume = 0;  // right behind the last cut of either marker
    const auto cut = [&](std::size_t at, bool module_marker) {
        // A width marker may start on the last byte of a module marker (swfsrc=" width=): the
        // module marker, found first, leaves it no quote.
        if (at < resume || !starts.begins_character(at)) return;
        if (module_marker) {
            pieces.module_marker_at(at);
        } else {
            pieces.width_marker_at(at);
        }
        resume = at + kMarkerSize;
        starts.resume_at(resume);
    };

    const std::uint64_t width_word = word_at(kWidthMarker.data());
    const std::uint64_t module_word = word_at(kModuleMarker.data());
    // The candidates give a module marker at q + 1, so one at the very start is looked for here.
    if (page_text.starts_with(kModuleMarker)) cut(0, true);
    for_each_candidate(page_text, kEitherMarker, isa, [&](std::size_t q) {
        const char* at = page_text.data() + q;
        if (*at == '"' && word_at(at) == width_word) {
            cut(q, false);
        } else if (q + 1 + kMarkerSize <= page_text.size() && word_at(at + 1) == module_word) {
            cut(q + 1, true);
        }
    });
    pieces.piece_ends_at(page_text.size());
    return addresses;
}

}  // namespace morvanel::scan
