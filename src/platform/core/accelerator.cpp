/*
 * Turns shortcut text into a set of modifier bits plus one canonical key name, and turns that back
 * into text or into an X keysym name. Parsing cuts the text at each '+', trims and lower-cases the
 * part, then tries it as a modifier and after that as a key, stopping at the first problem. The
 * lookup tables are constant and nothing else is shared, so calls do not depend on each other.
 */
#include "platform/core/accelerator.hpp"

#include <array>
#include <charconv>
#include <fmt/format.h>
#include <optional>

namespace zs {

namespace {

struct Name {
    std::string_view spelling; // lower case
    std::string_view canonical;
};

struct ModifierName {
    std::string_view spelling; // lower case
    Modifier modifier;
};

// Spellings are matched against text already lower-cased, so an entry with a capital letter here
// would never match.
constexpr std::array<ModifierName, 11> kModifierNames{{
    {"ctrl", ModControl},
    {"control", ModControl},
    {"commandorcontrol", ModControl},
    {"cmdorctrl", ModControl},
    // There is no Command key here: shortcuts written for both systems mean Control.
    {"command", ModControl},
    {"cmd", ModControl},
    {"alt", ModAlt},
    {"option", ModAlt},
    {"shift", ModShift},
    {"super", ModSuper},
    {"meta", ModSuper},
}};

// Paired by index with the keysym table below: a new name needs its keysym at the same position.
// Matching ignores the case written here, but this exact form is what a parsed shortcut stores.
constexpr std::array<std::string_view, 34> kKeyNames{
    "Space",          "Enter",          "Tab",           "Backspace",       "Delete",         "Insert",
    "Escape",         "Home",           "End",           "PageUp",          "PageDown",       "ArrowUp",
    "ArrowDown",      "ArrowLeft",      "ArrowRight",    "PrintScreen",     "Plus",           "Minus",
    "Equal",          "Comma",          "Period",        "Slash",           "Backslash",      "Semicolon",
    "Quote",          "BracketLeft",    "BracketRight",  "Backquote",       "MediaPlayPause", "MediaStop",
    "MediaNextTrack", "MediaPrevTrack", "AudioVolumeUp", "AudioVolumeDown",
};

// Their X keysym names, in the same order.
constexpr std::array<std::string_view, 34> kKeysymNames{
    "space",
    "Return",
    "Tab",
    "BackSpace",
    "Delete",
    "Insert",
    "Escape",
    "Home",
    "End",
    "Page_Up",
    "Page_Down",
    "Up",
    "Down",
    "Left",
    "Right",
    "Print",
    "plus",
    "minus",
    "equal",
    "comma",
    "period",
    "slash",
    "backslash",
    "semicolon",
    "apostrophe",
    "bracketleft",
    "bracketright",
    "grave",
    "XF86AudioPlay",
    "XF86AudioStop",
    "XF86AudioNext",
    "XF86AudioPrev",
    "XF86AudioRaiseVolume",
    "XF86AudioLowerVolume",
};

// Other spellings of the named keys.
constexpr std::array kKeyAliases{
    Name{"return", "Enter"},
    Name{"del", "Delete"},
    Name{"esc", "Escape"},
    Name{"up", "ArrowUp"},
    Name{"down", "ArrowDown"},
    Name{"left", "ArrowLeft"},
    Name{"right", "ArrowRight"},
    Name{"-", "Minus"},
    Name{"=", "Equal"},
    Name{",", "Comma"},
    Name{".", "Period"},
    Name{"/", "Slash"},
    Name{"\\", "Backslash"},
    Name{";", "Semicolon"},
    Name{"'", "Quote"},
    Name{"[", "BracketLeft"},
    Name{"]", "BracketRight"},
    Name{"`", "Backquote"},
    Name{"volumeup", "AudioVolumeUp"},
    Name{"volumedown", "AudioVolumeDown"},
};

// Changes ASCII letters only, so the result does not depend on the locale and the bytes of other
// characters stay as they are.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trim(std::string_view part) {
    while (!part.empty() && (part.front() == ' ' || part.front() == '\t'))
        part.remove_prefix(1);
    while (!part.empty() && (part.back() == ' ' || part.back() == '\t'))
        part.remove_suffix(1);
    return part;
}

std::optional<Modifier> modifier_of(std::string_view spelling) {
    for (const auto& [name, modifier] : kModifierNames)
        if (name == spelling)
            return modifier;
    return std::nullopt;
}

// Expects a single bit; a combination of bits gives an empty name. The names returned are also
// accepted spellings, which lets canonical text be parsed again.
std::string_view modifier_name(Modifier modifier) {
    switch (modifier) {
    case ModControl:
        return "Control";
    case ModAlt:
        return "Alt";
    case ModShift:
        return "Shift";
    case ModSuper:
        return "Super";
    }
    return "";
}

// The canonical name of the key `spelling` (lower case) names, if any.
std::optional<std::string> key_of(std::string_view spelling) {
    // Digits sort below 'a' in ASCII, so the one comparison tells letters from digits: "m" becomes
    // "M" and "7" stays "7".
    if (spelling.size() == 1 &&
        ((spelling[0] >= 'a' && spelling[0] <= 'z') || (spelling[0] >= '0' && spelling[0] <= '9')))
        return std::string(1, static_cast<char>(spelling[0] >= 'a' ? spelling[0] - 'a' + 'A' : spelling[0]));
    // A lone "f" was taken as a letter above. Refusing a leading zero keeps "f05" from becoming a
    // second spelling of F5.
    if (spelling.size() >= 2 && spelling.size() <= 3 && spelling[0] == 'f' && spelling[1] != '0') {
        unsigned number = 0;
        const char* end = spelling.data() + spelling.size();
        auto [stop, error] = std::from_chars(spelling.data() + 1, end, number);
        // The whole rest must be digits: "f12" gives F12, while "f1a" stops early and "f25" is out
        // of range, and both end up matching no key.
        if (error == std::errc() && stop == end && number >= 1 && number <= 24)
            return fmt::format("F{}", number);
    }
    for (std::string_view name : kKeyNames)
        if (lower(name) == spelling)
            return std::string(name);
    for (const Name& alias : kKeyAliases)
        if (alias.spelling == spelling)
            return std::string(alias.canonical);
    return std::nullopt;
}

} // namespace

