/*
 * Checks the launchd agent plist built from a label and a program path: once as exact text, then
 * by letting xmllint read awkward paths back out of it, and last by inputs that must be refused.
 * It needs xmllint on the machine but not launchd.
 */
#include "plugins/autostart/launch_agent_plist.hpp"
#include "support/case_text.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace {

TEST(LaunchAgentPlist, StartsTheProgramAtLoadWithNoArguments) {
    auto plist =
        zs::launch_agent_plist("com.zelksolen.desktop", "/Applications/Zelk Solen.app/Contents/MacOS/zelk");
    ASSERT_TRUE(plist);
    EXPECT_EQ(*plist, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<plist version=\"1.0\">\n"
                      "<dict>\n"
                      "\t<key>Label</key>\n"
                      "\t<string>com.zelksolen.desktop</string>\n"
                      "\t<key>ProgramArguments</key>\n"
                      "\t<array>\n"
                      "\t\t<string>/Applications/Zelk Solen.app/Contents/MacOS/zelk</string>\n"
                      "\t</array>\n"
                      "\t<key>RunAtLoad</key>\n"
                      "\t<true/>\n"
                      "</dict>\n"
                      "</plist>\n");
}

// An XML parser reads back exactly the path that went in.
class PlistEscaping : public ::testing::TestWithParam<const char*> {};

TEST_P(PlistEscaping, ParserReadsBackThePath) {
    std::string path = GetParam();
    auto plist = zs::launch_agent_plist("label & <co>", path);
    ASSERT_TRUE(plist) << plist.error().message();
    zs::testing::TempDir dir;
    zs::testing::write_text(dir / "agent.plist", *plist);
    auto program =
        zs::testing::run_command({"xmllint", "--nonet", "--xpath", "string(/plist/dict/array/string)",
                                  (dir / "agent.plist").string()});
    EXPECT_EQ(program.exit_status, 0) << program.output;
    EXPECT_EQ(program.output, path + "\n"); // xmllint ends what it prints with a line feed
    // This path matches only a string directly under dict, which is the label; the program's
    // string sits inside array.
    auto label = zs::testing::run_command(
        {"xmllint", "--nonet", "--xpath", "string(/plist/dict/string)", (dir / "agent.plist").string()});
    EXPECT_EQ(label.output, "label & <co>\n");
}

// A parser turns a raw carriage return into a line feed, so \r comes back only if it was written
// as a character reference. The sequence ]]> may not stand raw in text, and /&amp; must not come
// back as /&.
INSTANTIATE_TEST_SUITE_P(Paths, PlistEscaping,
                         ::testing::Values("/plain", "/a&b<c>d\"e'f", "/]]>", "/caf\xC3\xA9 \xE2\x80\x94",
                                           "/cr\rlf\ntab\t", "/&amp;"),
                         [](const auto& p) { return zs::testing::test_name(p.index, p.param); });

TEST(LaunchAgentPlist, RefusesWhatXmlCannotHold) {
    EXPECT_EQ(zs::launch_agent_plist("l", "relative").error().message(),
              "the program path relative is not absolute");
    EXPECT_EQ(zs::launch_agent_plist("l", "/x\xFF").error().message(),
              "the program path /x\xEF\xBF\xBD is not UTF-8");
    EXPECT_FALSE(zs::launch_agent_plist("l", "/x\x01"));
    EXPECT_FALSE(zs::launch_agent_plist("l", "/x\xEF\xBF\xBE")); // U+FFFE
    // The label is checked as well as the path: ESC, 1B, has no place in XML 1.0, even as a
    // character reference.
    EXPECT_FALSE(zs::launch_agent_plist("bad\x1B", "/x"));
}

} // namespace
