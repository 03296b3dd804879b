#include "platform/core/error.hpp"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <gtest/gtest.h>

namespace {

TEST(OsErrorText, DescribesTheNumberInEnglishWhateverTheLocale) {
    // A translated locale must not change the text; C.UTF-8 always exists, others may not.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    std::string saved = previous ? previous : "C";
    // scripts/install-deps generates this locale; without it the test would prove nothing.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    ASSERT_STRNE(strerror(ENOENT), "No such file or directory"); // the locale really translates
    EXPECT_EQ(zs::os_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(zs::os_error_text(EACCES), "Permission denied (os error 13)");
    EXPECT_EQ(zs::os_error_text(ENOTDIR), "Not a directory (os error 20)");
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(OsErrorText, UnknownNumberStillNamesIt) {
    EXPECT_EQ(zs::os_error_text(9999), "Unknown error 9999 (os error 9999)");
}

TEST(Error, FromErrnoKeepsKindAndCode) {
    auto error = zs::Error::from_errno(EISDIR);
    EXPECT_EQ(error.kind(), zs::Error::Kind::Os);
    EXPECT_EQ(error.os_code(), EISDIR);
    EXPECT_EQ(error.message(), "Is a directory (os error 21)");
    EXPECT_EQ(zs::Error::unknown_path().message(), "unknown path");
}

} // namespace
