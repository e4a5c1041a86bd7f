// Finding the Flash modules a custom-window page embeds.
//
// Texts here are the page's own bytes, in the page's charset: code page 936 unless the page says
// otherwise (lookup/page_charset.h tells). Where a marker may begin depends on how the charset
// groups bytes into characters, the CharacterRule below; the default is code page 936's. Nothing
// is converted, trimmed or unescaped. All three functions are pure and total.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace morvanel {

// The text that stands right before a module address in the page: swfsrc="
inline constexpr std::string_view kModuleMarker = "swfsrc=\"";
// The text that stands right after it: " width=
inline constexpr std::string_view kWidthMarker = "\" width=";

// How a charset groups bytes into characters, as far as finding a marker needs to know: a marker
// is found only where a character begins.
enum class CharacterRule {
    // Code page 936 and the double-byte charsets like it (GBK, GB2312, GB18030, Big5, EUC-KR): a
    // byte of 0x80 or above starts a two-byte character, whatever byte follows it; every other
    // byte is a character of its own. The second byte may be ASCII (0x40 to 0x7E, the letter s
    // among them), so a marker is not found where its first byte is a character's second byte.
    double_byte,
    // UTF-8 and the single-byte charsets (ISO-8859-x, windows-125x, ...): every byte below 0x80 is
    // a character of its own and no longer character holds one, so a marker of ASCII bytes, like
    // the two above, may begin at any byte. The scan steps one byte at a time.
    any_byte,
};

// Cuts `text` at every occurrence of `marker` that begins on a character boundary under `rule`,
// scanning from the front; occurrences never overlap. The pieces are views into `text`, valid as
// long as the text they view. The empty text gives no pieces. A leading marker gives an empty
// first piece and two markers in a row an empty piece between them, but a trailing marker adds no
// empty last piece. The marker is never empty in this program; an empty one cuts nothing, so it
// gives the whole text as one piece (and still no piece for the empty text).
//
//   split_at_marker("a|b||c|", "|")                          -> {"a", "b", "", "c"}
//   split_at_marker("\xB0s|", "s|")                          -> {"\xB0s|"}  (s is a 2nd byte)
//   split_at_marker("\xB0s|", "s|", CharacterRule::any_byte) -> {"\xB0"}
//   split_at_marker("a|b", "")                               -> {"a|b"}
std::vector<std::string_view> split_at_marker(std::string_view text, std::string_view marker,
                                              CharacterRule rule = CharacterRule::double_byte);

// The module addresses of a page, in page order, duplicates and empty addresses included.
// The page is split at the module marker; every piece (the text before the first marker
// included) whose split at the width marker gives exactly two pieces yields the first of them.
// The addresses are views into the page, valid as long as the page text they view: a page of
// ordinary markup holds a module every few hundred bytes, and a copy of each address would cost
// about as much as the whole scan.
//
//   extract_module_addresses("<x swfsrc=\"a.swf\" width=1>") -> {"a.swf"}
std::vector<std::string_view> extract_module_addresses(
    std::string_view page_text, CharacterRule rule = CharacterRule::double_byte);

// The results view the text, so a temporary string would leave them dangling: such calls do not
// compile. Keep the text in a variable first.
template <typename Text>
concept TemporaryString = std::same_as<std::remove_const_t<Text>, std::string>;
template <TemporaryString Text>
std::vector<std::string_view> split_at_marker(Text&& text, std::string_view marker,
                                              CharacterRule rule = {}) = delete;
template <TemporaryString Text>
std::vector<std::string_view> extract_module_addresses(Text&& page_text,
                                                       CharacterRule rule = {}) = delete;

// The text of a result row's ordinal. It takes a double because the lookup computes the ordinal
// as one (the row count plus 1.0), and its rule holds for any double: the general format with 13
// significant digits, positional while the decimal exponent lies in [-4, 12], else d.ddde+NNN with
// a three-digit exponent. Zero is "0". Every whole number below 1e13, and so every row count, comes
// out as its plain decimal digits.
//
//   ordinal_text(1) -> "1"   ordinal_text(10) -> "10"   ordinal_text(1234567890) -> "1234567890"
//   ordinal_text(1e13) -> "1e+013"   ordinal_text(0.00001) -> "1e-005"
std::string ordinal_text(double value);

}  // namespace morvanel
