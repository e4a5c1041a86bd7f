#include "lookup/page_charset.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lookup/module_extraction.h"

namespace morvanel {
namespace {

constexpr CharacterRule kDoubleByte = CharacterRule::double_byte;
constexpr CharacterRule kAnyByte = CharacterRule::any_byte;

struct LabelCase {
    std::string label;
    std::optional<PageCharset> charset;
};

TEST(PageCharset, NamesEachLabelByOneDecoderName) {
    const std::vector<LabelCase> cases = {
        {"utf-8", PageCharset{"UTF-8", kAnyByte}},
        {"UTF8", PageCharset{"UTF-8", kAnyByte}},
        {"unicode-1-1-utf-8", PageCharset{"UTF-8", kAnyByte}},
        {" \tGB2312\r\n", PageCharset{"GBK", kDoubleByte}},
        {"gbk", PageCharset{"GBK", kDoubleByte}},
        {"x-gbk", PageCharset{"GBK", kDoubleByte}},
        {"chinese", PageCharset{"GBK", kDoubleByte}},
        {"GB18030", PageCharset{"GB18030", kDoubleByte}},
        {"big5", PageCharset{"Big5", kDoubleByte}},
        {"Big5-HKSCS", PageCharset{"Big5", kDoubleByte}},
        {"euc-kr", PageCharset{"windows-949", kDoubleByte}},
        {"ks_c_5601-1987", PageCharset{"windows-949", kDoubleByte}},
        {"Shift_JIS", PageCharset{"Shift_JIS", kAnyByte}},
        {"sjis", PageCharset{"Shift_JIS", kAnyByte}},
        {"EUC-JP", PageCharset{"EUC-JP", kAnyByte}},
        {"iso-2022-jp", PageCharset{"ISO-2022-JP", kAnyByte}},
        {"latin1", PageCharset{"windows-1252", kAnyByte}},
        {"ISO-8859-1", PageCharset{"windows-1252", kAnyByte}},
        {"us-ascii", PageCharset{"windows-1252", kAnyByte}},
        {"x-user-defined", PageCharset{"windows-1252", kAnyByte}},
        {"iso-8859-2", PageCharset{"ISO-8859-2", kAnyByte}},
        {"iso-8859-9", PageCharset{"windows-1254", kAnyByte}},
        {"tis-620", PageCharset{"windows-874", kAnyByte}},
        {"cp1251", PageCharset{"windows-1251", kAnyByte}},
        {"koi8-r", PageCharset{"KOI8-R", kAnyByte}},
        {"mac", PageCharset{"macintosh", kAnyByte}},
        {"logical", PageCharset{"ISO-8859-8-I", kAnyByte}},
        {"utf-16", std::nullopt},
        {"UTF-16LE", std::nullopt},
        {"unicodefffe", std::nullopt},
        {"iso-2022-kr", std::nullopt},
        {"hz-gb-2312", std::nullopt},
        {"iso-8859-16", std::nullopt},
        {"", std::nullopt},
        {"klingon", std::nullopt},
        {"utf-8x", std::nullopt},
        {"gb 2312", std::nullopt},
        {"\"utf-8\"", std::nullopt},
        {"utf\xE2\x80\x94"
         "8",
         std::nullopt},
    };
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.label));
        const std::optional<PageCharset> charset = charset_of_label(c.label);
        EXPECT_EQ(charset, c.charset);
        // A charset's name is a label of its own: the window may hand it back.
        if (charset) {
            EXPECT_EQ(charset_of_label(charset->name), charset);
        }
    }
}

TEST(PageCharset, ReadsTheCharsetParameterOfAContentType) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"text/html; charset=UTF-8", "UTF-8"},
        {"text/html;charset=gbk", "gbk"},
        {"text/html; Charset=\"big5\"; q=1", "big5"},
        {"text/html; CHARSET = utf-8", ""},  // a blank before '=' belongs to the name
        {"text/html; charset=utf-8 ", "utf-8"},
        {"text/html; charset=\"u\\tf-8\"", "utf-8"},
        {"text/html; charset=\"utf-8", "utf-8"},
        {"text/html; format=flowed; charset=koi8-r", "koi8-r"},
        {"text/html; charset=; charset=big5", "big5"},
        {"text/html; charset=big5; charset=utf-8", "big5"},
        {"text/html; xcharset=utf-8", ""},
        {"text/html; charset", ""},
        {"text/html", ""},
        {"", ""},
    };
    for (const auto& [content_type, charset] : cases) {
        SCOPED_TRACE(content_type);
        EXPECT_EQ(content_type_charset(content_type), charset);
    }
}

