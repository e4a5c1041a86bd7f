/*
 * Builds a request address by appending the fixed path and the percent-encoded account text to the
 * origin; only RFC 3986 unreserved bytes stay literal.
 */
#include "lookup/request_address.h"

namespace morvanel {
namespace {

constexpr bool is_unreserved(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

}  // namespace

std::string percent_encode(std::string_view text) {
    static constexpr std::string_view kHexDigits = "0123456789ABCDEF";
    std::string encoded;
    // The input size is only a lower bound, because each encoded byte takes three characters.
    encoded.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_unreserved(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            // The high nibble comes first, then the low one: byte 0x26 ('&') gives "%26".
            encoded += kHexDigits[byte >> 4];
            encoded += kHexDigits[byte & 0x0F];
        }
    }
    return encoded;
}

std::string request_address(std::string_view service_origin, std::string_view account_text) {
    std::string address(service_origin);
    address += kRequestPath;
    address += percent_encode(account_text);
    return address;
}

}  // namespace morvanel
