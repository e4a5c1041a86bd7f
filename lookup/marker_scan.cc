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

// 64 positions from `base` on: those whose bit is set in `candidates` are candidates, and those
// whose bit is set in `low` hold a byte below 0x80. `run_start` is where the run of high bytes that
// reaches up to `base` begins: right behind the last byte below 0x80 before it, or 0.
struct Block {
    std::size_t base = 0;
    std::uint64_t candidates = 0;
    std::uint64_t low = 0;
    std::size_t run_start = 0;
};

constexpr std::size_t kBlockSize = 64;
// How many blocks with candidates one call of a block finder hands back at most.
constexpr std::size_t kBatchSize = 32;
using Batch = std::array<Block, kBatchSize>;

// Where a block finder stands: the next block's base, and where the run of high bytes up to it
// begins.
struct Cursor {
    std::size_t base = 0;
    std::size_t run_start = 0;
};

// The block finders look at the blocks at cursor.base, cursor.base + 64, ... while it is below
// `stop`, and put those that hold candidates into `out`, stopping early when it is full. They read
// the bytes of position p at data[p - origin]; a block reads from its base to base + 64 + reach -
// 2, so `stop` must keep the last of them in the data. They give how many blocks they put into
// `out` and leave the cursor at the first block not read.

[[maybe_unused]] std::size_t run_start_behind(const Block& block, std::uint64_t low) {
    return low != 0 ? block.base + kBlockSize - std::countl_zero(low) : block.run_start;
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

// The candidates among 32 or 16 positions, and which of their bytes are 0x80 or above.
struct Masks {
    std::uint64_t candidates = 0;
    std::uint64_t high = 0;
};

// The probes' bytes in every lane.
struct ProbeBytesAvx2 {
    __m256i first;
    __m256i second;
    __m256i third;
    __m256i fourth;
};

[[gnu::target("avx2"), gnu::always_inline]] inline Masks masks_avx2(const char* at,
                                                                    const Probes& probes,
                                                                    const ProbeBytesAvx2& bytes) {
    const __m256i both = _mm256_and_si256(equal_avx2(at, probes.first.offset, bytes.first),
                                          equal_avx2(at, probes.second.offset, bytes.second));
    const __m256i either = _mm256_or_si256(equal_avx2(at, probes.third.offset, bytes.third),
                                           equal_avx2(at, probes.fourth.offset, bytes.fourth));
    const auto candidates =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(both, either)));
    const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(load_avx2(at)));
    return {candidates, high};
}

[[gnu::target("avx2")]] std::size_t find_blocks_avx2(const char* data, std::size_t origin,
                                                     Cursor& cursor, std::size_t stop,
                                                     const Probes& probes, Batch& out) {
    const ProbeBytesAvx2 bytes = {
        _mm256_set1_epi8(probes.first.byte), _mm256_set1_epi8(probes.second.byte),
        _mm256_set1_epi8(probes.third.byte), _mm256_set1_epi8(probes.fourth.byte)};
    std::size_t count = 0;
    std::size_t base = cursor.base;
    std::size_t run_start = cursor.run_start;
    for (; base < stop && count < out.size(); base += kBlockSize) {
        const char* at = data + (base - origin);
        const Masks lower = masks_avx2(at, probes, bytes);
        const Masks upper = masks_avx2(at + 32, probes, bytes);
        const std::uint64_t candidates = lower.candidates | upper.candidates << 32;
        const std::uint64_t low = ~(lower.high | upper.high << 32);
        out[count] = {base, candidates, low, run_start};  // kept only when it holds a candidate
        count += candidates != 0 ? 1 : 0;
        if (low != 0) run_start = base + kBlockSize - std::countl_zero(low);
    }
    cursor = {base, run_start};
    return count;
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

inline Masks masks_sse2(const char* at, const Probes& probes, const ProbeBytesSse2& bytes) {
    const __m128i both = _mm_and_si128(equal_sse2(at, probes.first.offset, bytes.first),
                                       equal_sse2(at, probes.second.offset, bytes.second));
    const __m128i either = _mm_or_si128(equal_sse2(at, probes.third.offset, bytes.third),
                                        equal_sse2(at, probes.fourth.offset, bytes.fourth));
    const auto candidates =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(both, either)));
    const auto high = static_cast<std::uint32_t>(_mm_movemask_epi8(load_sse2(at)));
    return {candidates, high};
}

