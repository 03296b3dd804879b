/*
 * Compares what setup_page() returns with the HTML source on disk, then checks encoding, line ends
 * and title.
 */
#include "app/setup/setup.hpp"
#include "platform/core/utf8.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace {

TEST(SetupPage, IsTheSourceFileByteForByte) {
    std::string source = zs::testing::read_text(ZS_SOURCE_DIR "/src/app/setup/setup.html");
    // An empty read would match an empty page, so the comparison below would pass without
    // comparing anything.
    ASSERT_FALSE(source.empty());
    EXPECT_EQ(app::setup::setup_page(), source);
}

TEST(SetupPage, IsPlainUtf8WithLineFeeds) {
    // Each check works on raw bytes, so the dash in the title is spelled as its three UTF-8 bytes.
    std::string_view page = app::setup::setup_page();
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>")) << "no byte-order mark either";
    EXPECT_TRUE(page.ends_with("</html>\n"));
    EXPECT_FALSE(page.ends_with("\n\n"));
    EXPECT_EQ(page.find('\r'), std::string_view::npos);
    EXPECT_EQ(page.find('\0'), std::string_view::npos);
    EXPECT_TRUE(zs::utf8::is_valid(page));
    EXPECT_NE(page.find("<title>Zelk Solen \xE2\x80\x94 Setup</title>"), std::string_view::npos);
}

} // namespace
