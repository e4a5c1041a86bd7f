// The address of an account's custom-window page on the social-space service.
#pragma once

#include <string>
#include <string_view>

namespace morvanel {

// Everything of the request address that comes before the account text.
inline constexpr std::string_view kRequestPrefix =
    "http://space.morvanel.example/cgi-bin/custom/get_custom_window.cgi?type=qzml&t=0.6372&uin=";

// `text` as one query value: every byte other than A-Z a-z 0-9 - . _ ~ becomes %XX
// (upper-case hex), so no account text can change the request's path or break its line.
//
//   percent_encode("12 3&x") -> "12%203%26x"
std::string percent_encode(std::string_view text);

// The request address for `account_text` (code page 936 bytes): the prefix, then the encoded
// account. A plain account number passes unchanged.
std::string request_address(std::string_view account_text);

}  // namespace morvanel
