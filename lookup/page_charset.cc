#include "lookup/page_charset.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace morvanel {
namespace {

// Every charset label browsers know, by the charset it names. The names are ICU's, which Qt's
// QStringDecoder takes; those of the last group name charsets this program does not read.
constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
    {"UTF-8", "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8"},
    {"IBM866", "866 cp866 csibm866 ibm866"},
    {"ISO-8859-2",
     "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 latin2"},
    {"ISO-8859-3",
     "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 latin3"},
    {"ISO-8859-4",
     "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 latin4"},
    {"ISO-8859-5",
     "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 "
     "iso_8859-5:1988"},
    {"ISO-8859-6",
     "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 iso-8859-6-e "
     "iso-8859-6-i iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987"},
    {"ISO-8859-7",
     "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 iso88597 "
     "iso_8859-7 iso_8859-7:1987 sun_eu_greek"},
    {"ISO-8859-8",
     "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 iso88598 "
     "iso_8859-8 iso_8859-8:1988 visual"},
    {"ISO-8859-8-I", "csiso88598i iso-8859-8-i logical"},
    {"ISO-8859-10", "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6"},
    {"ISO-8859-13", "iso-8859-13 iso8859-13 iso885913"},
    {"ISO-8859-14", "iso-8859-14 iso8859-14 iso885914"},
    {"ISO-8859-15", "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9"},
    {"KOI8-R", "cskoi8r koi koi8 koi8-r koi8_r"},
    {"KOI8-U", "koi8-ru koi8-u"},
    {"macintosh", "csmacintosh mac macintosh x-mac-roman"},
    {"windows-874", "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874"},
    {"windows-1250", "cp1250 windows-1250 x-cp1250"},
    {"windows-1251", "cp1251 windows-1251 x-cp1251"},
    {"windows-1252",
     "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 "
     "iso88591 iso_8859-1 iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252"},
    {"windows-1253", "cp1253 windows-1253 x-cp1253"},
    {"windows-1254",
     "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 l5 "
     "latin5 windows-1254 x-cp1254"},
    {"windows-1255", "cp1255 windows-1255 x-cp1255"},
    {"windows-1256", "cp1256 windows-1256 x-cp1256"},
    {"windows-1257", "cp1257 windows-1257 x-cp1257"},
    {"windows-1258", "cp1258 windows-1258 x-cp1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic x-mac-ukrainian"},
    {"GBK", "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk"},
    {"GB18030", "gb18030"},
    {"Big5", "big5 big5-hkscs cn-big5 csbig5 x-x-big5"},
    {"EUC-JP", "cseucpkdfmtjapanese euc-jp x-euc-jp"},
    {"ISO-2022-JP", "csiso2022jp iso-2022-jp"},
    {"Shift_JIS", "csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis"},
    {"windows-949",
     "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 "
     "ksc_5601 windows-949"},
    {"x-user-defined", "x-user-defined"},
    // Not read: decoded to a single replacement character by browsers, missing from ICU, or
    // holding zero bytes that end the page text.
    {"replacement", "csiso2022kr hz-gb-2312 iso-2022-cn iso-2022-cn-ext iso-2022-kr replacement"},
    {"ISO-8859-16", "iso-8859-16"},
    {"UTF-16BE", "unicodefffe utf-16be"},
    {"UTF-16LE", "csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le"},
};

constexpr std::string_view kDefaultName = "GBK";
constexpr std::size_t kPrescanBytes = 1024;

// The blanks of HTML and of browsers' charset labels.
constexpr bool is_space(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

constexpr char to_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string lower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) c = to_lower(c);
    return lowered;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// Whether `text` holds `word` (lower case) at `at`, whatever the case of its letters.
bool holds_at(std::string_view text, std::size_t at, std::string_view word) {
    return at <= text.size() && text.size() - at >= word.size() &&
           lower(text.substr(at, word.size())) == word;
}

// The name of the charset `label` names among all that browsers know, read or not.
std::optional<std::string_view> charset_name_of(std::string_view label) {
    const std::string wanted = lower(trimmed(label));
    if (wanted.empty()) return std::nullopt;
    for (const auto& [name, labels] : kLabels) {
        for (std::size_t at = 0; at < labels.size();) {
            std::size_t end = labels.find(' ', at);
            if (end == std::string_view::npos) end = labels.size();
            if (labels.substr(at, end - at) == wanted) return name;
            at = end + 1;
        }
    }
    return std::nullopt;
}