std::size_t find_blocks_sse2(const char* data, std::size_t origin, Cursor& cursor, std::size_t stop,
                             const Probes& probes, Batch& out) {
    const ProbeBytesSse2 bytes = {
        _mm_set1_epi8(probes.first.byte), _mm_set1_epi8(probes.second.byte),
        _mm_set1_epi8(probes.third.byte), _mm_set1_epi8(probes.fourth.byte)};
    std::size_t count = 0;
    std::size_t base = cursor.base;
    std::size_t run_start = cursor.run_start;
    for (; base < stop && count < out.size(); base += kBlockSize) {
        const char* at = data + (base - origin);
        const Masks first = masks_sse2(at, probes, bytes);
        const Masks second = masks_sse2(at + 16, probes, bytes);
        const Masks third = masks_sse2(at + 32, probes, bytes);
        const Masks fourth = masks_sse2(at + 48, probes, bytes);
        const std::uint64_t candidates = first.candidates | second.candidates << 16 |
                                         third.candidates << 32 | fourth.candidates << 48;
        const std::uint64_t low =
            ~(first.high | second.high << 16 | third.high << 32 | fourth.high << 48);
        out[count] = {base, candidates, low, run_start};
        count += candidates != 0 ? 1 : 0;
        if (low != 0) run_start = base + kBlockSize - std::countl_zero(low);
    }
    cursor = {base, run_start};
    return count;
}

#else

// Processors without the x86 instruction sets get the same blocks, position by position.
std::size_t find_blocks_portable(const char* data, std::size_t origin, Cursor& cursor,
                                 std::size_t stop, const Probes& probes, Batch& out) {
    const std::string_view bytes(data, stop - origin + kBlockSize + probes.reach - 1);
    std::size_t count = 0;
    for (; cursor.base < stop && count < out.size(); cursor.base += kBlockSize) {
        Block& block = out[count];
        block.base = cursor.base;
        block.run_start = cursor.run_start;
        block.candidates = 0;
        block.low = 0;
        for (std::size_t i = 0; i < kBlockSize; ++i) {
            const std::size_t at = cursor.base - origin + i;
            if (is_candidate(bytes, at, probes)) block.candidates |= std::uint64_t{1} << i;
            if (!is_high_byte(bytes[at])) block.low |= std::uint64_t{1} << i;
        }
        cursor.run_start = run_start_behind(block, block.low);
        count += block.candidates != 0 ? 1 : 0;
    }
    return count;
}

#endif

std::size_t find_blocks(Isa isa, const char* data, std::size_t origin, Cursor& cursor,
                        std::size_t stop, const Probes& probes, Batch& out) {
#ifdef MORVANEL_SCAN_X86
    if (isa == Isa::avx2) return find_blocks_avx2(data, origin, cursor, stop, probes, out);
    return find_blocks_sse2(data, origin, cursor, stop, probes, out);
#else
    (void)isa;
    return find_blocks_portable(data, origin, cursor, stop, probes, out);
#endif
}

