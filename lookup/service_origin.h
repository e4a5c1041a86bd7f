// Which texts name the service the program queries: the rule for the origin given on the command
// line, in the environment, or built in (checked when the program is configured).
#pragma once

#include <string>
#include <string_view>

namespace morvanel {

struct OriginCheck {
    // "scheme://host[:port]", when the text is accepted.
    std::string origin;
    // Why the text is refused, in a few English words; empty when it is accepted.
    std::string problem;

    explicit operator bool() const { return problem.empty(); }
};

// `text` (UTF-8) as a service origin: "http" or "https", "://", a host, an optional port from 1
// to 65535, and nothing behind them but an optional "/". The origin has the scheme and the host
// in lower case, the host in its ASCII form (an IPv6 address in brackets) and the port as a plain
// number. Refused: another scheme, no host, a user name or password, a path, a query, a
// fragment, an empty port, port 0 or one above 65535, white space or control characters
// anywhere, and a host longer than a request may name (kMaxHostLength, in its ASCII form).
//
//   check_service_origin("HTTPS://A.Example:8443/") -> {"https://a.example:8443", ""}
//   check_service_origin("http://例子.测试")          -> {"http://xn--fsqu00a.xn--0zwm56d", ""}
//   check_service_origin("http://a.example:0")      -> {"", "the port must be a number from 1
//                                                          to 65535"}
OriginCheck check_service_origin(std::string_view text);

}  // namespace morvanel