// The charset a name of the table stands for, if this program reads it.
std::optional<PageCharset> readable(std::string_view name) {
    if (name == "replacement" || name == "ISO-8859-16" || name.starts_with("UTF-16")) {
        return std::nullopt;
    }
    if (name == "x-user-defined") name = "windows-1252";
    const bool double_byte =
        name == "GBK" || name == "GB18030" || name == "Big5" || name == "windows-949";
    return PageCharset{std::string(name),
                       double_byte ? CharacterRule::double_byte : CharacterRule::any_byte};
}

// The charset a meta's content attribute names after "charset=", as browsers read it: the first
// "charset" followed by optional blanks and "=", then a quoted value or one up to a blank or ;.
std::optional<std::string_view> charset_in_content(std::string_view content) {
    const std::string lowered = lower(content);
    std::size_t at = 0;
    while (true) {
        const std::size_t found = lowered.find("charset", at);
        if (found == std::string::npos) return std::nullopt;
        at = found + 7;
        while (at < content.size() && is_space(content[at])) ++at;
        if (at < content.size() && content[at] == '=') break;
    }
    ++at;
    while (at < content.size() && is_space(content[at])) ++at;
    if (at == content.size()) return std::nullopt;
    if (content[at] == '"' || content[at] == '\'') {
        const std::size_t end = content.find(content[at], at + 1);
        if (end == std::string_view::npos) return std::nullopt;
        return content.substr(at + 1, end - at - 1);
    }
    std::size_t end = at;
    while (end < content.size() && !is_space(content[end]) && content[end] != ';') ++end;
    return content.substr(at, end - at);
}

struct Attribute {
    std::string name;
    std::string value;
};

// Reads the attribute at `at` of a tag as browsers' prescan does, names and values in lower
// case; nothing at the tag's '>' or the end of the bytes. Leaves `at` behind what it read.
std::optional<Attribute> next_attribute(std::string_view bytes, std::size_t& at) {
    while (at < bytes.size() && (is_space(bytes[at]) || bytes[at] == '/')) ++at;
    if (at == bytes.size() || bytes[at] == '>') return std::nullopt;
    Attribute attribute;
    // The name ends at '=' (unless it would be empty), a blank, '/' or '>'.
    while (true) {
        if (at == bytes.size()) return std::nullopt;
        const char c = bytes[at];
        if (c == '=' && !attribute.name.empty()) break;
        if (c == '/' || c == '>') return attribute;
        if (is_space(c)) {
            while (at < bytes.size() && is_space(bytes[at])) ++at;
            if (at == bytes.size()) return std::nullopt;
            if (bytes[at] != '=') return attribute;  // a name without a value
            break;
        }
        attribute.name += to_lower(c);
        ++at;
    }
    ++at;  // the '='
    while (at < bytes.size() && is_space(bytes[at])) ++at;
    if (at == bytes.size()) return std::nullopt;
    if (bytes[at] == '"' || bytes[at] == '\'') {
        const char quote = bytes[at++];
        for (; at < bytes.size(); ++at) {
            if (bytes[at] == quote) {
                ++at;
                return attribute;
            }
            attribute.value += to_lower(bytes[at]);
        }
        return std::nullopt;
    }
    if (bytes[at] == '>') return attribute;
    for (; at < bytes.size(); ++at) {
        if (is_space(bytes[at]) || bytes[at] == '>') return attribute;
        attribute.value += to_lower(bytes[at]);
    }
    return std::nullopt;
}

