/*
 * Checks a typed service origin and rebuilds it in canonical form. The result has a lower-case
 * http or https scheme, an ASCII host and an optional decimal port, with no user info, query,
 * fragment or path other than "/". The text is split into scheme, "//", authority and tail, and
 * ascii_host then checks the host. Each failure returns through refused with a message for the
 * user.
 */
#include "lookup/service_origin.h"

#include <arpa/inet.h>
#include <idn2.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include "net/http_client.h"

namespace morvanel {
namespace {

constexpr unsigned kLargestPort = 65535;

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

OriginCheck refused(std::string problem) {
    return {{}, std::move(problem)};
}

// A scheme as an address spells it: a letter, then letters, digits, "+", "-" or ".".
bool is_scheme(std::string_view text) {
    return !text.empty() && is_ascii_letter(text.front()) &&
           std::all_of(text.begin(), text.end(), [](char c) {
               return is_ascii_letter(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
           });
}

struct FreeDeleter {
    void operator()(char* text) const { std::free(text); }
};

// The host in the form a request names it, or a problem.
OriginCheck ascii_host(std::string_view host) {
    // The caller refuses an empty host, and a bracketed host was cut right after its first ']', so
    // size() - 2 drops both brackets; "[]" leaves "" for inet_pton to reject.
    if (host.front() == '[') {
        const std::string address(host.substr(1, host.size() - 2));
        in6_addr parsed{};
        if (inet_pton(AF_INET6, address.c_str(), &parsed) != 1) {
            return refused("it is not an address");
        }
        return {lowered(host), {}};
    }
    std::string ascii;
    if (std::all_of(host.begin(), host.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        ascii = lowered(host);
    } else {
        // Internationalised names as browsers read them (UTS #46, nontransitional).
        char* converted = nullptr;
        // idn2 needs a zero-terminated copy, and owned frees what it allocates on every return
        // below.
        const int code = idn2_to_ascii_8z(std::string(host).c_str(), &converted,
                                          IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
        const std::unique_ptr<char, FreeDeleter> owned(converted);
        if (code == IDN2_TOO_BIG_DOMAIN) return refused("the host is too long");
        if (code != IDN2_OK) return refused("the host is not a valid name");
        ascii = lowered(owned.get());
    }
    // Both branches meet this character check, so an ASCII host that skipped conversion, such as
    // "a%b", is refused here.
    if (!std::all_of(ascii.begin(), ascii.end(), [](char c) {
            return is_ascii_letter(c) || is_digit(c) || c == '-' || c == '.' || c == '_';
        })) {
        return refused("the host is not a valid name");
    }
    return {ascii, {}};
}

}  // namespace

OriginCheck check_service_origin(std::string_view text) {
    constexpr std::string_view kNotAnAddress = "it is not an address";
    // Control bytes, the blank and DEL are refused anywhere in the text, so no part split below
    // can hold one.
    if (text.empty() || std::any_of(text.begin(), text.end(), [](char c) {
            return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
        })) {
        return refused(std::string(kNotAnAddress));
    }
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || !is_scheme(text.substr(0, colon))) {
        return refused(std::string(kNotAnAddress));
    }
    const std::string scheme = lowered(text.substr(0, colon));
    if (scheme != "http" && scheme != "https") return refused("the scheme must be http or https");
    std::string_view rest = text.substr(colon + 1);
    if (!rest.starts_with("//")) return refused(std::string(kNotAnAddress));
    rest.remove_prefix(2);

    // The authority runs to the first '/', '?' or '#'; for "//h:80/" it is "h:80" and the tail is
    // "/".
    const std::size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
    const std::string_view authority = rest.substr(0, authority_end);
    const std::string_view tail = rest.substr(authority_end);

    std::string_view host = authority;
    std::optional<std::string_view> port;
    // A bracketed IPv6 host holds colons, so the port is only what follows ']' and must start with
    // ':'.
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return refused(std::string(kNotAnAddress));
        host = authority.substr(0, close + 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return refused(std::string(kNotAnAddress));
            port = after.substr(1);
        }
    } else if (const std::size_t separator = authority.rfind(':');
               separator != std::string_view::npos &&
               authority.find('@') == std::string_view::npos) {
        // The last colon splits the port off only when there is no '@'; with one, the whole
        // authority stays the host and the '@' check below refuses the text.
        host = authority.substr(0, separator);
        port = authority.substr(separator + 1);
    }
    if (host.empty()) return refused("it names no host");
    if (text.find('@') != std::string_view::npos) {
        return refused("a user name or password is not accepted");
    }
    const std::size_t query = tail.find('?');
    const std::size_t fragment = tail.find('#');
    // Whichever of '?' and '#' comes first decides the message: "/#a?b" is a fragment and "/?a#b"
    // is a query.
    if (query != std::string_view::npos &&
        (fragment == std::string_view::npos || query < fragment)) {
        return refused("a query is not accepted");
    }
    if (fragment != std::string_view::npos) return refused("a fragment is not accepted");
    if (!tail.empty() && tail != "/") return refused("a path other than \"/\" is not accepted");

    unsigned port_number = 0;
    if (port) {
        // The five-digit limit keeps the sum at most 99999 before the range check: "8080" passes,
        // while "0", "65536" and an empty port after ':' are refused.
        const bool digits = !port->empty() && port->size() <= 5 &&
                            std::all_of(port->begin(), port->end(), is_digit);
        for (const char c : digits ? *port : std::string_view()) {
            port_number = port_number * 10 + static_cast<unsigned>(c - '0');
        }
        if (!digits || port_number == 0 || port_number > kLargestPort) {
            return refused("the port must be a number from 1 to 65535");
        }
    }
    OriginCheck checked = ascii_host(host);
    if (!checked) return checked;
    // The limit applies to the converted ASCII form, so an internationalised name can pass as
    // typed and still exceed it.
    if (checked.origin.size() > kMaxHostLength) {
        return refused("the host is longer than the " + std::to_string(kMaxHostLength) +
                       " bytes a request may name");
    }
    checked.origin = scheme + "://" + checked.origin;
    if (port) checked.origin += ":" + std::to_string(port_number);
    return checked;
}

}  // namespace morvanel
