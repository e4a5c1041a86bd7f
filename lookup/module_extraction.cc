#include "lookup/module_extraction.h"

#include <array>
#include <charconv>

#include "lookup/marker_scan.h"

namespace morvanel {

std::vector<std::string_view> split_at_marker(std::string_view text, std::string_view marker,
                                              CharacterRule rule) {
    return scan::split_at_marker(text, marker, rule, scan::fastest_isa());
}

std::vector<std::string_view> extract_module_addresses(std::string_view page_text,
                                                       CharacterRule rule) {
    return scan::extract_module_addresses(page_text, rule, scan::fastest_isa());
}

std::string ordinal_text(double value) {
    if (value == 0) return "0";  // also -0.0, which would otherwise print a sign

    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::general, 13);
    if (error != std::errc{}) return {};
    std::string text(buffer.data(), end);

    // to_chars writes at least two exponent digits; the program's texts always carry three.
    const std::size_t e = text.find('e');
    if (e != std::string::npos) {
        const std::size_t digits = e + 2;  // behind the sign
        if (text.size() - digits < 3) text.insert(digits, 3 - (text.size() - digits), '0');
    }
    return text;
}

}  // namespace morvanel
