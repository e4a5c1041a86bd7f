// The page's texts at the window's edge: the core keeps a page's module addresses as the page's
// own bytes, in the charset the lookup read the page in (LookupReport::charset); the window reads
// them through Qt's codecs (Qt's own for UTF-8, ICU for the others), so that a page's bytes mean
// what they mean to a browser that reads the same page.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace morvanel {

// `bytes` read in the charset `charset` names, a name page_charset() gives ("GBK", "UTF-8",
// "Big5", "windows-1252", ...); a name Qt does not know reads as code page 936, the pages'
// default.
//
// What the charset cannot read shows as Qt's decoders give it: a byte or a sequence that is no
// character of the charset becomes U+FFFD, the replacement character (ICU's tables map a few
// unassigned pairs, of Big5 for one, to private-use characters instead). An incomplete character
// at the very end becomes U+FFFD in UTF-8, while ICU's decoders drop it. A UTF-8 byte order mark
// at the start is not shown.
//
//   decodePageText("\xE6\x98\x9F\xE7\xA9\xBA.swf", "UTF-8") -> u"星空.swf"
//   decodePageText("\xD0\xC7\xBF\xD5.swf", "GBK")           -> u"星空.swf"
//   decodePageText("a\xFF" "b", "UTF-8")                    -> u"a\uFFFDb"
//   decodePageText("a\xE6\x98", "UTF-8")                    -> u"a\uFFFD\uFFFD"
QString decodePageText(std::string_view bytes, const std::string& charset);

}  // namespace morvanel
