// Which charset a page is written in, and so how its bytes are read: by the module scan (the
// character rule) and by the window (the decoder's name).
//
// The labels and the order of the sources are those browsers follow: a UTF-8 byte order mark,
// then the charset of the response's Content-Type, then a prescan of the page's first 1024 bytes
// for <meta charset=...> or <meta http-equiv="Content-Type" content="...; charset=...">, then the
// default, code page 936. Each charset goes by one name that Qt's QStringDecoder knows through
// ICU; the labels that name the same charset (gb2312, x-gbk, latin1, ...) all give it.
//
// The rule a charset gets:
// - double_byte for code page 936 and the charsets that read like it: GBK (gb2312 and the other
//   labels of code page 936), GB18030 (its four-byte characters are two such pairs), Big5 and
//   EUC-KR (read as windows-949, whose second bytes include ASCII letters);
// - any_byte for UTF-8 and every single-byte charset (ISO-8859-x, windows-125x, KOI8, ...), where
//   no byte below 0x80 is part of a longer character;
// - any_byte for EUC-JP, for the same reason: its two- and three-byte characters are made of
//   bytes of 0x80 and above only, which the double-byte rule would pair wrongly;
// - any_byte for Shift_JIS, which fits neither rule exactly: its half-width katakana are single
//   bytes of 0xA1 to 0xDF, which the double-byte rule would take for lead bytes and so hide a
//   marker right behind one (the width marker after an address ending in katakana), while the
//   any-byte rule errs only where a character's second byte is the letter s and the bytes behind
//   it spell the rest of the module marker (wfsrc="). The width marker begins with a quote, which
//   is never a second byte, and is always found right.
// - any_byte for ISO-2022-JP, whose text is all ASCII bytes: a module marker spelled by four
//   double-byte characters would be found; the width marker, holding a blank, cannot be.
//
// Labels this program does not read are ignored, as browsers ignore unknown ones: UTF-16 (the
// page text ends at its first zero byte), the labels browsers decode to a replacement character
// (iso-2022-kr, iso-2022-cn, hz-gb-2312) and ISO-8859-16, which ICU does not carry. A meta that
// names UTF-16 means UTF-8, and x-user-defined is read as windows-1252, both as browsers do.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lookup/module_extraction.h"

namespace morvanel {

struct PageCharset {
    // The name to hand to QStringDecoder: "GBK", "UTF-8", "Big5", "windows-1252", ...
    std::string name;
    CharacterRule rule = CharacterRule::double_byte;

    bool operator==(const PageCharset&) const = default;
};

// Code page 936, which the page is read as when nothing names another: {"GBK", double_byte}.
PageCharset default_page_charset();

// The charset a label names, case aside and blanks around it ignored; nothing for a label this
// program does not know or does not read. A charset's own name is one of its labels.
//
//   charset_of_label("utf8")    -> {"UTF-8", any_byte}
//   charset_of_label(" GB2312") -> {"GBK", double_byte}
//   charset_of_label("latin1")  -> {"windows-1252", any_byte}
//   charset_of_label("utf-16")  -> nothing          charset_of_label("klingon") -> nothing
std::optional<PageCharset> charset_of_label(std::string_view label);

// The charset parameter of a Content-Type header's value, unquoted; empty when there is none.
// Parameter names are matched whatever their case; the first charset parameter counts.
//
//   content_type_charset("text/html; charset=UTF-8")       -> "UTF-8"
//   content_type_charset("text/html;Charset=\"big5\";a=b") -> "big5"
//   content_type_charset("text/html")                      -> ""
std::string content_type_charset(std::string_view content_type);

// The charset the page's <meta> elements name in its first 1024 bytes, as a browser's prescan
// finds it: the first meta with a charset attribute of a known label, or with http-equiv
// "Content-Type" and a content whose charset= names one, skipping comments and the attributes of
// other tags. Names and values are matched whatever their case; quotes are optional.
//
//   charset_of_meta("<meta charset=utf-8>")                      -> {"UTF-8", any_byte}
//   charset_of_meta("<META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=big5'>")
//                                                                -> {"Big5", double_byte}
//   charset_of_meta("<!-- <meta charset=utf-8> -->")              -> nothing
std::optional<PageCharset> charset_of_meta(std::string_view page);

// The charset to read a page in, from the value of its response's Content-Type header (empty
// when there was none) and the page's bytes: a UTF-8 byte order mark, else the Content-Type's
// charset, else the meta's, else code page 936. A source that names no charset this program
// reads is passed over.
//
//   page_charset("text/html; charset=utf-8", page)  -> {"UTF-8", any_byte}
//   page_charset("", "<meta charset=\"big5\">...")   -> {"Big5", double_byte}
//   page_charset("", "<html>...")                    -> {"GBK", double_byte}
PageCharset page_charset(std::string_view content_type, std::string_view page);

}  // namespace morvanel