// Reads the attributes of the meta element whose name ends at `at` and gives the charset it
// names, if it names one this program reads. Leaves `at` at the end of the element.
std::optional<PageCharset> charset_of_meta_element(std::string_view bytes, std::size_t& at) {
    std::vector<std::string> seen;
    bool got_pragma = false;
    std::optional<bool> need_pragma;
    std::optional<std::string_view> charset;  // a name of the table, or nothing
    bool charset_failed = false;
    while (const std::optional<Attribute> attribute = next_attribute(bytes, at)) {
        if (std::find(seen.begin(), seen.end(), attribute->name) != seen.end()) continue;
        seen.push_back(attribute->name);
        if (attribute->name == "http-equiv") {
            got_pragma = got_pragma || attribute->value == "content-type";
        } else if (attribute->name == "content") {
            if (charset || charset_failed) continue;
            const std::optional<std::string_view> label = charset_in_content(attribute->value);
            const std::optional<std::string_view> name =
                label ? charset_name_of(*label) : std::nullopt;
            if (name) {
                charset = name;
                need_pragma = true;
            }
        } else if (attribute->name == "charset") {
            charset = charset_name_of(attribute->value);
            charset_failed = !charset;
            need_pragma = false;
        }
    }
    // An element the prescan's bytes cut off before its end declares nothing.
    if (at >= bytes.size()) return std::nullopt;
    if (!need_pragma || (*need_pragma && !got_pragma) || !charset) return std::nullopt;
    if (charset->starts_with("UTF-16")) return readable("UTF-8");
    return readable(*charset);
}

}  // namespace

PageCharset default_page_charset() {
    return {std::string(kDefaultName), CharacterRule::double_byte};
}

std::optional<PageCharset> charset_of_label(std::string_view label) {
    const std::optional<std::string_view> name = charset_name_of(label);
    return name ? readable(*name) : std::nullopt;
}

std::string content_type_charset(std::string_view content_type) {
    const auto is_http_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    };
    std::size_t at = content_type.find(';');
    while (at < content_type.size()) {
        ++at;  // the ';'
        while (at < content_type.size() && is_http_space(content_type[at])) ++at;
        const std::size_t name_end =
            std::min(content_type.find_first_of(";=", at), content_type.size());
        const std::string name = lower(content_type.substr(at, name_end - at));
        at = name_end;
        if (at == content_type.size() || content_type[at] == ';') continue;
        ++at;  // the '='
        std::string value;
        if (at < content_type.size() && content_type[at] == '"') {
            for (++at; at < content_type.size() && content_type[at] != '"'; ++at) {
                if (content_type[at] == '\\' && at + 1 < content_type.size()) ++at;
                value += content_type[at];
            }
            at = std::min(content_type.find(';', at), content_type.size());
        } else {
            const std::size_t end = std::min(content_type.find(';', at), content_type.size());
            std::string_view raw = content_type.substr(at, end - at);
            while (!raw.empty() && is_http_space(raw.back())) raw.remove_suffix(1);
            value = raw;
            at = end;
        }
        if (name == "charset" && !value.empty()) return value;
    }
    return {};
}

std::optional<PageCharset> charset_of_meta(std::string_view page) {
    const std::string_view bytes = page.substr(0, kPrescanBytes);
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.substr(at).starts_with("<!--")) {
            // Up to the first "-->", whose dashes may be the opener's own: <!--> ends it.
            const std::size_t end = bytes.find("-->", at + 2);
            if (end == std::string_view::npos) break;
            at = end + 3;
        } else if (holds_at(bytes, at, "<meta") && at + 5 < bytes.size() &&
                   (is_space(bytes[at + 5]) || bytes[at + 5] == '/')) {
            at += 5;
            if (std::optional<PageCharset> charset = charset_of_meta_element(bytes, at)) {
                return charset;
            }
            ++at;
        } else if (bytes[at] == '<' && at + 1 < bytes.size() &&
                   (is_letter(bytes[at + 1]) ||
                    (bytes[at + 1] == '/' && at + 2 < bytes.size() && is_letter(bytes[at + 2])))) {
            // Another tag: its attributes are read only to step over them.
            while (at < bytes.size() && !is_space(bytes[at]) && bytes[at] != '>') ++at;
            while (next_attribute(bytes, at)) {
            }
            ++at;
        } else if (bytes.substr(at).starts_with("<!") || bytes.substr(at).starts_with("</") ||
                   bytes.substr(at).starts_with("<?")) {
            const std::size_t end = bytes.find('>', at);
            if (end == std::string_view::npos) break;
            at = end + 1;
        } else {
            ++at;
        }
    }
    return std::nullopt;
}

PageCharset page_charset(std::string_view content_type, std::string_view page) {
    if (page.starts_with("\xEF\xBB\xBF")) return *readable("UTF-8");
    if (std::optional<PageCharset> charset = charset_of_label(content_type_charset(content_type))) {
        return *charset;
    }
    if (std::optional<PageCharset> charset = charset_of_meta(page)) return *charset;
    return default_page_charset();
}

}  // namespace morvanel
