#pragma once
// RFC 3339 date-times: reading one with any UTC offset, and writing a UTC time with "+00:00".

#include "platform/core/error.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace app::cache {

// A moment as whole seconds since the epoch plus nanoseconds. Kept apart because a nanosecond count in
// 64 bits ends in 2262, while a settings file may hold any year from 0000 to 9999.
struct UtcInstant {
    std::chrono::sys_seconds seconds{};
    std::uint32_t nanoseconds = 0; // 0 to 999'999'999

    static UtcInstant from(std::chrono::system_clock::time_point time);
    bool operator==(const UtcInstant&) const = default;
};

// Reads "YYYY-MM-DD" 'T' "hh:mm:ss" ["." digits] ('Z' | "+hh:mm" | "-hh:mm"); 't', 'z' and a blank in
// place of 'T' are accepted as RFC 3339 allows. Fraction digits past the ninth are dropped. A second of 60
// (a leap second) counts as the first second of the next minute.
zs::Result<UtcInstant> parse_rfc3339(std::string_view text);

// "YYYY-MM-DDThh:mm:ss[.fff|.ffffff|.fffffffff]+00:00": the fewest of 3, 6 or 9 fraction digits that hold
// the fraction exactly, none when it is zero. For years 0000 to 9999.
std::string format_rfc3339_utc(UtcInstant instant);

// The time from `from` to `to` in whole seconds, truncated toward zero.
std::int64_t whole_seconds_between(UtcInstant from, UtcInstant to);

} // namespace app::cache