std::string Accelerator::canonical() const {
    std::string text;
    // The fixed order makes the text independent of how the shortcut was written: "shift+cmd+m"
    // holds the Control and Shift bits and gives "Control+Shift+M".
    for (Modifier modifier : {ModControl, ModAlt, ModShift, ModSuper})
        if (modifiers & modifier)
            text.append(modifier_name(modifier)).push_back('+');
    return text + key;
}

Result<Accelerator> parse_accelerator(std::string_view text) {
    // Checked first because the later messages quote the text, which keeps them short too.
    if (text.size() > max_accelerator_bytes)
        return fail_message(fmt::format("a shortcut is at most {} bytes long", max_accelerator_bytes));
    auto refuse = [text](std::string_view problem) {
        return fail_message(fmt::format("shortcut '{}' {}", text, problem));
    };
    // Blank text is caught here so that it is not reported as having an empty part.
    if (trim(text).empty())
        return refuse("is empty");

    Accelerator accelerator;
    bool has_key = false;
    std::size_t start = 0;
    // The bound includes the text's size so that a trailing '+' is noticed: for "Ctrl+" the second
    // round starts at 5, the size, and finds an empty part. Without a trailing '+', the last round
    // leaves start one past the size and the loop ends.
    while (start <= text.size()) {
        // With no further '+', find returns npos, and the minimum turns that into the end of the
        // text.
        const std::size_t plus = std::min(text.find('+', start), text.size());
        const std::string_view part = trim(text.substr(start, plus - start));
        start = plus + 1;
        if (part.empty())
            return refuse("has an empty part (the key '+' is written 'Plus')");
        // Tested before the part is looked up, so "M+N" and "M+Ctrl" are refused alike: the key
        // has to come last.
        if (has_key)
            return refuse("has more than one key, or a modifier after its key");
        const std::string spelling = lower(part);
        if (auto modifier = modifier_of(spelling)) {
            // Compares bits, not spellings, so "Ctrl+Cmd+M" is refused as naming Control twice.
            if (accelerator.modifiers & *modifier)
                return refuse(fmt::format("names the modifier {} twice", modifier_name(*modifier)));
            accelerator.modifiers |= *modifier;
        } else if (auto key = key_of(spelling)) {
            accelerator.key = std::move(*key);
            has_key = true;
        } else {
            return refuse(fmt::format("has '{}', which is neither a modifier nor a key", part));
        }
    }
    // Reached by modifiers alone, such as "Ctrl+Shift".
    if (!has_key)
        return refuse("has no key");
    return accelerator;
}

// The span views a constant table with static storage, so it stays valid for the whole run.
std::span<const std::string_view> accelerator_key_names() {
    return kKeyNames;
}

std::string keysym_name(std::string_view key) {
    // X names letter keys by their lower-case keysym, so "M" gives "m"; Shift is carried by the
    // modifiers, not by the key name.
    if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z')
        return std::string(1, static_cast<char>(key[0] - 'A' + 'a'));
    // An exact match, so only canonical names are translated: "ArrowUp" at index 11 gives "Up",
    // while the alias "up" would pass through unchanged.
    for (std::size_t i = 0; i < kKeyNames.size(); ++i)
        if (kKeyNames[i] == key)
            return std::string(kKeysymNames[i]);
    // Digits and F1-F24 are named as written.
    return std::string(key);
}

} // namespace zs
