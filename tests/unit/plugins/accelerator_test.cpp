// Shortcut texts as pages write them: every spelling of a shortcut reads as the same one, and a text that
// names no shortcut, or one a page may not take (plain typing), is refused with the reason.

#include "plugins/global_shortcut/accelerator.hpp"

#include <gtest/gtest.h>
#include <string>

namespace {

using zs::plugins::parse_accelerator;

struct ParseCase {
    const char* name;
    std::string text;
    std::string expected; // the canonical form, or a part of the refusal
    bool valid = true;
};

void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << c.name;
}

class AcceleratorText : public ::testing::TestWithParam<ParseCase> {};

TEST_P(AcceleratorText, ReadsAsItsCanonicalFormOrIsRefused) {
    const ParseCase& c = GetParam();
    auto parsed = parse_accelerator(c.text);
    if (c.valid) {
        ASSERT_TRUE(parsed) << parsed.error().message();
        EXPECT_EQ(parsed->canonical(), c.expected);
    } else {
        ASSERT_FALSE(parsed) << parsed->canonical();
        EXPECT_NE(parsed.error().message().find(c.expected), std::string::npos) << parsed.error().message();
    }
}

ParseCase valid(const char* name, std::string text, std::string canonical) {
    return {name, std::move(text), std::move(canonical), true};
}
ParseCase refused(const char* name, std::string text, std::string reason) {
    return {name, std::move(text), std::move(reason), false};
}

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
        refused("BareKey", "A", "needs a modifier other than Shift"),
        refused("ShiftOnly", "Shift+A", "needs a modifier other than Shift"),
        refused("TrailingPlus", "Ctrl+", "empty part"), refused("LeadingPlus", "+Ctrl+Q", "empty part"),
        refused("DoublePlus", "Ctrl++", "empty part"),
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
        refused("OneMegabyte", "Ctrl+" + std::string(std::size_t{1} << 20, 'Q'), "at most 128 bytes")),
    [](const ::testing::TestParamInfo<ParseCase>& c) { return std::string(c.param.name); });

TEST(AcceleratorText, TheLongestRefusalDoesNotEchoTheText) {
    auto parsed = parse_accelerator(std::string(std::size_t{1} << 20, 'x'));
    ASSERT_FALSE(parsed);
    EXPECT_LT(parsed.error().message().size(), 100u);
}

} // namespace
