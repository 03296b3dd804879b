/*
 * Checks two helpers that turn arbitrary bytes into text for test output: one makes case names,
 * the other quotes a string with awkward bytes in hex. The name cases are a table whose rows feed
 * one parameterised body, while the index overloads, escaping and cutting are checked directly.
 */
#include "support/case_text.hpp"

#include <gtest/gtest.h>
#include <regex>
#include <string>

namespace {

using namespace std::string_literals;

struct NameCase {
    const char* name;
    std::string text;
    std::string expected;
};

void PrintTo(const NameCase& c, std::ostream* out) {
    *out << c.name << " " << zs::testing::escaped(c.text);
}

class TestName : public ::testing::TestWithParam<NameCase> {};

TEST_P(TestName, KeepsLettersAndDigitsAndIsAlwaysAValidName) {
    const std::string name = zs::testing::test_name(GetParam().text);
    EXPECT_EQ(name, GetParam().expected);
    // The pattern must match the whole name, so a leading, trailing or doubled underscore fails
    // even if a row's expected text contained one.
    EXPECT_TRUE(std::regex_match(name, std::regex("[A-Za-z0-9]+(_[A-Za-z0-9]+)*"))) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TestName,
    ::testing::Values(NameCase{"AlreadyAName", "ClearCache2", "ClearCache2"},
                      NameCase{"PathSeparators", "/usr/bin/zelk-solen", "usr_bin_zelk_solen"},
                      NameCase{"RunsOfPunctuationAreOneGap", "a#?%b  c", "a_b_c"},
                      NameCase{"UnderscoresToo", "__a__b__", "a_b"},
                      NameCase{"RawBytes", "caf\xC3\xA9\n\x00\xFFx"s, "caf_x"},
                      NameCase{"NothingLeft", "...", "Empty"}, NameCase{"NothingAtAll", "", "Empty"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(TestName, PutsTheIndexFirstForBareValues) {
    EXPECT_EQ(zs::testing::test_name(3, "what?x=1"), "3_what_x_1");
    // With no usable characters the index stands alone: neither a trailing underscore nor "Empty"
    // is added.
    EXPECT_EQ(zs::testing::test_name(13, "..."), "13");
}

TEST(Escaped, WritesEveryByteOutsidePrintableAsciiAsHex) {
    // The s suffix keeps the embedded zero byte, which a plain literal would end at. Quote and
    // backslash come out as hex too, although they are printable.
    EXPECT_EQ(zs::testing::escaped("a\x00\n\x1b\x7f\xC3\xA9 ~\"\\"s),
              R"("a\x00\x0A\x1B\x7F\xC3\xA9 ~\x22\x5C")");
    EXPECT_EQ(zs::testing::escaped(""), R"("")");
}

TEST(Escaped, CutsLongTextAndSaysHowLongItWas) {
    EXPECT_EQ(zs::testing::escaped(std::string(10, 'a'), 4), R"("aaaa" (cut; 10 bytes in all))");
    // Text exactly as long as the limit is left whole, with no note about cutting.
    EXPECT_EQ(zs::testing::escaped(std::string(4, 'a'), 4), R"("aaaa")");
}

} // namespace
