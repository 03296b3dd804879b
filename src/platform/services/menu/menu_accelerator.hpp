#pragma once
// A menu item's shortcut as the page writes it ("CmdOrCtrl+Shift+S"): modifiers and one key, joined by '+',
// any case, blanks around a part ignored. Modifiers: Ctrl, Control, CommandOrControl, CmdOrCtrl, Command,
// Cmd (all Control here), Alt, Option (Alt), Shift, Super, Meta (Super). Keys: A-Z, 0-9, F1-F24 and the
// named keys below. Unlike a global shortcut, a menu's may have no modifier ("F5", "Delete"): it only
// works while the menu's window has the keyboard.

#include "platform/core/error.hpp"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace zs {

// The longest shortcut text read.
inline constexpr std::size_t max_menu_accelerator_bytes = 128;

// The canonical form of the shortcut `text` names ("Control+Alt+Shift+Super+<key>", modifiers in that
// order, the key as named below or "A".."Z", "0".."9", "F1".."F24"), or why it names none.
Result<std::string> parse_menu_accelerator(std::string_view text);

// The canonical names of the keys other than letters, digits and F1-F24.
std::span<const std::string_view> menu_accelerator_key_names();

} // namespace zs