// Calls `on_candidate(q, block)` with every candidate position q of `text`, front to back, and
// the block it lies in.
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
                on_candidate(blocks[i].base + std::countr_zero(candidates), blocks[i]);
            }
        }
    };
    Batch blocks;
    Cursor cursor;
    const std::size_t block_reads = kBlockSize + probes.reach - 1;
    if (text.size() >= block_reads) {
        const std::size_t stop = text.size() - block_reads + 1;
        while (cursor.base < stop) {
            hand_over(blocks, find_blocks(isa, text.data(), 0, cursor, stop, probes, blocks));
        }
    }
    if (cursor.base > last) return;
    // The last positions, whose block would read past the end of the text, from a padded copy.
    std::string padded(block_reads, '\0');
    text.substr(cursor.base).copy(padded.data(), padded.size());
    const std::size_t origin = cursor.base;
    hand_over(blocks, find_blocks(isa, padded.data(), origin, cursor, origin + 1, probes, blocks));
}

// Tells which marker occurrences begin a character, asked front to back.
//
// Under the double-byte rule, every byte below 0x80 ends a character (it is one, or the second
// byte of one), so an occurrence begins a character exactly when the run of high bytes right
// before it has even length. The SIMD pass tells where that run begins; it is counted from no
// further back than the last position known to begin a character: the page's start, the end of
// the last cut, or the last occurrence looked at (or the lead byte before it).
class CharacterStarts {
public:
    explicit CharacterStarts(CharacterRule rule) : rule_(rule) {}

    // Whether `position`, in `block` or right behind it, begins a character. Positions come in
    // increasing order, none before the last one given to resume_at.
    bool begins_character(std::size_t position, const Block& block) {
        if (rule_ == CharacterRule::any_byte || position == known_) return true;
        const std::size_t before = position - block.base;  // the block's bytes before it
        const std::uint64_t low =
            before == kBlockSize ? block.low : block.low & ((std::uint64_t{1} << before) - 1);
        const std::size_t run_start = std::max(run_start_behind(block, low), known_);
        const bool begins = (position - run_start) % 2 == 0;
        // Else the byte before it begins the character that `position` is the second byte of.
        known_ = begins ? position : position - 1;
        return begins;
    }

    // The scan goes on behind a cut as from a character's start.
    void resume_at(std::size_t position) { known_ = position; }

private:
    CharacterRule rule_;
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
    CharacterStarts starts(rule);
    std::size_t piece_start = 0;  // also where the scan goes on: occurrences never overlap
    const auto cut = [&](std::size_t at, const Block& block) {
        if (at < piece_start || std::memcmp(text.data() + at, marker.data(), marker.size()) != 0 ||
            !starts.begins_character(at, block)) {
            return;
        }
        pieces.push_back(text.substr(piece_start, at - piece_start));
        piece_start = at + marker.size();
        starts.resume_at(piece_start);
    };
    for_each_candidate(text, probes_of(marker), usable(isa), cut);
    if (piece_start < text.size()) pieces.push_back(text.substr(piece_start));
    return pieces;
}

std::vector<std::string_view> extract_module_addresses(std::string_view page_text,
                                                       CharacterRule rule, Isa isa) {
    std::vector<std::string_view> addresses;
    ModulePieces pieces(page_text, addresses);
    CharacterStarts starts(rule);
    std::size_t resume = 0;  // right behind the last cut of either marker
    const auto cut = [&](std::size_t at, const Block& block, bool module_marker) {
        // A width marker may start on the last byte of a module marker (swfsrc=" width=): the
        // module marker, found first, leaves it no quote.
        if (at < resume || !starts.begins_character(at, block)) return;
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
    if (page_text.starts_with(kModuleMarker)) cut(0, Block{}, true);
    for_each_candidate(
        page_text, kEitherMarker, usable(isa), [&](std::size_t q, const Block& block) {
            const char* at = page_text.data() + q;
            if (*at == '"' && word_at(at) == width_word) {
                cut(q, block, false);
            } else if (q + 1 + kMarkerSize <= page_text.size() && word_at(at + 1) == module_word) {
                cut(q + 1, block, true);
            }
        });
    pieces.piece_ends_at(page_text.size());
    return addresses;
}

}  // namespace morvanel::scan
