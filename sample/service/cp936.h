// Code page 936 for the sample pages, which are written here in UTF-8 and served the way the
// real service serves them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvanel::sample {

// `utf8` in code page 936, or nothing when the system cannot convert it (no such code page, or a
// character that code page 936 lacks).
//
//   utf8_to_cp936("星空") -> "\xD0\xC7\xBF\xD5"
std::optional<std::string> utf8_to_cp936(std::string_view utf8);

}  // namespace morvanel::sample
