// Code page 936 at the window's edge, for the texts the program writes itself: the account, which
// the request carries in code page 936 whatever the page's charset, and the list's hint rows.
// (A page's addresses are read in the page's own charset: ui/page_text.h.) Both ways go through
// the system's ICU-backed codec, so every byte sequence means what it means on the platform the
// texts come from.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace morvanel {

// `text` in code page 936. A character the code page lacks becomes "?".
//
//   to_cp936(u"查询") -> "\xb2\xe9\xd1\xaf"
std::string to_cp936(const QString& text);

// `text` in code page 936 when every character of it is in the code page and reads back as
// itself; nothing when one is not (an emoji, a right-to-left override, an unpaired surrogate).
//
//   exact_cp936(u"账号1") -> "\xd5\xcb\xba\xc5" "1"
//   exact_cp936(u"1😀")   -> nothing
std::optional<std::string> exact_cp936(const QString& text);

// `bytes` read as code page 936. A lead byte with no trail byte at the end is dropped.
//
//   from_cp936("\xb2\xe9\xd1\xaf") -> u"查询"
QString from_cp936(std::string_view bytes);

}  // namespace morvanel
