#pragma once
// The X keysyms of the shortcut keys: what the X11 grabber grabs, and the key names (the same ones XKB
// uses) in which the desktop portal is told a preferred trigger.

#include <string>
#include <string_view>

namespace zs::plugins {

// The keysym of a canonical key name ("M", "F12", "ArrowUp"), or 0 (NoSymbol) for none.
unsigned long shortcut_keysym(std::string_view key);
// The keysym's name ("m", "F12", "Up"), or empty for a key without one.
std::string shortcut_keysym_name(std::string_view key);

} // namespace zs::plugins
