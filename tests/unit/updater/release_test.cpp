// The feed's release description and the version rule: an update is offered only for a valid semantic
// version greater than the running one, and only with an https package and a readable signature.

#include "plugins/updater/release.hpp"
#include "updater_fixtures.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using zs::SemVer;
using zs::plugins::updater::offered_release;
using zs::testing::updater::SigningKey;

const SemVer kCurrent = *SemVer::parse("1.4.2");

// The release code only reads the signature and has no archive to check it against, so a throwaway
// key will do. Signed once and reused by each description.
std::string signature_base64() {
    static const std::string text = zs::testing::updater::base64(SigningKey::generate().sign("archive"));
    return text;
}

// A complete, valid description for linux-x86_64 that the tests then change in one place. The
// version also goes into the package URL.
nlohmann::json description(const std::string& version) {
    return {
        {"version", version},
        {"notes", "Faster start"},
        {"pub_date", "2026-11-02T10:00:00Z"},
        {"platforms",
         {{"linux-x86_64",
           {{"url", "https://updates.example/zelk-solen-" + version + ".tar.gz"},
            {"signature", signature_base64()}}}}},
    };
}

// `offered` is false both for versions that are not greater and for texts that are not semantic
// versions. Neither is an error.
struct VersionCase {
    const char* name;
    const char* version;
    bool offered;
};

void PrintTo(const VersionCase& c, std::ostream* out) {
    *out << c.name;
}

class ReleaseVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ReleaseVersion, OffersOnlyAGreaterSemanticVersion) {
    const VersionCase& c = GetParam();
    auto offered = offered_release(description(c.version).dump(), kCurrent, "linux-x86_64");
    // Two layers are checked: the outer result says that the feed was understood, and the optional
    // inside says whether there is something to offer. "1.5" or "v1.5.0" must give success with
    // nothing inside.
    ASSERT_TRUE(offered) << offered.error().message();
    ASSERT_EQ(offered->has_value(), c.offered);
    if (c.offered) {
        EXPECT_EQ((*offered)->version.to_string(), c.version);
    }
}

// By semantic versioning's order, build metadata counts for nothing, so 1.4.2+build7 equals 1.4.2.
// A pre-release comes before its release, so 1.4.2-rc.1 is older than the running 1.4.2, while
// 1.5.0-beta.2 is still newer.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReleaseVersion,
    ::testing::Values(VersionCase{"SameVersion", "1.4.2", false},
                      VersionCase{"SameVersionOtherBuild", "1.4.2+build7", false},
                      VersionCase{"OlderPatch", "1.4.1", false}, VersionCase{"OlderMajor", "0.9.9", false},
                      VersionCase{"PreReleaseOfOurs", "1.4.2-rc.1", false},
                      VersionCase{"NotSemverTwoParts", "1.5", false},
                      VersionCase{"NotSemverLeadingV", "v1.5.0", false},
                      VersionCase{"NotSemverLeadingZero", "01.5.0", false},
                      VersionCase{"NewerPatch", "1.4.3", true}, VersionCase{"NewerMajor", "2.0.0", true},
                      VersionCase{"PreReleaseOfNext", "1.5.0-beta.2", true}),
    [](const ::testing::TestParamInfo<VersionCase>& c) { return std::string(c.param.name); });

TEST(Release, CarriesNotesDateUrlAndSignature) {
    auto offered = offered_release(description("1.5.0").dump(), kCurrent, "linux-x86_64");
    // The second half matters as well: a result that succeeded may be empty, and `**offered` below
    // needs a release inside.
    ASSERT_TRUE(offered && *offered);
    const auto& release = **offered;
    EXPECT_EQ(release.notes, "Faster start");
    EXPECT_EQ(release.date, "2026-11-02T10:00:00Z");
    EXPECT_EQ(release.url, "https://updates.example/zelk-solen-1.5.0.tar.gz");
    EXPECT_EQ(release.signature.trusted_comment, "timestamp:1767225600\tfile:update.tar.gz");

    // Covers the two ways a field can be without a value: `notes` is left out and `pub_date` is
    // null. Notes then become an empty string, whereas the date stays unset.
    nlohmann::json bare = description("1.5.0");
    bare.erase("notes");
    bare["pub_date"] = nullptr;
    auto without = offered_release(bare.dump(), kCurrent, "linux-x86_64");
    ASSERT_TRUE(without && *without);
    EXPECT_EQ((*without)->notes, "");
    EXPECT_EQ((*without)->date, std::nullopt);
}

// `message` is the part of the error that names the cause, so a description refused for a
// different reason fails the test.
struct Broken {
    const char* name;
    std::string (*answer)(); // made in the test: some are a megabyte, most sign a description
    const char* message;
};

void PrintTo(const Broken& c, std::ostream* out) {
    *out << c.name;
}

class BrokenDescription : public ::testing::TestWithParam<Broken> {};

