#pragma once
// The display's CLIPBOARD selection read as any other X client reads it. Apart from x_display so that Xlib's
// macros (None, Status, ...) stay out of the tests that include it.

#include <optional>
#include <string>

namespace zs::gui {

// The selection as UTF-8 text; none when nobody owns it or its owner does not answer within 10 s.
std::optional<std::string> x_clipboard_text();

} // namespace zs::gui
