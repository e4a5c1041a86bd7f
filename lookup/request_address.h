// The address of an account's custom-window page on the social-space service.
#pragma once

#include <string>
#include <string_view>

namespace morvanel {

// What follows the service's origin in every request address: the custom-window page's path and
// query, up to the account's value.
inline constexpr std::string_view kRequestPath =
    "/cgi-bin/custom/get_custom_window.cgi?type=qzml&t=0.6372&uin=";

// `text` as one query value: every byte other than A-Z a-z 0-9 - . _ ~ becomes %XX
// (upper-case hex), so no account text can change the request's path or break its line.
//
//   percent_encode("12 3&x") -> "12%203%26x"
std::string percent_encode(std::string_view text);

// The request address for `account_text` (code page 936 bytes) at `service_origin` (scheme, host
// and optional port, nothing behind them): the origin, the path, then the encoded account. A plain
// account number passes unchanged.
//
//   request_address("http://127.0.0.1:8080", "10001")
//     -> "http://127.0.0.1:8080/cgi-bin/custom/get_custom_window.cgi?type=qzml&t=0.6372&uin=10001"
std::string request_address(std::string_view service_origin, std::string_view account_text);

}  // namespace morvanel
