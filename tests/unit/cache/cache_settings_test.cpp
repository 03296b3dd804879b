/*
 * Feeds JSON text to parse_cache_settings and checks either the record it yields or the message it
 * refuses with. Two tables do most of the work, one of accepted texts with their records and one
 * of refused texts with a part of the message. Two further tests cover the position given in a
 * message and values nested millions of levels deep. Omitted fields take their defaults, while a
 * present field must have exactly the right type.
 */
#include "app/cache/cache_settings.hpp"

#include <gtest/gtest.h>
#include <string>

namespace {

using app::cache::CacheSettings;
using app::cache::parse_cache_settings;
using namespace std::string_literals;

// Takes the values in the record's field order, which is also the order of the array form:
// enabled, hours, type, last cleared.
CacheSettings settings(bool enabled, std::uint64_t hours, std::string type, std::optional<std::string> last) {
    return {enabled, hours, std::move(type), std::move(last)};
}

// As the cases below spell out, this means disabled, 168 hours (seven days), type "http_cache" and
// no time of a last clearing.
const CacheSettings defaults{};

// A text and the whole record it must yield, so a field that changes by accident is noticed too.
struct Accepted {
    std::string text;
    CacheSettings expected;
};

TEST(ParseCacheSettings, AcceptsObjectAndArrayForms) {
    const Accepted cases[] = {
        {"{}", defaults},
        {"[]", defaults},
        {" \t\r\n{} \t\r\n", defaults},
        {R"({"auto_clear_enabled":true})", settings(true, 168, "http_cache", std::nullopt)},
        {"{\n  \"auto_clear_enabled\": true,\n  \"auto_clear_interval_hours\": 24,\n  \"auto_clear_type\": "
         "\"all\",\n  \"last_auto_cleared_at\": \"2024-05-01T10:00:00Z\"\n}",
         settings(true, 24, "all", "2024-05-01T10:00:00Z")},
        {R"({"last_auto_cleared_at":"x","auto_clear_type":"t","auto_clear_interval_hours":1,"auto_clear_enabled":false})",
         settings(false, 1, "t", "x")},
        {R"({"auto_clear_interval_hours":0})", settings(false, 0, "http_cache", std::nullopt)},
        {R"({"auto_clear_interval_hours":18446744073709551615})",
         settings(false, 18446744073709551615u, "http_cache", std::nullopt)},
        {R"({"last_auto_cleared_at":null})", defaults},
        {R"({"last_auto_cleared_at":""})", settings(false, 168, "http_cache", "")},
        {R"({"auto_clear_type":""})", settings(false, 168, "", std::nullopt)},
        {R"({"auto_clear_type":"a\"\\\/\u00e9\ud83d\ude00\n"})",
         settings(false, 168, "a\"\\/\xC3\xA9\xF0\x9F\x98\x80\n", std::nullopt)},
        // Another case names no field; an escaped letter still does.
        {R"({"AUTO_CLEAR_ENABLED":true})", defaults},
        {R"({"auto_clear_\u0065nabled":true})", settings(true, 168, "http_cache", std::nullopt)},
        // Unknown keys repeat freely and their values, however nested, are skipped.
        {R"({"x":1,"x":{"auto_clear_enabled":1,"y":[1,{"z":null}]},"x":[[]],"auto_clear_enabled":true,"x":"s"})",
         settings(true, 168, "http_cache", std::nullopt)},
        {"[true,24]", settings(true, 24, "http_cache", std::nullopt)},
        {R"([false,1,"all",null])", settings(false, 1, "all", std::nullopt)},
        {R"([true,2,"",""])", settings(true, 2, "", "")},
    };
    for (const auto& c : cases) {
        auto parsed = parse_cache_settings(c.text);
        // Stops the test on a refusal, since the next line dereferences the result. The error is
        // read only when the assertion fails.
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message();
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

// A text that must be refused, and a fragment its message must contain.
struct Refused {
    std::string text;
    std::string message_part; // empty: any message
};

TEST(ParseCacheSettings, RefusesWhatIsNotExactlyTheRecord) {
    // The s suffix keeps embedded NULs: "\0{}"s has three characters, where a plain literal would
    // be cut to an empty text. Well-formed JSON of the wrong kind names the struct or the field,
    // while for broken syntax any message will do. So "024", which is not a JSON number, has no
    // fragment, but -0, 24.0 and 1e2 are numbers and must name the interval, even though their
    // values are whole. 18446744073709551616 is the first value too large for 64 bits.
    const Refused cases[] = {
        {"", ""},
        {" \n\t\r", ""},
        {R"("text")", "struct CacheSettings"},
        {"12", "struct CacheSettings"},
        {"true", "struct CacheSettings"},
        {"null", "struct CacheSettings"},
        {"\xEF\xBB\xBF{}", "struct CacheSettings"},
        {" \xEF\xBB\xBF{}", ""},
        {"\f{}", ""},
        {"{}\v", ""},
        {"\0{}"s, ""},
        {"{}\0"s, ""},
        {"{\"x\":1\0}"s, ""},
        {"{} {}", ""},
        {"{}x", ""},
        {"[],", ""},
        {R"({"x":1,})", ""},
        {"[true,]", ""},
        {"{/*c*/}", ""},
        {R"({"x":[1,})", ""},
        {R"({"x":tru})", ""},
        {"{\"auto_clear_type\":\"a\0b\"}"s, ""},
        {"{\"auto_clear_type\":\"\xFF\"}", ""},
        {R"({"auto_clear_type":"\ud800"})", ""},
        // A field given twice, whatever the values; an escape does not hide the repeat.
        {R"({"auto_clear_enabled":true,"auto_clear_enabled":true})", "duplicate field `auto_clear_enabled`"},
        {R"({"last_auto_cleared_at":null,"last_auto_cleared_at":"x"})", "`last_auto_cleared_at`"},
        {R"({"auto_clear_type":"a","x":1,"auto_clear_typ\u0065":"a"})", "`auto_clear_type`"},
        {R"({"auto_clear_interval_hours":1,"auto_clear_interval_hours":1})", "`auto_clear_interval_hours`"},
        // Wrong JSON types, each naming the field.
        {R"({"auto_clear_enabled":1})", "auto_clear_enabled"},
        {R"({"auto_clear_enabled":0})", "auto_clear_enabled"},
        {R"({"auto_clear_enabled":"true"})", "auto_clear_enabled"},
        {R"({"auto_clear_enabled":null})", "auto_clear_enabled"},
        {R"({"auto_clear_enabled":{}})", "auto_clear_enabled"},
        {R"({"auto_clear_type":null})", "auto_clear_type"},
        {R"({"auto_clear_type":1})", "auto_clear_type"},
        {R"({"auto_clear_type":["a"]})", "auto_clear_type"},
        {R"({"last_auto_cleared_at":1})", "last_auto_cleared_at"},
        {R"({"last_auto_cleared_at":false})", "last_auto_cleared_at"},
        // The interval: digits only, within 64 bits.
        {R"({"auto_clear_interval_hours":-1})", "auto_clear_interval_hours"},
        {R"({"auto_clear_interval_hours":-0})", "auto_clear_interval_hours"},
        {R"({"auto_clear_interval_hours":1.5})", "auto_clear_interval_hours"},
        {R"({"auto_clear_interval_hours":24.0})", "auto_clear_interval_hours"},
        {R"({"auto_clear_interval_hours":2.4e1})", "auto_clear_interval_hours"},
        {R"({"auto_clear_interval_hours":1e2})", "auto_clear_interval_hours"},
        {R"({"auto_clear_interval_hours":1E2})", "auto_clear_interval_hours"},
        {R"({"auto_clear_interval_hours":"24"})", "auto_clear_interval_hours"},
        {R"({"auto_clear_interval_hours":18446744073709551616})", "auto_clear_interval_hours"},
        {R"({"auto_clear_interval_hours":-9223372036854775809})", "auto_clear_interval_hours"},
        {R"({"auto_clear_interval_hours":024})", ""},
        {R"({"auto_clear_interval_hours":true})", "auto_clear_interval_hours"},
        {R"({"auto_clear_interval_hours":null})", "auto_clear_interval_hours"},
        // Positions: null only fourth, at most four elements.
        {"[true,null]", "auto_clear_interval_hours"},
        {"[null]", "auto_clear_enabled"},
        {R"([true,1,"a",null,1])", "at most 4 elements"},
        {"[[]]", "auto_clear_enabled"},
        // A fault after good fields still yields nothing.
        {R"({"auto_clear_enabled":true,"auto_clear_interval_hours":-1})", ""},
    };
    for (const auto& c : cases) {
        auto parsed = parse_cache_settings(c.text);
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_FALSE(parsed.error().message().empty()) << c.text;
        // Searching for an empty fragment finds it at position 0, so rows without one pass here;
        // the check above still demands that their message is not empty.
        EXPECT_NE(parsed.error().message().find(c.message_part), std::string::npos)
            << c.text << " gave: " << parsed.error().message();
    }
}

TEST(ParseCacheSettings, SaysWhereTheFaultLies) {
    auto parsed =
        parse_cache_settings("{\n  \"auto_clear_enabled\": true,\n  \"auto_clear_enabled\": false\n}");
    ASSERT_FALSE(parsed);
    EXPECT_NE(parsed.error().message().find("at line 3"), std::string::npos) << parsed.error().message();
}

TEST(ParseCacheSettings, SkipsDeeplyNestedValuesWithoutRecursion) {
    // Far deeper than any call stack would take one frame per level.
    constexpr std::size_t depth = 2'000'000;
    // The nested value belongs to an unknown key, so it is skipped; the field before it must still
    // come through.
    std::string text =
        R"({"auto_clear_enabled":true,"x":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    auto parsed = parse_cache_settings(text);
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_TRUE(parsed->auto_clear_enabled);

    // Removes the closing brace and then the last bracket, leaving 2,000,000 opened arrays and
    // 1,999,999 closed ones. Skipping must still count the levels and refuse the unfinished text.
    text.pop_back();
    text.pop_back();
    EXPECT_FALSE(parse_cache_settings(text));
}

} // namespace
