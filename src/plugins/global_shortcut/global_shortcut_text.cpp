/*
 * Parses a shortcut, then masks Shift out of its modifiers and refuses it if none remain: Shift+A
 * fails, Control+Shift+A passes.
 */
#include "plugins/global_shortcut/global_shortcut_text.hpp"

#include <fmt/format.h>

namespace zs::plugins {

Result<Accelerator> parse_global_shortcut(std::string_view text) {
    auto accelerator = parse_accelerator(text);
    if (accelerator && !(accelerator->modifiers & ~ModShift))
        return fail_message(
            fmt::format("shortcut '{}' needs a modifier other than Shift (Control, Alt or Super)", text));
    return accelerator;
}

} // namespace zs::plugins
