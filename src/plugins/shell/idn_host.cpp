#include "plugins/shell/idn_host.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fmt/format.h>
#include <idn2.h>
#include <memory>
#include <optional>
#include <string_view>

namespace zs::plugins {

namespace {

struct Idn2Free {
    void operator()(void* p) const { idn2_free(p); }
};
template <typename T>
using Idn2Ptr = std::unique_ptr<T, Idn2Free>;

bool is_plain_ascii_label(std::string_view label) {
    if (label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' &&
        label[3] == '-')
        return false;
    return std::all_of(label.begin(), label.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Our own words for libidn2's refusals: its own texts follow the user's language.
std::string reason(int code) {
    switch (code) {
    case IDN2_PUNYCODE_BAD_INPUT:
    case IDN2_PUNYCODE_OVERFLOW:
        return "a label that starts with 'xn--' is not valid punycode";
    case IDN2_PUNYCODE_BIG_OUTPUT:
    case IDN2_TOO_BIG_LABEL:
        return "a label is longer than 63 bytes in its ASCII form";
    case IDN2_TOO_BIG_DOMAIN:
        return "the name is longer than 253 bytes in its ASCII form";
    case IDN2_ENCODING_ERROR:
        return "the name is not UTF-8";
    case IDN2_DISALLOWED:
    case IDN2_UNASSIGNED:
    case IDN2_INVALID_NONTRANSITIONAL:
    case IDN2_INVALID_TRANSITIONAL:
    // What a label that is not ACE gives for ASCII punctuation ("ü%", "ü/x").
    case IDN2_ALABEL_ROUNDTRIP_FAILED:
        return "a label holds a character that host names may not hold";
    case IDN2_2HYPHEN:
        return "a label has hyphens in its third and fourth places";
    case IDN2_HYPHEN_STARTEND:
        return "a label starts or ends with a hyphen";
    case IDN2_LEADING_COMBINING:
        return "a label starts with a combining mark";
    case IDN2_CONTEXTJ:
    case IDN2_CONTEXTJ_NO_RULE:
    case IDN2_CONTEXTO:
    case IDN2_CONTEXTO_NO_RULE:
        return "a label holds a joiner or a character outside the context it is allowed in";
    case IDN2_BIDI:
        return "a label breaks the rules for right-to-left text";
    case IDN2_INVALID_ALABEL:
    case IDN2_UALABEL_MISMATCH:
    case IDN2_NOT_NFC:
        return "a label that starts with 'xn--' is not the form its name encodes to";
    default:
        return idn2_strerror_name(code);
    }
}

enum class Script { Latin, Greek, Cyrillic };

constexpr std::array<std::string_view, 3> script_names{"Latin", "Greek", "Cyrillic"};

struct Range {
    char32_t first, last;
    Script script;
};

// The blocks of the three scripts' letters. Digits, hyphens and marks belong to none, and other scripts
// may mix with any one of them (Latin beside Han, Hiragana or Katakana is common practice).
constexpr std::array<Range, 17> script_ranges{{
    {U'A', U'Z', Script::Latin},
    {U'a', U'z', Script::Latin},
    {0x00AA, 0x00AA, Script::Latin},
    {0x00BA, 0x00BA, Script::Latin},
    {0x00C0, 0x00D6, Script::Latin},
    {0x00D8, 0x00F6, Script::Latin},
    {0x00F8, 0x024F, Script::Latin},
    {0x1E00, 0x1EFF, Script::Latin},
    {0x2C60, 0x2C7F, Script::Latin},
    {0xA720, 0xA7FF, Script::Latin},
    {0xAB30, 0xAB6F, Script::Latin},
    {0x0370, 0x03FF, Script::Greek},
    {0x1F00, 0x1FFF, Script::Greek},
    {0x0400, 0x052F, Script::Cyrillic},
    {0x1C80, 0x1C8F, Script::Cyrillic},
    {0x2DE0, 0x2DFF, Script::Cyrillic},
    {0xA640, 0xA69F, Script::Cyrillic},
}};

// The script of a letter of the three, else nullptr.
const Script* script_of(char32_t c) {
    for (const Range& range : script_ranges)
        if (c >= range.first && c <= range.last)
            return &range.script;
    return nullptr;
}

// The two scripts a label mixes, when it does. Mapping may have made one label several ("a．b").
std::optional<std::pair<Script, Script>> mixed_scripts(const std::uint32_t* label) {
    const Script* seen = nullptr;
    for (; *label != 0; ++label) {
        if (*label == '.') {
            seen = nullptr;
            continue;
        }
        const Script* script = script_of(static_cast<char32_t>(*label));
        if (!script)
            continue;
        if (seen && *seen != *script)
            return std::pair{*seen, *script};
        seen = script;
    }
    return std::nullopt;
}

Result<std::string> label_to_ascii(const std::string& label) {
    constexpr int flags = IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL;
    uint8_t* raw = nullptr;
    int code = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(label.c_str()), &raw, flags);
    Idn2Ptr<uint8_t> ace(raw);
    if (code != IDN2_OK)
        return fail_message(reason(code));
    std::string ascii(reinterpret_cast<const char*>(ace.get()));

    uint32_t* raw_unicode = nullptr;
    code = idn2_to_unicode_8z4z(ascii.c_str(), &raw_unicode, 0);
    Idn2Ptr<uint32_t> unicode(raw_unicode);
    if (code != IDN2_OK)
        return fail_message(reason(code));
    if (auto mixed = mixed_scripts(unicode.get()))
        return fail_message(fmt::format("a label mixes {} and {} letters",
                                        script_names[static_cast<std::size_t>(mixed->first)],
                                        script_names[static_cast<std::size_t>(mixed->second)]));
    return ascii;
}

} // namespace

Result<std::string> idn_domain_to_ascii(std::string_view domain) {
    constexpr std::string_view refused = "the host is not a valid internationalised name: ";
    // The DNS's bound, 253 bytes and a final dot; checked as labels are added, so a page's thousands of
    // labels cost no more than the first few of them.
    constexpr std::size_t max_name = 254;
    std::string out;
    std::size_t start = 0;
    for (;;) {
        if (out.size() > max_name)
            return fail_message(std::string(refused) + reason(IDN2_TOO_BIG_DOMAIN));
        const std::size_t dot = domain.find('.', start);
        const std::string_view label = domain.substr(start, dot - start);
        if (is_plain_ascii_label(label)) {
            out += label;
        } else {
            // libidn2 reads C strings: a NUL would cut the label short unseen.
            if (label.find('\0') != std::string_view::npos)
                return fail_message("forbidden character in host");
            auto ascii = label_to_ascii(std::string(label));
            if (!ascii)
                return fail_message(std::string(refused) + ascii.error().message());
            out += *ascii;
        }
        if (dot == std::string_view::npos) {
            if (out.size() > max_name || (out.size() == max_name && out.back() != '.'))
                return fail_message(std::string(refused) + reason(IDN2_TOO_BIG_DOMAIN));
            return out;
        }
        out += '.';
        start = dot + 1;
    }
}

} // namespace zs::plugins
