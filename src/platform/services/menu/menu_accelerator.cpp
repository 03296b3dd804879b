/*
 * Turns a written shortcut into one canonical string, or a message saying what is wrong with it.
 * parse_menu_accelerator cuts the text at each '+', trims and lowers a part, then tries it as a
 * modifier and after that as a key through key_of. Modifiers gather as bits and the key is held
 * apart, so the result is written in a fixed order whatever order the text used: "shift +
 * cmdorctrl+s" gives "Control+Shift+S".
 */
#include "platform/services/menu/menu_accelerator.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <fmt/format.h>
#include <optional>

namespace zs {

namespace {

// Distinct powers of two, so a set of modifiers fits in one unsigned and a repeat shows as a bit
// already set.
enum Modifier : unsigned { Control = 1, Alt = 2, Shift = 4, Super = 8 };

struct Spelling {
    std::string_view text; // lower case
    std::string_view canonical;
};

// Spellings must be lower case, since the parser compares them with a lowered part. Several may
// share a bit, which makes them the same modifier.
constexpr std::array<std::pair<std::string_view, Modifier>, 11> kModifiers{{
    {"ctrl", Control},
    {"control", Control},
    {"commandorcontrol", Control},
    {"cmdorctrl", Control},
    // No Command key here: shortcuts written for both systems mean Control.
    {"command", Control},
    {"cmd", Control},
    {"alt", Alt},
    {"option", Alt},
    {"shift", Shift},
    {"super", Super},
    {"meta", Super},
}};

// Serves both as the list to match and as the canonical output, so the capitals here are what
// callers receive.
constexpr std::array<std::string_view, 28> kKeyNames{
    "Space",      "Enter",       "Tab",       "Backspace", "Delete",      "Insert",       "Escape",
    "Home",       "End",         "PageUp",    "PageDown",  "ArrowUp",     "ArrowDown",    "ArrowLeft",
    "ArrowRight", "PrintScreen", "Plus",      "Minus",     "Equal",       "Comma",        "Period",
    "Slash",      "Backslash",   "Semicolon", "Quote",     "BracketLeft", "BracketRight", "Backquote",
};

constexpr std::array kAliases{
    Spelling{"return", "Enter"},     Spelling{"del", "Delete"},     Spelling{"esc", "Escape"},
    Spelling{"up", "ArrowUp"},       Spelling{"down", "ArrowDown"}, Spelling{"left", "ArrowLeft"},
    Spelling{"right", "ArrowRight"}, Spelling{"-", "Minus"},        Spelling{"=", "Equal"},
    Spelling{",", "Comma"},          Spelling{".", "Period"},       Spelling{"/", "Slash"},
    Spelling{"\\", "Backslash"},     Spelling{";", "Semicolon"},    Spelling{"'", "Quote"},
    Spelling{"[", "BracketLeft"},    Spelling{"]", "BracketRight"}, Spelling{"`", "Backquote"},
};

// Changes ASCII letters only, whatever the locale; other bytes pass through as they are.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Returns a view into the caller's text, empty if the part is all blanks.
std::string_view trim(std::string_view part) {
    while (!part.empty() && (part.front() == ' ' || part.front() == '\t'))
        part.remove_prefix(1);
    while (!part.empty() && (part.back() == ' ' || part.back() == '\t'))
        part.remove_suffix(1);
    return part;
}

// Expects a spelling already lowered and trimmed. Letters and digits come first, so "f" alone is
// the letter F and not an unfinished function key.
std::optional<std::string> key_of(std::string_view spelling) {
    if (spelling.size() == 1 &&
        ((spelling[0] >= 'a' && spelling[0] <= 'z') || (spelling[0] >= '0' && spelling[0] <= '9')))
        return std::string(1, static_cast<char>(spelling[0] >= 'a' ? spelling[0] - 'a' + 'A' : spelling[0]));
    // The whole rest must be a number from 1 to 24 with no leading zero: "f12" gives "F12", while
    // "f05", "f25" and "f1x" fall through to the names and end as no key.
    if (spelling.size() >= 2 && spelling.size() <= 3 && spelling[0] == 'f' && spelling[1] != '0') {
        unsigned number = 0;
        const char* end = spelling.data() + spelling.size();
        auto [stop, error] = std::from_chars(spelling.data() + 1, end, number);
        if (error == std::errc() && stop == end && number >= 1 && number <= 24)
            return fmt::format("F{}", number);
    }
    for (std::string_view name : kKeyNames)
        if (lower(name) == spelling)
            return std::string(name);
    for (const Spelling& alias : kAliases)
        if (alias.text == spelling)
            return std::string(alias.canonical);
    return std::nullopt;
}

} // namespace

Result<std::string> parse_menu_accelerator(std::string_view text) {
    if (text.size() > max_menu_accelerator_bytes)
        return fail_message(fmt::format("a shortcut is at most {} bytes long", max_menu_accelerator_bytes));
    // The text is the page's: it is quoted in the message only once it is known to be short.
    auto refuse = [text](std::string_view problem) {
        return fail_message(fmt::format("shortcut '{}' {}", text, problem));
    };
    if (trim(text).empty())
        return refuse("is empty");
    unsigned modifiers = 0;
    std::optional<std::string> key;
    std::size_t start = 0;
    // The bound includes text.size() so that a trailing '+' is seen: in "ctrl+" the second round
    // starts at 5, the size, finds an empty part and refuses. Without a further '+', start becomes
    // size + 1 and the loop ends.
    while (start <= text.size()) {
        const std::size_t plus = std::min(text.find('+', start), text.size());
        const std::string_view part = trim(text.substr(start, plus - start));
        start = plus + 1;
        if (part.empty())
            return refuse("has an empty part (the key '+' is written 'Plus')");
        if (key)
            return refuse("has more than one key, or a modifier after its key");
        const std::string spelling = lower(part);
        auto modifier =
            std::ranges::find(kModifiers, spelling, &std::pair<std::string_view, Modifier>::first);
        if (modifier != kModifiers.end()) {
            // Compares bits, not spellings, so "ctrl+cmd+s" is refused too: both mean Control.
            if (modifiers & modifier->second)
                return refuse(fmt::format("names the modifier '{}' twice", part));
            modifiers |= modifier->second;
        } else if (auto named = key_of(spelling)) {
            key = std::move(named);
        } else {
            return refuse(fmt::format("has '{}', which is neither a modifier nor a key", part));
        }
    }
    if (!key)
        return refuse("has no key");
    std::string canonical;
    for (auto [bit, name] : {std::pair{Control, "Control"}, std::pair{Alt, "Alt"}, std::pair{Shift, "Shift"},
                             std::pair{Super, "Super"}})
        if (modifiers & bit)
            canonical.append(name).push_back('+');
    return canonical + *key;
}

// The span views a constant array with static storage, so it stays valid for the whole run.
std::span<const std::string_view> menu_accelerator_key_names() {
    return kKeyNames;
}

} // namespace zs
