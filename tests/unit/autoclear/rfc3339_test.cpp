/*
 * Tests the conversion between RFC 3339 text and UtcInstant, in both directions. Parsing accepts
 * any valid offset and reduces it to UTC; formatting writes UTC with the offset +00:00. The
 * formatting test also reads its own output back, so the two functions have to agree on each
 * instant listed.
 */
#include "app/cache/rfc3339.hpp"

#include <gtest/gtest.h>

namespace {

using app::cache::format_rfc3339_utc;
using app::cache::parse_rfc3339;
using app::cache::UtcInstant;

// The nanoseconds count forward from the second, before 1970 too: at(-1, 750'000'000) is a quarter
// of a second before the epoch, 23:59:59.75.
UtcInstant at(std::int64_t seconds, std::uint32_t nanoseconds = 0) {
    return {std::chrono::sys_seconds(std::chrono::seconds(seconds)), nanoseconds};
}

struct Valid {
    const char* text;
    UtcInstant instant;
};

TEST(Rfc3339, ReadsTheInstantWhateverTheOffset) {
    // An offset is subtracted: 14:04:56+01:30 is 12:34:56Z, and 23:59:59-23:59 lands 86,340
    // seconds past the end of year 9999. Second 60 is accepted and equals the first second of the
    // next minute. Fraction digits after the ninth are cut off, not rounded.
    const Valid cases[] = {
        {"2024-03-01T12:34:56Z", at(1709296496)},
        {"2024-03-01t12:34:56z", at(1709296496)},
        {"2024-03-01 12:34:56+00:00", at(1709296496)},
        {"2024-03-01T12:34:56-00:00", at(1709296496)},
        {"2024-03-01T14:04:56+01:30", at(1709296496)},
        {"2024-01-01T14:00:00+14:00", at(1704067200)},
        {"2023-12-31T12:00:00-12:00", at(1704067200)},
        {"2024-01-01T23:59:00+23:59", at(1704067200)},
        {"2024-02-29T00:00:00Z", at(1709164800)},
        {"1969-12-31T23:59:59Z", at(-1)},
        {"0000-01-01T00:00:00Z", at(-62167219200)},
        {"9999-12-31T23:59:59Z", at(253402300799)},
        {"9999-12-31T23:59:59-23:59", at(253402300799 + 86340)},
        {"2016-12-31T23:59:60Z", at(1483228800)},
        {"2024-03-01T12:34:56.5Z", at(1709296496, 500'000'000)},
        {"2024-03-01T12:34:56.000000001Z", at(1709296496, 1)},
        {"2024-03-01T12:34:56.123456789987654321+00:00", at(1709296496, 123'456'789)},
        {"1969-12-31T23:59:59.75Z", at(-1, 750'000'000)},
    };
    for (const auto& c : cases) {
        auto parsed = parse_rfc3339(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(*parsed, c.instant) << c.text;
    }
}

TEST(Rfc3339, RefusesAnythingButAFullDateTimeWithOffset) {
    const char* cases[] = {
        "",
        "2024-03-01",
        "2024-03-01T12:34:56",
        "2024-03-01T12:34Z",
        "12:34:56Z",
        "2024-03-01T12:34:56.Z",
        "2024-03-01T12:34:56,5Z",
        "2024-03-01T12:34:56+0100",
        "2024-03-01T12:34:56+01",
        "2024-03-01T12:34:56+24:00",
        "2024-03-01T12:34:56+05:60",
        "2024-03-01T24:00:00Z",
        "2024-03-01T12:60:00Z",
        "2024-03-01T12:34:61Z",
        "2024-13-01T12:34:56Z",
        "2024-00-01T12:34:56Z",
        "2024-04-31T12:34:56Z",
        "2023-02-29T12:34:56Z",
        "2024-3-01T12:34:56Z",
        "12024-03-01T12:34:56Z",
        "2024-03-01X12:34:56Z",
        "2024-03-01T12:34:56ZZ",
        "2024-03-01T12:34:56Z ",
        " 2024-03-01T12:34:56Z",
        "2024-03-01T12:34:56Z\n",
        "+2024-03-01T12:34:56Z",
        "2024-03-01T12:34:56 Z",
    };
    for (const char* text : cases)
        EXPECT_FALSE(parse_rfc3339(text)) << '"' << text << '"';
    // The explicit length of 21 takes in the zero byte after the 20 characters. Passed as a plain
    // C string, the text would end before that byte and be valid.
    EXPECT_FALSE(parse_rfc3339(std::string_view("2024-03-01T12:34:56Z\0", 21)));
}

TEST(Rfc3339, WritesUtcWithTheFewestExactFractionDigits) {
    // Fractions come in groups of three digits, and the fewest groups that lose nothing are used:
    // 120,000,000 ns gives .120, 1,000 ns gives .000001, and a whole second has no fraction.
    const std::pair<UtcInstant, const char*> cases[] = {
        {at(0), "1970-01-01T00:00:00+00:00"},
        {at(1709296496), "2024-03-01T12:34:56+00:00"},
        {at(1709296496, 500'000'000), "2024-03-01T12:34:56.500+00:00"},
        {at(1709296496, 120'000'000), "2024-03-01T12:34:56.120+00:00"},
        {at(1709296496, 1'000), "2024-03-01T12:34:56.000001+00:00"},
        {at(1709296496, 123'456'000), "2024-03-01T12:34:56.123456+00:00"},
        {at(1709296496, 1), "2024-03-01T12:34:56.000000001+00:00"},
        {at(1709296496, 999'999'999), "2024-03-01T12:34:56.999999999+00:00"},
        {at(-1, 750'000'000), "1969-12-31T23:59:59.750+00:00"},
        {at(-62167219200), "0000-01-01T00:00:00+00:00"},
        {at(253402300799), "9999-12-31T23:59:59+00:00"},
    };
    for (const auto& [instant, text] : cases) {
        EXPECT_EQ(format_rfc3339_utc(instant), text);
        auto back = parse_rfc3339(text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(*back, instant) << text;
    }
}

TEST(Rfc3339, SplitsAClockTimeIntoSecondsAndNanoseconds) {
    using namespace std::chrono;
    const system_clock::time_point epoch{};
    EXPECT_EQ(UtcInstant::from(epoch + 1500ms), at(1, 500'000'000));
    // The split rounds down, not toward zero, so one nanosecond before the epoch is second -1 plus
    // 999,999,999 ns and the nanosecond part never goes negative.
    EXPECT_EQ(UtcInstant::from(epoch - nanoseconds(1)), at(-1, 999'999'999));
    EXPECT_EQ(format_rfc3339_utc(UtcInstant::from(sys_days(2024y / March / 1) + 12h + 34min + 56s + 7us)),
              "2024-03-01T12:34:56.000007+00:00");
}

} // namespace
