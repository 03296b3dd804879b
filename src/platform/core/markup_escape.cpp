#include "platform/core/markup_escape.hpp"

#include "platform/core/utf8.hpp"

#include <fmt/format.h>

namespace zs {

namespace {

enum class Markup { Html, Xml };

// HTML 4 has no &apos;, and only XML needs a carriage return kept from line-end normalisation.
void append_escaped(std::string& out, char ch, Markup markup) {
    switch (ch) {
    case '&':
        out += "&amp;";
        break;
    case '<':
        out += "&lt;";
        break;
    case '>':
        out += "&gt;";
        break;
    case '"':
        out += "&quot;";
        break;
    case '\'':
        out += markup == Markup::Html ? "&#39;" : "&apos;";
        break;
    case '\r':
        out += markup == Markup::Html ? "\r" : "&#13;";
        break;
    default:
        out += ch;
    }
}

// XML 1.0 has no way to write U+FFFE, U+FFFF or a control character other than tab and line ends.
bool is_xml_char_at(std::string_view text, std::size_t i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20)
        return byte == '\t' || byte == '\n' || byte == '\r';
    return !(byte == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
             (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE);
}

} // namespace

std::string html_escaped(std::string_view text) {
    std::string out;
    for (char ch : utf8::sanitize(text))
        append_escaped(out, ch, Markup::Html);
    return out;
}

Result<std::string> xml_escaped(std::string_view text, std::string_view what) {
    if (!utf8::is_valid(text))
        return fail_message(fmt::format("{} {} is not UTF-8", what, utf8::sanitize(text)));
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_xml_char_at(text, i))
            return fail_message(fmt::format("{} {} holds a character XML cannot hold", what, text));
        append_escaped(out, text[i], Markup::Xml);
    }
    return out;
}

} // namespace zs
