#include "platform/core/utf8.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, AcceptsWellFormedOnly) {
    for (const char* good :
         {"", "plain", "caf\xC3\xA9", "\xE2\x80\x94", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF"})
        EXPECT_TRUE(zs::utf8::is_valid(good)) << good;
    for (const char* bad : {"\xFF", "\xC3", "\xC0\xAF" /* overlong */, "\xE0\x80\xAF",
                            "\xED\xA0\x80" /* surrogate */, "\xF4\x90\x80\x80" /* above U+10FFFF */, "a\x80"})
        EXPECT_FALSE(zs::utf8::is_valid(bad)) << bad;
}

TEST(Utf8, SanitizeReplacesEachBadByte) {
    EXPECT_EQ(zs::utf8::sanitize("a\xFF\xFE"
                                 "b\xC3\xA9"),
              "a\xEF\xBF\xBD\xEF\xBF\xBD"
              "b\xC3\xA9");
}

} // namespace