struct MetaCase {
    const char* name;
    std::string page;
    std::optional<std::string> charset;
};

TEST(PageCharset, FindsTheMetaElementAsBrowsersPrescanForIt) {
    const std::string before_limit(1000, ' ');
    const std::vector<MetaCase> cases = {
        {"charset attribute", "<meta charset=utf-8>", "UTF-8"},
        {"quoted, upper case", "<META CHARSET=\"Big5\">", "Big5"},
        {"single quotes, after other tags", "<html><head><meta charset='gb2312'>", "GBK"},
        {"slash after the name", "<meta/charset=utf-8>", "UTF-8"},
        {"blanks around =", "<meta charset = \"koi8-r\" >", "KOI8-R"},
        {"http-equiv and content",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=big5\">", "Big5"},
        {"content before http-equiv",
         "<meta content='text/html;charset=UTF-8' HTTP-EQUIV='content-type'>", "UTF-8"},
        {"quoted charset inside content",
         "<meta http-equiv=content-type content=\"text/html; charset='euc-kr'\">", "windows-949"},
        {"blanks inside content",
         "<meta http-equiv=content-type content=\"text/html; charset = utf-8 \">", "UTF-8"},
        {"content without http-equiv is no declaration",
         "<meta content=\"text/html; charset=utf-8\">", std::nullopt},
        {"http-equiv of another name", "<meta http-equiv=refresh content=\"0; charset=utf-8\">",
         std::nullopt},
        {"charset wins over content in one element",
         "<meta http-equiv=content-type content=\"text/html; charset=big5\" charset=utf-8>",
         "UTF-8"},
        {"the first of twice the same attribute counts", "<meta charset=big5 charset=utf-8>",
         "Big5"},
        {"an unknown label is passed over for a later meta",
         "<meta charset=klingon><meta charset=utf-8>", "UTF-8"},
        {"UTF-16 in a meta means UTF-8", "<meta charset=utf-16le>", "UTF-8"},
        {"x-user-defined is read as windows-1252", "<meta charset=x-user-defined>", "windows-1252"},
        {"in a comment", "<!-- <meta charset=utf-8> --><p>", std::nullopt},
        {"behind a comment that <!--> closes", "<!--><meta charset=utf-8>", "UTF-8"},
        {"in another tag's attribute", "<a title=\"<meta charset=utf-8>\">", std::nullopt},
        {"in an end tag's attribute", "</p x=\"<meta charset=utf-8>\">", std::nullopt},
        {"behind a processing instruction and a doctype",
         "<?xml version=\"1.0\"?><!DOCTYPE html><meta charset=utf-8>", "UTF-8"},
        {"not a meta element", "<metadata charset=utf-8>", std::nullopt},
        {"within the first 1024 bytes", before_limit + "<meta charset=utf-8>", "UTF-8"},
        {"past the first 1024 bytes", before_limit + before_limit + "<meta charset=utf-8>",
         std::nullopt},
        {"cut off by the limit", before_limit + "<meta charset=\"utf-8\"" + std::string(30, ' '),
         std::nullopt},
        {"no meta", "<html><body>\xD6\xD0\xCE\xC4</body></html>", std::nullopt},
        {"empty page", "", std::nullopt},
    };
    for (const MetaCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<PageCharset> charset = charset_of_meta(c.page);
        EXPECT_EQ(charset ? std::optional(charset->name) : std::nullopt, c.charset);
    }
}

struct PageCase {
    const char* name;
    std::string content_type;
    std::string page;
    std::string charset;
    // The page's module addresses read in its charset, and read as code page 936.
    std::vector<std::string_view> addresses;
    std::vector<std::string_view> as_code_page_936;
};

