#include "lookup/module_extraction.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "lookup/marker_scan.h"
#include "tests/support/literal_scan.h"

namespace morvanel {
namespace {

using namespace std::string_view_literals;

using Texts = std::vector<std::string>;
using Pieces = std::vector<std::string_view>;

using testing::literal_extract;
using testing::literal_split;

constexpr CharacterRule kDoubleByte = CharacterRule::double_byte;
constexpr CharacterRule kAnyByte = CharacterRule::any_byte;

Texts texts(const Pieces& pieces) {
    return {pieces.begin(), pieces.end()};
}

// The instruction sets this processor runs: SSE2 always, AVX2 where it can.
std::vector<scan::Isa> runnable_isas() {
    std::vector<scan::Isa> isas = {scan::Isa::sse2};
    if (scan::avx2_available()) isas.push_back(scan::Isa::avx2);
    return isas;
}

const char* name_of(scan::Isa isa) {
    return isa == scan::Isa::avx2 ? "AVX2" : "SSE2";
}

// A text in a heap block of exactly its size, so that AddressSanitizer reports any read past its
// last byte.
class ExactBuffer {
public:
    explicit ExactBuffer(std::string_view text)
        : bytes_(std::make_unique<char[]>(text.size())), size_(text.size()) {
        text.copy(bytes_.get(), text.size());
    }
    std::string_view view() const { return {bytes_.get(), size_}; }

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_;
};

// Paddings that leave a text's characters as they were: ASCII bytes of every length, and whole
// double-byte characters. Their lengths reach past a 64-byte block plus a marker, so a case's
// bytes fall at every place of the SIMD blocks and of their 16- and 32-byte parts.
const std::vector<std::string>& paddings() {
    static const std::vector<std::string> result = [] {
        std::vector<std::string> result;
        for (std::size_t length = 0; length <= 80; ++length) {
            result.emplace_back(length, '-');
            if (length % 2 == 0 && length > 0) {
                std::string characters;
                while (characters.size() < length) characters += "\xD6\xD0";
                result.push_back(characters);
            }
        }
        return result;
    }();
    return result;
}

// Runs split_at_marker on every instruction set, with `text` behind every padding at the very end
// of its buffer, and expects the pieces `expected` with the padding in front of the first.
void expect_split(std::string_view text, std::string_view marker, CharacterRule rule,
                  const Pieces& expected) {
    EXPECT_EQ(split_at_marker(text, marker, rule), expected);
    if (!marker.empty()) {
        EXPECT_EQ(literal_split(text, marker, rule), expected) << "the reference disagrees";
    }
    for (const std::string& padding : paddings()) {
        if (text.empty() && !padding.empty()) continue;  // the padding alone would be a piece
        const ExactBuffer padded(padding + std::string(text));
        Texts padded_expected = texts(expected);
        if (!padded_expected.empty()) padded_expected.front().insert(0, padding);
        for (const scan::Isa isa : runnable_isas()) {
            ASSERT_EQ(texts(scan::split_at_marker(padded.view(), marker, rule, isa)),
                      padded_expected)
                << name_of(isa) << ", behind " << ::testing::PrintToString(padding);
        }
    }
}

// Runs extract_module_addresses on every instruction set and expects `expected`.
void expect_addresses_on_every_isa(std::string_view page, CharacterRule rule,
                                   const Texts& expected) {
    EXPECT_EQ(texts(extract_module_addresses(page, rule)), expected);
    EXPECT_EQ(texts(literal_extract(page, rule)), expected) << "the reference disagrees";
    const ExactBuffer exact(page);
    for (const scan::Isa isa : runnable_isas()) {
        EXPECT_EQ(texts(scan::extract_module_addresses(exact.view(), rule, isa)), expected)
            << name_of(isa);
    }
}

// The same, and with `page` behind every padding at the very end of its buffer, where the
// addresses must be the byte-by-byte scan's.
void expect_addresses(std::string_view page, CharacterRule rule, const Texts& expected) {
    expect_addresses_on_every_isa(page, rule, expected);
    for (const std::string& padding : paddings()) {
        const ExactBuffer padded(padding + std::string(page));
        const Pieces reference = literal_extract(padded.view(), rule);
        for (const scan::Isa isa : runnable_isas()) {
            ASSERT_EQ(scan::extract_module_addresses(padded.view(), rule, isa), reference)
                << name_of(isa) << ", behind " << ::testing::PrintToString(padding);
        }
    }
}

// The results view the text, so a temporary string is refused; a string kept in a variable, or a
// view, is taken.
template <typename Text>
concept Extractable = requires(Text&& text) {
    extract_module_addresses(std::forward<Text>(text));
    split_at_marker(std::forward<Text>(text), kModuleMarker);
};
static_assert(!Extractable<std::string>);
static_assert(!Extractable<const std::string>);
static_assert(Extractable<std::string&>);
static_assert(Extractable<const std::string&>);
static_assert(Extractable<std::string_view>);
static_assert(Extractable<const char*>);

struct SplitCase {
    const char* name;
    std::string text;
    std::string marker;
    Pieces pieces;
    CharacterRule rule = kDoubleByte;
};

TEST(SplitAtMarker, CutsOnlyWhereCharactersBegin) {
    const std::vector<SplitCase> cases = {
        {"empty text gives no pieces", "", "|", {}},
        {"no marker gives the whole text", "abc", "|", {"abc"}},
        {"leading marker gives an empty first piece", "|a", "|", {"", "a"}},
        {"two markers in a row give an empty piece", "a||b", "|", {"a", "", "b"}},
        {"trailing marker adds nothing", "a|", "|", {"a"}},
        {"the marker alone gives one empty piece", "|", "|", {""}},
        {"occurrences never overlap", "aaaaa", "aa", {"", "", "a"}},
        {"case differs", "xSWFSRC=\"y", "swfsrc=\"", {"xSWFSRC=\"y"}},
        {"marker after a whole double-byte character", "\xB0\xA1|x", "|", {"\xB0\xA1", "x"}},
        {"marker start hidden in a character's second byte", "\xB0s|x", "s|", {"\xB0s|x"}},
        {"lead byte as the last byte", "ab\x81", "|", {"ab\x81"}},
        {"many pieces", "1|2|3|4|5", "|", {"1", "2", "3", "4", "5"}},
        {"an empty marker cuts nothing", "a|b", "", {"a|b"}},
        {"an empty marker on the empty text", "", "", {}},
        {"a marker longer than the text", "swfsrc=", "swfsrc=\"", {"swfsrc="}},
        {"a marker of high bytes on a character boundary",
         "\xB0\xB0\xB0\xB0\xB0",
         "\xB0\xB0",
         {"", "", "\xB0"}},
        {"a marker of high bytes across two characters",
         "\xC1\xB0\xB0\xC1",
         "\xB0\xB0",
         {"\xC1\xB0\xB0\xC1"}},
        {"a marker longer than a block",
         "x" + std::string(100, '#') + "y" + std::string(100, '#'),
         std::string(100, '#'),
         {"x", "y"}},
        {"the module marker right behind a cut of it", "swfsrc=\"swfsrc=\"", "swfsrc=\"", {"", ""}},
        {"the width marker starting on a module marker's quote",
         "swfsrc=\" width=1",
         "\" width=",
         {"swfsrc=", "1"}},
        {"any byte: a marker behind a high byte", "\xB0s|x", "s|", {"\xB0", "x"}, kAnyByte},
        {"any byte: a marker of high bytes anywhere",
         "\xC1\xB0\xB0\xC1",
         "\xB0\xB0",
         {"\xC1", "\xC1"},
         kAnyByte},
        {"any byte: UTF-8 text around the marker",
         "\xE6\x98\x9F|\xE7\xA9\xBA",
         "|",
         {"\xE6\x98\x9F", "\xE7\xA9\xBA"},
         kAnyByte},
        {"any byte: occurrences never overlap", "aaaaa", "aa", {"", "", "a"}, kAnyByte},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        expect_split(c.text, c.marker, c.rule, c.pieces);
    }
}

struct ExtractCase {
    const char* name;
    std::string page;
    Texts addresses;
    CharacterRule rule = kDoubleByte;
};

TEST(ExtractModuleAddresses, FollowsTheTwoMarkers) {
    const std::vector<ExtractCase> cases = {
        {"empty page", "", {}},
        {"no markers at all", "<html>nothing here</html>", {}},
        {"one module", "<embed swfsrc=\"http://a/b.swf\" width=300>", {"http://a/b.swf"}},
        {"page without module marker but one width marker with text behind",
         "lead\" width=1",
         {"lead"}},
        {"page without module marker ending on its only width marker", "lead\" width=", {}},
        {"page without module marker ending right behind a second width marker",
         "lead\" width=mid\" width=",
         {"lead"}},
        {"leading text with a width marker comes first",
         "head\" width=1 swfsrc=\"m.swf\" width=2",
         {"head", "m.swf"}},
        {"page that begins with the module marker", "swfsrc=\"m\" width=x", {"m"}},
        {"last module's width marker ends the page: lost", "x swfsrc=\"m\" width=", {}},
        {"two width markers with text behind the second", "swfsrc=\"m\" width=1\" width=2", {}},
        {"two width markers, cut right behind the second", "swfsrc=\"m\" width=1\" width=", {"m"}},
        {"two width markers, the second ending the piece before the next module",
         "swfsrc=\"m\" width=1\" width=swfsrc=\"n\" width=2",
         {"m", "n"}},
        {"three width markers", "swfsrc=\"m\" width=\" width=\" width=", {}},
        {"empty address is listed", "swfsrc=\"\" width=1", {""}},
        {"the module marker's quote begins no width marker", "swfsrc=\" width=1", {}},
        {"other text before the width marker is taken in",
         "swfsrc=\"a.swf\" id=\"x\" width=1",
         {"a.swf\" id=\"x"}},
        {"two module markers in a row", "swfsrc=\"swfsrc=\"m\" width=1", {"m"}},
        {"the same address twice, in page order",
         "swfsrc=\"a\" width=1 swfsrc=\"b\" width=1 swfsrc=\"a\" width=1",
         {"a", "b", "a"}},
        {"upper-case marker is not found", "SWFSRC=\"m\" width=1", {"SWFSRC=\"m"}},
        {"no blank in the width marker", "swfsrc=\"m\"width=1", {}},
        {"two blanks in the width marker", "swfsrc=\"m\"  width=1", {}},
        {"module marker right after a double-byte character",
         "\xD6\xD0swfsrc=\"m\" width=1",
         {"m"}},
        {"module marker whose s is a character's second byte",
         "\xD6swfsrc=\"m\" width=1",
         {"\xD6swfsrc=\"m"}},
        {"width marker whose quote is a character's second byte",
         "swfsrc=\"\xD6\" width=1 swfsrc=\"n\" width=2",
         {"n"}},
        {"a module marker hidden in a character leaves the width marker behind it found",
         "\xD6swfsrc=\" width=1",
         {"\xD6swfsrc="}},
        {"lead byte as the page's last byte", "swfsrc=\"m\" width=1\xB0", {"m"}},
        {"blanks and line breaks kept", "swfsrc=\" a\r\nb \" width=1", {" a\r\nb "}},
        {"any byte: module marker behind a high byte", "\xD6swfsrc=\"m\" width=1", {"m"}, kAnyByte},
        {"any byte: width marker behind a high byte",
         "swfsrc=\"\xD6\" width=1",
         {"\xD6"},
         kAnyByte},
        {"any byte: a UTF-8 address",
         "<embed swfsrc=\"\xE6\x98\x9F\xE7\xA9\xBA.swf\" width=1>",
         {"\xE6\x98\x9F\xE7\xA9\xBA.swf"},
         kAnyByte},
        {"any byte: two width markers with text behind the second",
         "swfsrc=\"m\" width=1\" width=2",
         {},
         kAnyByte},
    };
    for (const ExtractCase& c : cases) {
        SCOPED_TRACE(c.name);
        expect_addresses(c.page, c.rule, c.addresses);
    }
}

// Runs of high bytes of every length up to past four blocks, right before either marker: under
// the double-byte rule an odd run takes the marker's first byte into its last character.
TEST(ExtractModuleAddresses, ReadsTheParityOfHighByteRunsBeforeAMarker) {
    for (std::size_t length = 0; length <= 300; ++length) {
        SCOPED_TRACE(length);
        const std::string run(length, '\xB0');
        const bool even = length % 2 == 0;
        // Before the module marker; the page's one width marker then ends an address either way.
        const std::string module_page = "<p>" + run + "swfsrc=\"a\" width=1";
        expect_addresses_on_every_isa(module_page, kDoubleByte,
                                      {even ? "a" : "<p>" + run + "swfsrc=\"a"});
        expect_addresses_on_every_isa(module_page, kAnyByte, {"a"});
        // Before the width marker: an odd run hides it, and the module has none.
        const std::string width_page = "swfsrc=\"" + run + "\" width=1";
        expect_addresses_on_every_isa(width_page, kDoubleByte, even ? Texts{run} : Texts{});
        expect_addresses_on_every_isa(width_page, kAnyByte, {run});
    }
}

// Pages built from fragments that stress the scan: markers, near-misses, double-byte characters
// whose second byte is the letter s or a quote, lead bytes at the very end, and runs of high
// bytes longer than a machine word, of odd and even length.
std::string generated_page(std::mt19937& random) {
    static const std::vector<std::string> fragments = {
        "swfsrc=\"",
        "\" width=",
        "swfsrc=",
        "\" width",
        "\"width=",
        "SWFSRC=\"",
        "s",
        "\"",
        " ",
        "=",
        "w",
        "f",
        "a.swf",
        "http://x/y.swf?a=1",
        "\xD6\xD0",
        "\xB0s",
        "\xB0\"",
        "\x81\x40",
        "\xFE",
        "\x80",
        "wfsrc=\"",
        "\r\n",
        "<embed ",
        "\xC4swfsrc=\"",
        "\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0\xB0",
        "\xD6\xD0\xCE\xC4\xB1\xEA\xCC\xE2\xD6\xD0\xCE\xC4\xB1\xEA\xCC\xE2",
        "\xE6\x98\x9F\xE7\xA9\xBA",
    };
    std::uniform_int_distribution<std::size_t> pick(0, fragments.size() - 1);
    std::uniform_int_distribution<int> length(0, 60);
    std::string page;
    for (int n = length(random); n > 0; --n) page += fragments[pick(random)];
    return page;
}

TEST(ExtractModuleAddresses, AgreesWithTheLiteralScanOnGeneratedPages) {
    // Besides the two markers, markers that begin or end with a high byte: their candidates fall
    // inside runs of high bytes, or a cut leaves the scan in the middle of one.
    const std::vector<std::string_view> markers = {kModuleMarker, kWidthMarker, "\xB0\xB0"sv,
                                                   "\xB0s"sv, "s\xB0"sv};
    std::mt19937 random(936);
    for (int i = 0; i < 10'000; ++i) {
        const std::string page = generated_page(random);
        for (const CharacterRule rule : {kDoubleByte, kAnyByte}) {
            SCOPED_TRACE(rule == kDoubleByte ? "double-byte rule" : "any-byte rule");
            const Pieces addresses = literal_extract(page, rule);
            for (const std::string_view marker : markers) {
                const Pieces pieces = literal_split(page, marker, rule);
                for (const scan::Isa isa : runnable_isas()) {
                    ASSERT_EQ(scan::split_at_marker(page, marker, rule, isa), pieces)
                        << name_of(isa) << ", " << ::testing::PrintToString(marker) << " in "
                        << ::testing::PrintToString(page);
                }
            }
            for (const scan::Isa isa : runnable_isas()) {
                ASSERT_EQ(scan::extract_module_addresses(page, rule, isa), addresses)
                    << name_of(isa) << ", " << ::testing::PrintToString(page);
            }
        }
    }
}

TEST(ExtractModuleAddresses, FindsEveryModuleOfALargePage) {
    std::string page;
    Texts expected;
    for (int i = 0; i < 5'000; ++i) {
        const std::string address = "http://m.example/" + std::to_string(i) + ".swf";
        page += "<p>\xD6\xD0\xCE\xC4 text</p><embed swfsrc=\"" + address + "\" width=1>";
        expected.push_back(address);
    }
    for (const scan::Isa isa : runnable_isas()) {
        SCOPED_TRACE(name_of(isa));
        EXPECT_EQ(texts(scan::extract_module_addresses(page, kDoubleByte, isa)), expected);
        EXPECT_EQ(texts(scan::extract_module_addresses(page, kAnyByte, isa)), expected);
    }
}

TEST(OrdinalText, GeneralFormatWithThirteenDigits) {
    const std::vector<std::pair<double, std::string>> cases = {
        {1, "1"},
        {2, "2"},
        {10, "10"},
        {1234567890, "1234567890"},
        {9999999999999, "9999999999999"},
        {1e13, "1e+013"},
        {0.0001, "0.0001"},
        {0.00001, "1e-005"},
        {-42, "-42"},
        {-0.5, "-0.5"},
        {0, "0"},
        {-0.0, "0"},
        {1.5, "1.5"},
        {123456.25, "123456.25"},
        {1.0 / 3, "0.3333333333333"},
        {1.5e300, "1.5e+300"},
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(ordinal_text(value), text);
    }
}

}  // namespace
}  // namespace morvanel
