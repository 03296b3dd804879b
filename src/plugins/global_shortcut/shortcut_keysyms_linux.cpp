/*
 * Turns the canonical key names of shortcuts into X keysyms and Xlib's names for them. Letters,
 * digits and function keys are computed as offsets, since X numbers each of these runs
 * consecutively; the remaining keys come from a table searched in order. The name lookup builds on
 * the keysym lookup, so both accept the same keys.
 */
#include "plugins/global_shortcut/shortcut_keysyms_linux.hpp"

#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <array>

namespace zs::plugins {

namespace {

// The name is compared exactly, case included, and points at a string literal, so a row owns
// nothing.
struct NamedKeysym {
    std::string_view name;
    KeySym keysym;
};

constexpr std::array kNamedKeysyms{
    NamedKeysym{"Space", XK_space},
    NamedKeysym{"Enter", XK_Return},
    NamedKeysym{"Tab", XK_Tab},
    NamedKeysym{"Backspace", XK_BackSpace},
    NamedKeysym{"Delete", XK_Delete},
    NamedKeysym{"Insert", XK_Insert},
    NamedKeysym{"Escape", XK_Escape},
    NamedKeysym{"Home", XK_Home},
    NamedKeysym{"End", XK_End},
    NamedKeysym{"PageUp", XK_Page_Up},
    NamedKeysym{"PageDown", XK_Page_Down},
    NamedKeysym{"ArrowUp", XK_Up},
    NamedKeysym{"ArrowDown", XK_Down},
    NamedKeysym{"ArrowLeft", XK_Left},
    NamedKeysym{"ArrowRight", XK_Right},
    NamedKeysym{"PrintScreen", XK_Print},
    NamedKeysym{"Plus", XK_plus},
    NamedKeysym{"Minus", XK_minus},
    NamedKeysym{"Equal", XK_equal},
    NamedKeysym{"Comma", XK_comma},
    NamedKeysym{"Period", XK_period},
    NamedKeysym{"Slash", XK_slash},
    NamedKeysym{"Backslash", XK_backslash},
    NamedKeysym{"Semicolon", XK_semicolon},
    NamedKeysym{"Quote", XK_apostrophe},
    NamedKeysym{"BracketLeft", XK_bracketleft},
    NamedKeysym{"BracketRight", XK_bracketright},
    NamedKeysym{"Backquote", XK_grave},
    NamedKeysym{"MediaPlayPause", XF86XK_AudioPlay},
    NamedKeysym{"MediaStop", XF86XK_AudioStop},
    NamedKeysym{"MediaNextTrack", XF86XK_AudioNext},
    NamedKeysym{"MediaPrevTrack", XF86XK_AudioPrev},
    NamedKeysym{"AudioVolumeUp", XF86XK_AudioRaiseVolume},
    NamedKeysym{"AudioVolumeDown", XF86XK_AudioLowerVolume},
};

} // namespace

unsigned long shortcut_keysym(std::string_view key) {
    // A letter gives its lowercase keysym: "M" is 12 past "A", and XK_a + 12 is XK_m. The
    // uppercase keysym sits on the shifted level of the key, for which the X11 grabber would add
    // Shift.
    if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z')
        return XK_a + static_cast<KeySym>(key[0] - 'A');
    if (key.size() == 1 && key[0] >= '0' && key[0] <= '9')
        return XK_0 + static_cast<KeySym>(key[0] - '0');
    if (key.size() >= 2 && key[0] == 'F') {
        // The digits are read as a decimal number: "F12" goes 1, then 12, and gives XK_F1 + 11,
        // which is XK_F12.
        KeySym number = 0;
        for (char c : key.substr(1))
            number = number * 10 + static_cast<KeySym>(c - '0');
        return XK_F1 + (number - 1);
    }
    for (const NamedKeysym& named : kNamedKeysyms)
        if (named.name == key)
            return named.keysym;
    return NoSymbol;
}

std::string shortcut_keysym_name(std::string_view key) {
    const KeySym keysym = shortcut_keysym(key);
    // Xlib's own table: no display is needed.
    const char* name = keysym == NoSymbol ? nullptr : XKeysymToString(keysym);
    // A null name must not reach std::string, so an unknown key gives an empty one.
    return name ? name : "";
}

} // namespace zs::plugins
