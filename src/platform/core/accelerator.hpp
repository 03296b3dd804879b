#pragma once
// A keyboard shortcut as the page writes it ("CommandOrControl+Shift+M"): any modifiers and one key, joined
// by '+', any case, blanks around a part ignored. Modifiers: Ctrl, Control, CommandOrControl, CmdOrCtrl,
// Command, Cmd (all Control here), Alt, Option (Alt), Shift, Super, Meta (Super). Keys: A-Z, 0-9, F1-F24,
// and the named keys of accelerator_key_names(). Menu items and global shortcuts read the same texts.

#include "platform/core/error.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zs {

// The longest shortcut text read; the longest valid one is far shorter.
inline constexpr std::size_t max_accelerator_bytes = 128;

enum Modifier : std::uint8_t {
    ModControl = 1 << 0,
    ModAlt = 1 << 1,
    ModShift = 1 << 2,
    ModSuper = 1 << 3,
};

struct Accelerator {
    std::uint8_t modifiers = 0; // Modifier bits
    std::string key;            // the key's canonical name: "M", "7", "F12", "Space", "ArrowUp", ...

    // "Control+Alt+Shift+Super+<key>", modifiers in that order: equal for every spelling of a shortcut.
    std::string canonical() const;
    bool operator==(const Accelerator&) const = default;
};

// The shortcut `text` names, or why it names none.
Result<Accelerator> parse_accelerator(std::string_view text);

// The canonical names of the keys other than letters, digits and F1-F24.
std::span<const std::string_view> accelerator_key_names();

// The key's name among X keysym names ("m", "7", "F12", "Up", "XF86AudioPlay"), which X, GTK and the
// desktop portal all read; `key` is a canonical name.
std::string keysym_name(std::string_view key);

} // namespace zs