// Pages in each charset, from the service's Content-Type or their own meta, with a module marker
// or width marker right behind a character that the double-byte rule would misread.
TEST(PageCharset, ReadsEachPageInItsOwnCharset) {
    const std::vector<PageCase> cases = {
        {"code page 936 by default: a marker's s as a second byte is no marker",
         "text/html",
         "<p>\xD6swfsrc=\"a\" width=1 swfsrc=\"\xD0\xC7.swf\" width=1",
         "GBK",
         {"<p>\xD6swfsrc=\"a", "\xD0\xC7.swf"},
         {"<p>\xD6swfsrc=\"a", "\xD0\xC7.swf"}},
        {"GB2312 named by the meta reads as today",
         "",
         "<meta charset=gb2312>\xD6swfsrc=\"a\" width=1 swfsrc=\"b\" width=1",
         "GBK",
         {"<meta charset=gb2312>\xD6swfsrc=\"a", "b"},
         {"<meta charset=gb2312>\xD6swfsrc=\"a", "b"}},
        {"GB18030: a four-byte character before the marker",
         "text/html; charset=GB18030",
         "\x81\x30\x81\x30swfsrc=\"a\" width=1",
         "GB18030",
         {"a"},
         {"a"}},
        {"UTF-8 from the Content-Type: an address ending in a three-byte character",
         "text/html; charset=utf-8",
         "<embed swfsrc=\"http://x/\xE6\x98\x9F\" width=1>",
         "UTF-8",
         {"http://x/\xE6\x98\x9F"},
         {}},
        {"UTF-8 from the meta: a marker behind a three-byte character",
         "text/html",
         "<meta charset=\"utf-8\">\xE6\x98\x9Fswfsrc=\"\xE6\x98\x9F\xE7\xA9\xBA.swf\" width=1",
         "UTF-8",
         {"\xE6\x98\x9F\xE7\xA9\xBA.swf"},
         {"<meta charset=\"utf-8\">\xE6\x98\x9Fswfsrc=\"\xE6\x98\x9F\xE7\xA9\xBA.swf"}},
        {"UTF-8 by its byte order mark, whatever the header says",
         "text/html; charset=gbk",
         "\xEF\xBB\xBFswfsrc=\"\xE6\x98\x9F\" width=1",
         "UTF-8",
         {"\xE6\x98\x9F"},
         {}},
        {"Big5: a character whose second byte is the letter s",
         "text/html; charset=big5",
         "\xA4swfsrc=\"a\" width=1 swfsrc=\"b\" width=1",
         "Big5",
         {"\xA4swfsrc=\"a", "b"},
         {"\xA4swfsrc=\"a", "b"}},
        {"EUC-KR: a character whose second byte is the letter s",
         "text/html; charset=ks_c_5601-1987",
         "\x81swfsrc=\"a\" width=1 swfsrc=\"b\" width=1",
         "windows-949",
         {"\x81swfsrc=\"a", "b"},
         {"\x81swfsrc=\"a", "b"}},
        {"windows-1252: a single high byte before the marker",
         "text/html; charset=iso-8859-1",
         "caf\xE9swfsrc=\"a.swf\" width=1",
         "windows-1252",
         {"a.swf"},
         {"caf\xE9swfsrc=\"a.swf"}},
        {"KOI8-R: an address ending in a Cyrillic letter",
         "text/html; charset=koi8-r",
         "swfsrc=\"\xC1\" width=1",
         "KOI8-R",
         {"\xC1"},
         {}},
        {"EUC-JP: a three-byte character before the marker",
         "text/html; charset=euc-jp",
         "\x8F\xA1\xA1swfsrc=\"a\" width=1",
         "EUC-JP",
         {"a"},
         {"\x8F\xA1\xA1swfsrc=\"a"}},
        {"Shift_JIS: an address ending in a half-width katakana",
         "text/html; charset=shift_jis",
         "swfsrc=\"\xB1\" width=1",
         "Shift_JIS",
         {"\xB1"},
         {}},
        {"an unknown charset in the header gives way to the meta",
         "text/html; charset=klingon",
         "<meta charset=utf-8>swfsrc=\"\xC3\xA9\xC3\" width=1",
         "UTF-8",
         {"\xC3\xA9\xC3"},
         {}},
        {"UTF-16 in the header gives way to the default",
         "text/html; charset=utf-16",
         "swfsrc=\"\xD0\xC7\" width=1",
         "GBK",
         {"\xD0\xC7"},
         {"\xD0\xC7"}},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PageCharset charset = page_charset(c.content_type, c.page);
        EXPECT_EQ(charset.name, c.charset);
        EXPECT_EQ(extract_module_addresses(c.page, charset.rule), c.addresses);
        EXPECT_EQ(extract_module_addresses(c.page), c.as_code_page_936);
    }
    EXPECT_EQ(default_page_charset(), (PageCharset{"GBK", kDoubleByte}));
}

}  // namespace
}  // namespace morvanel
