#include "plugins/autostart/launch_agent_plist.hpp"

#include "platform/core/utf8.hpp"

#include <fmt/format.h>

namespace zs {

namespace {

// XML 1.0 has no way to write U+FFFE, U+FFFF or a control character other than tab and line ends.
bool is_xml_char_at(std::string_view text, std::size_t i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20)
        return byte == '\t' || byte == '\n' || byte == '\r';
    return !(byte == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
             (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE);
}

Result<std::string> xml_text(std::string_view text, std::string_view what) {
    if (!utf8::is_valid(text))
        return fail_message(fmt::format("{} {} is not UTF-8", what, utf8::sanitize(text)));
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_xml_char_at(text, i))
            return fail_message(fmt::format("{} {} holds a character XML cannot hold", what, text));
        switch (text[i]) {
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
            out += "&apos;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            out += text[i];
        }
    }
    return out;
}

} // namespace

Result<std::string> launch_agent_plist(std::string_view label, const std::filesystem::path& program) {
    if (!program.is_absolute())
        return fail_message(
            fmt::format("the program path {} is not absolute", utf8::sanitize(program.native())));
    auto escaped_label = xml_text(label, "the label");
    if (!escaped_label)
        return escaped_label;
    auto escaped_program = xml_text(program.native(), "the program path");
    if (!escaped_program)
        return escaped_program;
    return fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<plist version=\"1.0\">\n"
                       "<dict>\n"
                       "\t<key>Label</key>\n"
                       "\t<string>{}</string>\n"
                       "\t<key>ProgramArguments</key>\n"
                       "\t<array>\n"
                       "\t\t<string>{}</string>\n"
                       "\t</array>\n"
                       "\t<key>RunAtLoad</key>\n"
                       "\t<true/>\n"
                       "</dict>\n"
                       "</plist>\n",
                       *escaped_label, *escaped_program);
}

} // namespace zs
