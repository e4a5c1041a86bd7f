// Custom-window pages in each charset a page may be written in, with the addresses a reader of
// the page sees in them: the window's list and the terminal's --list show exactly these.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morvanel::testing {

struct CharsetPage {
    std::string name;
    // The Content-Type header the service sends the page with; none when empty.
    std::string content_type;
    // The page's bytes, in its charset.
    std::string page;
    // The module addresses as the page means them, in UTF-8, in page order.
    std::vector<std::string> addresses;
    // The path and query of the request for the first module: its characters percent-encoded
    // in UTF-8, as browsers write a path.
    std::string first_request;
    // The file name a save of the first module proposes.
    std::string first_file_name;
};

// One page of each kind, its module addresses under `origin` (scheme, host and port):
// - UTF-8 named by the Content-Type only, by a meta only (both forms), and by its byte order
//   mark only, and a UTF-8 page whose Chinese text, read in pairs, would hide a module marker;
// - code page 936 named nowhere, as GBK, as GB2312 and as GB18030 (one character of four
//   bytes);
// - Big5, EUC-KR, Shift_JIS (an address ending in a half-width katakana of one byte) and
//   ISO-8859-1 (read as windows-1252, an address ending in é);
// - a Content-Type and a meta that disagree, both ways round: the Content-Type wins.
std::vector<CharsetPage> charset_pages(std::string_view origin);

}  // namespace morvanel::testing
