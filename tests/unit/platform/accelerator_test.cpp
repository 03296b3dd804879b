// Shortcut texts as pages write them: every spelling of a shortcut reads as the same one, a text that
// names no shortcut is refused with the reason, and a global shortcut may not be plain typing. Every key
// has a name X and GTK know.

#include "platform/core/accelerator.hpp"
#include "plugins/global_shortcut/global_shortcut_text.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// Last: its macros (None, Bool) would break the test framework's headers.
#include <X11/Xlib.h>

namespace {

using zs::parse_accelerator;

// `expected` has two readings: a valid case compares it whole with the canonical form, a refused
// one only searches for it inside the message. `name` also becomes the test's name, so it must be
// unique and made of letters, digits or underscores.
struct ParseCase {
    const char* name;
    std::string text;
    std::string expected; // the canonical form, or a part of the refusal
    bool valid = true;
    // A count keeps the megabyte out of the parameter table: "Ctrl+" with a padding of 1 << 20
    // becomes a text of 1,048,581 bytes only while its test runs.
    std::size_t padding = 0; // this many 'Q's follow `text`, added in the test
};

// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParseCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << c.name;
}

class AcceleratorText : public ::testing::TestWithParam<ParseCase> {};

TEST_P(AcceleratorText, ReadsAsItsCanonicalFormOrIsRefused) {
    const ParseCase& c = GetParam();
    // With the default padding of 0 the added string is empty and the text is parsed as written.
    auto parsed = parse_accelerator(c.text + std::string(c.padding, 'Q'));
    if (c.valid) {
        ASSERT_TRUE(parsed) << parsed.error().message();
        EXPECT_EQ(parsed->canonical(), c.expected);
    } else {
        // On an unexpected success the canonical form is printed, which shows what the refused
        // text was taken for.
        ASSERT_FALSE(parsed) << parsed->canonical();
        EXPECT_NE(parsed.error().message().find(c.expected), std::string::npos) << parsed.error().message();
    }
}

ParseCase valid(const char* name, std::string text, std::string canonical) {
    return {name, std::move(text), std::move(canonical), true};
}
// The padding stays 0 here, so the one-megabyte case spells out its ParseCase instead of using
// this helper.
ParseCase refused(const char* name, std::string text, std::string reason) {
    return {name, std::move(text), std::move(reason), false};
}

// Canonical forms put modifiers in the order Control, Alt, Shift, Super, however the text orders
// them: "shift+ALT+cmdorctrl+super+m" gives "Control+Alt+Shift+Super+M". A '+' always separates,
// so the plus key is written "Plus" and "Ctrl++" fails on its empty part.
INSTANTIATE_TEST_SUITE_P(
    Cases, AcceleratorText,
    ::testing::Values(
        valid("CommandOrControl", "CommandOrControl+Shift+M", "Control+Shift+M"),
        valid("ModifiersInAnyOrderAndCase", "shift+ALT+cmdorctrl+super+m", "Control+Alt+Shift+Super+M"),
        valid("Aliases", "Option+Meta+Cmd+q", "Control+Alt+Super+Q"),
        valid("BlanksAroundParts", " Ctrl + Alt + Delete ", "Control+Alt+Delete"),
        valid("Digit", "Alt+7", "Alt+7"), valid("FunctionKeyLow", "Super+f1", "Super+F1"),
        valid("FunctionKeyHigh", "Ctrl+F24", "Control+F24"),
        valid("NamedKeyAlias", "Ctrl+Esc", "Control+Escape"), valid("ArrowAlias", "Alt+up", "Alt+ArrowUp"),
        valid("Punctuation", "Ctrl+/", "Control+Slash"),
        valid("PlusByName", "Ctrl+Shift+Plus", "Control+Shift+Plus"),
        valid("MediaKey", "Ctrl+MediaPlayPause", "Control+MediaPlayPause"),
        valid("BlanksAroundPunctuation", " Alt + = ", "Alt+Equal"), valid("BareLetter", "a", "A"),
        valid("BareFunctionKey", "F5", "F5"), valid("BareNamedKey", "delete", "Delete"),
        valid("ShiftOnly", "Shift+A", "Shift+A"), refused("TrailingPlus", "Ctrl+", "empty part"),
        refused("LeadingPlus", "+Ctrl+Q", "empty part"), refused("DoublePlus", "Ctrl++", "empty part"),
        refused("ModifierTwice", "Ctrl+Ctrl+Q", "names the modifier Control twice"),
        refused("ModifierTwiceBySynonym", "Control+CmdOrCtrl+Q", "names the modifier Control twice"),
        refused("NoKey", "Ctrl+Shift", "has no key"), refused("TwoKeys", "Ctrl+A+B", "more than one key"),
        refused("ModifierAfterKey", "Ctrl+A+Shift", "more than one key"),
        refused("UnknownKey", "Ctrl+Banana", "'Banana', which is neither a modifier nor a key"),
        refused("NoF0", "Ctrl+F0", "neither a modifier nor a key"),
        refused("NoF25", "Ctrl+F25", "neither a modifier nor a key"),
        refused("NoLeadingZero", "Ctrl+F01", "neither a modifier nor a key"),
        refused("NonAscii", "Ctrl+\xc3\xa9", "neither a modifier nor a key"),
        refused("Empty", "", "is empty"), refused("Blank", "  ", "is empty"),
        ParseCase{"OneMegabyte", "Ctrl+", "at most 128 bytes", false, std::size_t{1} << 20}),
    [](const ::testing::TestParamInfo<ParseCase>& c) { return std::string(c.param.name); });

