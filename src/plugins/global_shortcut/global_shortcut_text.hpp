#pragma once
// A global shortcut takes its keys from every program on the desktop, so it carries a modifier other
// than Shift: no page gets to listen to plain typing.

#include "platform/core/accelerator.hpp"

#include <string_view>

namespace zs::plugins {

// The shortcut `text` names (accelerator.hpp), or why a page may not take it.
Result<Accelerator> parse_global_shortcut(std::string_view text);

} // namespace zs::plugins
