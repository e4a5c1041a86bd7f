#include "lookup/module_extraction.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/literal_scan.h"

namespace morvanel {
namespace {

using namespace std::string_view_literals;

using Texts = std::vector<std::string>;
using Pieces = std::vector<std::string_view>;

using testing::literal_extract;
using testing::literal_split;

struct SplitCase {
    const char* name;
    std::string text;
    std::string marker;
    Pieces pieces;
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
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split_at_marker(c.text, c.marker), c.pieces);
        // The same text behind ASCII padding must cut the same pieces, offset by the padding.
        if (c.text.empty()) continue;
        const std::string padded_text = "pad" + c.text;
        Texts padded(c.pieces.begin(), c.pieces.end());
        padded.front().insert(0, "pad");
        const Pieces pieces = split_at_marker(padded_text, c.marker);
        EXPECT_EQ(Texts(pieces.begin(), pieces.end()), padded);
    }
}

struct ExtractCase {
    const char* name;
    std::string page;
    Texts addresses;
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
        {"three width markers", "swfsrc=\"m\" width=\" width=\" width=", {}},
        {"empty address is listed", "swfsrc=\"\" width=1", {""}},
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
        {"blanks and line breaks kept", "swfsrc=\" a\r\nb \" width=1", {" a\r\nb "}},
    };
    for (const ExtractCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extract_module_addresses(c.page), c.addresses);
        EXPECT_EQ(literal_extract(c.page), c.addresses) << "the oracle disagrees with the case";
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
    };
    std::uniform_int_distribution<std::size_t> pick(0, fragments.size() - 1);
    std::uniform_int_distribution<int> length(0, 40);
    std::string page;
    for (int n = length(random); n > 0; --n) page += fragments[pick(random)];
    return page;
}

TEST(ExtractModuleAddresses, AgreesWithTheLiteralScanOnGeneratedPages) {
    std::mt19937 random(936);
    for (int i = 0; i < 20'000; ++i) {
        const std::string page = generated_page(random);
        SCOPED_TRACE(::testing::PrintToString(page));
        // Besides the two markers, markers that begin or end with a high byte: their candidates
        // fall inside runs of high bytes, or a cut leaves the scan in the middle of one.
        for (const std::string_view marker :
             {kModuleMarker, kWidthMarker, "\xB0\xB0"sv, "\xB0s"sv, "s\xB0"sv}) {
            ASSERT_EQ(split_at_marker(page, marker), literal_split(page, marker))
                << ::testing::PrintToString(marker);
        }
        ASSERT_EQ(extract_module_addresses(page), literal_extract(page));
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