TEST_P(BrokenDescription, IsAnError) {
    const std::string answer = GetParam().answer();
    auto offered = offered_release(answer, kCurrent, "linux-x86_64");
    // Some answers run to a megabyte, so a failure shows just the first 200 characters.
    ASSERT_FALSE(offered) << answer.substr(0, 200);
    EXPECT_NE(offered.error().message().find(GetParam().message), std::string::npos)
        << offered.error().message();
}

// The pointer is a JSON Pointer such as "/platforms/linux-x86_64/url". Assigning through it
// replaces that value and leaves the rest of the good description alone.
std::string with(const char* pointer, const nlohmann::json& value) {
    nlohmann::json d = description("1.5.0");
    d[nlohmann::json::json_pointer(pointer)] = value;
    return d.dump();
}

std::string without(const char* pointer) {
    // Splits the pointer into parent and last part: "/platforms/linux-x86_64/signature" erases
    // "signature" from the object at "/platforms/linux-x86_64". `at` throws when the parent is
    // missing, so a mistyped parent cannot pass unnoticed.
    nlohmann::json d = description("1.5.0");
    d.at(nlohmann::json::json_pointer(pointer).parent_pointer())
        .erase(nlohmann::json::json_pointer(pointer).back());
    return d.dump();
}

// Some sizes here are exact. NulInside passes a length of 20, which is 19 characters of valid JSON
// and the NUL; without the length the string would end before the NUL. LargerThanOneMebibyte is a
// valid JSON string of 1,048,578 bytes, two quotes over the limit. DeeplyNested has 200,000 bytes,
// well within it, so the depth is what gets refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenDescription,
    ::testing::Values(
        Broken{"HtmlPage", []() -> std::string { return "<html>maintenance</html>"; },
               "the update feed's answer is not JSON"},
        Broken{"CutShort", []() -> std::string { return "{\"version\": \"1.5.0\","; },
               "the update feed's answer is not JSON"},
        Broken{"NotAnObject", []() -> std::string { return "[]"; }, "not a JSON object"},
        Broken{"NulInside", []() -> std::string { return std::string("{\"version\":\"1.5.0\"}\0", 20); },
               "not JSON"},
        Broken{"DeeplyNested",
               []() -> std::string { return std::string(100'000, '[') + std::string(100'000, ']'); },
               "nested at most"},
        Broken{"LargerThanOneMebibyte",
               []() -> std::string { return "\"" + std::string(1 << 20, 'x') + "\""; },
               "larger than 1048576 bytes"},
        Broken{"NoVersion", []() -> std::string { return without("/version"); }, "no \"version\""},
        Broken{"VersionNotAString", []() -> std::string { return with("/version", 15); },
               "\"version\" is not a string"},
        Broken{"NotesNotAString", []() -> std::string { return with("/notes", nlohmann::json::array()); },
               "\"notes\" is not a string"},
        Broken{"NoPlatforms", []() -> std::string { return without("/platforms"); },
               "no \"platforms\" object"},
        Broken{"NoPackageForThisPlatform", []() -> std::string { return without("/platforms/linux-x86_64"); },
               "no package for linux-x86_64"},
        Broken{"PlainHttpPackage",
               []() -> std::string {
                   // Well formed apart from its scheme, so nothing but the missing https can be
                   // the reason.
                   return with("/platforms/linux-x86_64/url", "http://updates.example/a.tar.gz");
               },
               "no https \"url\""},
        Broken{"NoSignature", []() -> std::string { return without("/platforms/linux-x86_64/signature"); },
               "has no \"signature\""},
        Broken{"SignatureNotBase64",
               []() -> std::string { return with("/platforms/linux-x86_64/signature", "%%%"); },
               "signature is malformed"},
        Broken{"SignatureOfNoSignature",
               []() -> std::string { return with("/platforms/linux-x86_64/signature", "aGVsbG8K"); },
               "signature is malformed"}),
    [](const ::testing::TestParamInfo<Broken>& c) { return std::string(c.param.name); });

TEST(Release, ChoosesThePackageOfThePlatformAsked) {
    nlohmann::json d = description("1.5.0");
    // Added beside the linux-x86_64 package, so the platform asked for has to decide between two.
    d["platforms"]["linux-aarch64"] = {{"url", "https://updates.example/arm.tar.gz"},
                                       {"signature", signature_base64()}};
    auto arm = offered_release(d.dump(), kCurrent, "linux-aarch64");
    ASSERT_TRUE(arm && *arm);
    EXPECT_EQ((*arm)->url, "https://updates.example/arm.tar.gz");
    // An older release needs no package of ours: there is nothing to offer.
    auto old = offered_release(description("1.0.0").dump(), kCurrent, "linux-riscv64");
    // The description has no linux-riscv64 package, which is an error for a newer version
    // (NoPackageForThisPlatform). The version must therefore be compared before the package is
    // looked up.
    ASSERT_TRUE(old);
    EXPECT_FALSE(*old);
}

} // namespace
