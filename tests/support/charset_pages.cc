/*
 * Builds fixture pages that embed Flash modules under a given origin, one per charset case. Each
 * case carries the Content-Type, the expected UTF-8 addresses, the first module's request path and
 * its proposed file name. Small helpers wrap each module reference in an embed tag and each body
 * in a fixed HTML shell. charset_pages builds the shared bodies once and reuses them across cases
 * that differ only in where, if anywhere, the charset is named. Each call builds all strings
 * afresh; nothing is kept between calls.
 */
#include "tests/support/charset_pages.h"

namespace morvanel::testing {
namespace {

// The characters of the pages, spelled as bytes so that no codec of the program's writes them.
constexpr std::string_view kStarrySkyUtf8 = "\xE6\x98\x9F\xE7\xA9\xBA";  // 星空
constexpr std::string_view kStarrySkyGbk = "\xD0\xC7\xBF\xD5";
constexpr std::string_view kStarrySkyBig5 = "\xAC\x50\xAA\xC5";
constexpr std::string_view kStarlightEucKr = "\xBA\xB0\xBA\xFB";  // 별빛
// 星空ｿﾗﾉ: the last three are half-width katakana, one byte each.
constexpr std::string_view kSkyKatakanaShiftJis = "\x90\xAF\x8B\xF3\xBF\xD7\xC9";
constexpr std::string_view kCafeLatin1 = "caf\xE9";      // café
constexpr std::string_view kSummerLatin1 = "\xE9t\xE9";  // été
// U+20000, outside code page 936: four bytes in GB18030.
constexpr std::string_view kFourByteGb18030 = "\x95\x32\x82\x36";

// The bytes of kStarrySkyUtf8 percent-encoded one %XX per byte, between /swf/ and .swf. Every case
// whose first expected address is /swf/星空.swf expects this request, whatever charset its page
// uses.
constexpr std::string_view kStarrySkyRequest = "/swf/%E6%98%9F%E7%A9%BA.swf";

// Writes one module line. swfsrc=" opens the address and the " width= after it closes it; these
// are the two markers literal_extract cuts on. Origin and path are joined raw, so the path's bytes
// stay in the page's own charset.
std::string embed(std::string_view origin, std::string_view path) {
    return "<embed swfsrc=\"" + std::string(origin) + std::string(path) +
           "\" width=\"270\" height=\"184\">\n";
}

// head goes inside the head element before the title, so a meta naming the charset comes early.
// The shell's own text is ASCII, so it reads the same in every charset used here.
std::string page(std::string_view head, const std::string& body) {
    return "<!DOCTYPE html>\n<html><head>" + std::string(head) + "<title>Window</title></head>\n" +
           "<body>\n" + body + "</body></html>\n";
}

// The expected address: origin and path joined with nothing between, as embed writes them, except
// that the caller gives the path in UTF-8 rather than in the page's charset.
std::string with(std::string_view origin, std::string_view path) {
    return std::string(origin) + std::string(path);
}

}  // namespace

std::vector<CharsetPage> charset_pages(std::string_view origin) {
    // Raw UTF-8 bytes, reused by the hidden-marker body so that page's first address matches the
    // other UTF-8 cases.
    const std::string sky = "/swf/" + std::string(kStarrySkyUtf8) + ".swf";
    const std::string utf8_body = embed(origin, sky) + embed(origin, "/swf/pinwheel.swf");
    // The same two modules, with the sky name in code page 936 bytes. This body is shared by the
    // unnamed, GBK, GB2312, GB18030 and header-beats-meta cases, and all of them expect the same
    // UTF-8 addresses as the UTF-8 cases.
    const std::string gbk_body = embed(origin, "/swf/" + std::string(kStarrySkyGbk) + ".swf") +
                                 embed(origin, "/swf/pinwheel.swf");
    const std::vector<std::string> sky_and_pinwheel = {with(origin, "/swf/星空.swf"),
                                                       with(origin, "/swf/pinwheel.swf")};
    const std::string sky_request(kStarrySkyRequest);

    // Read in pairs, 星空的 (nine bytes) ends in a pair whose second byte is the marker's s.
    const std::string hidden_marker_body =
        "<p>" + std::string(kStarrySkyUtf8) + "\xE7\x9A\x84" + "swfsrc=\"" + with(origin, sky) +
        "\" width=\"270\"></p>\n" + embed(origin, "/swf/pinwheel.swf");

    // Each entry fills CharsetPage in field order: name, content_type, page, addresses,
    // first_request, first_file_name. An empty content_type means no header is sent, as in the
    // http-equiv and ISO-8859-1 cases. In the Shift_JIS and été addresses the .swf is left off, so
    // the address ends on the byte being tested and the proposed file name has no extension. The
    // last two entries give the header and the meta conflicting charsets, and each expects the
    // header's reading.
    return {
        {"UTF-8 named by the Content-Type only", "text/html; charset=utf-8", page("", utf8_body),
         sky_and_pinwheel, sky_request, "星空.swf"},
        {"UTF-8 named by a meta only", "text/html", page("<meta charset=\"utf-8\">", utf8_body),
         sky_and_pinwheel, sky_request, "星空.swf"},
        {"UTF-8 named by a meta's http-equiv, without a Content-Type", "",
         page("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">", utf8_body),
         sky_and_pinwheel, sky_request, "星空.swf"},
        {"UTF-8 with a byte order mark, named nowhere", "text/html",
         "\xEF\xBB\xBF" + page("", utf8_body), sky_and_pinwheel, sky_request, "星空.swf"},
        {"UTF-8 whose text, read in pairs, would hide a marker", "text/html; charset=UTF-8",
         page("", hidden_marker_body), sky_and_pinwheel, sky_request, "星空.swf"},

        {"code page 936 named nowhere", "text/html", page("", gbk_body), sky_and_pinwheel,
         sky_request, "星空.swf"},
        {"GBK in the Content-Type", "text/html; charset=GBK", page("", gbk_body), sky_and_pinwheel,
         sky_request, "星空.swf"},
        {"GB2312 in a meta", "text/html", page("<meta charset=gb2312>", gbk_body), sky_and_pinwheel,
         sky_request, "星空.swf"},
        {"GB18030 in the Content-Type, with a character of four bytes",
         "text/html; charset=gb18030",
         page("", gbk_body + embed(origin, "/swf/" + std::string(kFourByteGb18030) + ".swf")),
         {with(origin, "/swf/星空.swf"), with(origin, "/swf/pinwheel.swf"),
          with(origin, "/swf/\U00020000.swf")},
         sky_request,
         "星空.swf"},

        {"Big5 in the Content-Type",
         "text/html; charset=big5",
         page("", embed(origin, "/swf/" + std::string(kStarrySkyBig5) + ".swf")),
         {with(origin, "/swf/星空.swf")},
         sky_request,
         "星空.swf"},
        {"EUC-KR in a meta",
         "text/html",
         page("<meta charset=\"EUC-KR\">",
              embed(origin, "/swf/" + std::string(kStarlightEucKr) + ".swf")),
         {with(origin, "/swf/별빛.swf")},
         "/swf/%EB%B3%84%EB%B9%9B.swf",
         "별빛.swf"},
        // Read in pairs, the last katakana would take the quote of the width marker.
        {"Shift_JIS in the Content-Type, an address ending in a katakana of one byte",
         "text/html; charset=Shift_JIS",
         page("", embed(origin, "/swf/" + std::string(kSkyKatakanaShiftJis)) +
                      embed(origin, "/swf/pinwheel.swf")),
         {with(origin, "/swf/星空ｿﾗﾉ"), with(origin, "/swf/pinwheel.swf")},
         "/swf/%E6%98%9F%E7%A9%BA%EF%BD%BF%EF%BE%97%EF%BE%89",
         "星空ｿﾗﾉ"},
        {"ISO-8859-1 in a meta, read as windows-1252, an address ending in é",
         "",
         page("<meta http-equiv=content-type content=\"text/html;charset=iso-8859-1\">",
              embed(origin, "/swf/" + std::string(kCafeLatin1) + ".swf") +
                  embed(origin, "/swf/" + std::string(kSummerLatin1))),
         {with(origin, "/swf/café.swf"), with(origin, "/swf/été")},
         "/swf/caf%C3%A9.swf",
         "café.swf"},

        {"the Content-Type says UTF-8, the meta GBK: UTF-8", "text/html; charset=utf-8",
         page("<meta charset=\"gbk\">", utf8_body), sky_and_pinwheel, sky_request, "星空.swf"},
        {"the Content-Type says GBK, the meta UTF-8: GBK", "text/html; charset=gbk",
         page("<meta charset=\"utf-8\">", gbk_body), sky_and_pinwheel, sky_request, "星空.swf"},
    };
}

}  // namespace morvanel::testing
