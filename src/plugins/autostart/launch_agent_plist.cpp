/*
 * Fills a fixed XML template with two strings, the label and the program path, each escaped first.
 * The checks run in order, and the first that fails returns its error, so no partly built list
 * ever comes out.
 */
#include "plugins/autostart/launch_agent_plist.hpp"

#include "platform/core/markup_escape.hpp"
#include "platform/core/utf8.hpp"

#include <fmt/format.h>

namespace zs {

Result<std::string> launch_agent_plist(std::string_view label, const std::filesystem::path& program) {
    // The path may hold bytes that are not UTF-8, so the message shows a sanitized copy.
    if (!program.is_absolute())
        return fail_message(
            fmt::format("the program path {} is not absolute", utf8::sanitize(program.native())));
    auto escaped_label = xml_escaped(label, "the label");
    if (!escaped_label)
        return escaped_label;
    auto escaped_program = xml_escaped(program.native(), "the program path");
    if (!escaped_program)
        return escaped_program;
    // The path is the array's single element, so spaces in it do not split it into several
    // arguments.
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