// A, Shift+A and F5 are valid accelerators in the cases above, but the stricter parser for global
// shortcuts refuses them.
TEST(GlobalShortcutText, NeedsAModifierOtherThanShift) {
    struct Case {
        const char* text;
        bool taken;
    };
    for (const Case& c : {Case{"A", false}, Case{"Shift+A", false}, Case{"F5", false}, Case{"Ctrl+A", true},
                          Case{"Shift+Alt+A", true}, Case{"Super+F5", true}}) {
        auto parsed = zs::plugins::parse_global_shortcut(c.text);
        EXPECT_EQ(parsed.has_value(), c.taken) << c.text;
        // The second condition keeps error() from being called on a result that was wrongly
        // accepted; the expectation above has already reported that.
        if (!c.taken && !parsed) {
            EXPECT_NE(parsed.error().message().find("needs a modifier other than Shift"), std::string::npos)
                << parsed.error().message();
        }
    }
    // Text that does not parse at all keeps the accelerator parser's own reason instead of the one
    // about modifiers.
    EXPECT_NE(zs::plugins::parse_global_shortcut("Ctrl+").error().message().find("empty part"),
              std::string::npos);
}

// XStringToKeysym looks names up without a display connection, so this runs without an X server.
// It returns NoSymbol for a name it does not know.
TEST(AcceleratorKeys, EveryKeyHasAnXKeysymName) {
    std::vector<std::string> keys{"A", "Z", "0", "9", "F1", "F24"};
    for (std::string_view name : zs::accelerator_key_names())
        keys.emplace_back(name);
    for (const std::string& key : keys)
        EXPECT_NE(XStringToKeysym(zs::keysym_name(key).c_str()), NoSymbol) << key;
    // The canonical letter is upper case, while the keysym name is the lower-case one of the
    // unshifted key.
    EXPECT_EQ(zs::keysym_name("M"), "m");
    EXPECT_EQ(zs::keysym_name("ArrowUp"), "Up");
    EXPECT_EQ(zs::keysym_name("MediaPlayPause"), "XF86AudioPlay");
}

// The parameterised cases run under the suite name Cases/AcceleratorText, so this plain test does
// not clash with them.
TEST(AcceleratorText, TheLongestRefusalDoesNotEchoTheText) {
    auto parsed = parse_accelerator(std::string(std::size_t{1} << 20, 'x'));
    ASSERT_FALSE(parsed);
    // The input has 1,048,576 characters, so a message that quoted it could not stay under 100.
    EXPECT_LT(parsed.error().message().size(), 100u);
}

} // namespace
