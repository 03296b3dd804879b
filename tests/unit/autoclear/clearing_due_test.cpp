/*
 * Tests the arithmetic that decides whether a clearing is due. Elapsed time is first cut to whole
 * signed hours, then compared with the interval as an unsigned number, so a last clearing an hour
 * or more in the future counts as very long ago.
 */
#include "app/cache/clearing_due.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace {

using namespace std::chrono;
using app::cache::elapsed_whole_hours;
using app::cache::is_clearing_due;
using app::cache::UtcInstant;

constexpr std::uint64_t kMaxHours = std::numeric_limits<std::uint64_t>::max();

// The last clearing at 12:00:00.5 on a day in 2024; `now` is that plus `after`.
UtcInstant last_time() {
    return {sys_days(2024y / June / 1) + 12h, 500'000'000};
}
UtcInstant later(nanoseconds after) {
    return UtcInstant::from(system_clock::time_point(last_time().seconds) + 500ms + after);
}

TEST(ClearingDue, CountsWholeHoursTruncatedTowardZero) {
    const std::pair<nanoseconds, std::int64_t> cases[] = {
        {0s, 0},       {59min, 0}, {61min, 1},     {-59min, 0}, {-61min, -1},
        {1h - 1ns, 0}, {1h, 1},    {-1h + 1ns, 0}, {-1h, -1},   {167h + 59min + 59s, 167},
        {168h, 168},
    };
    for (const auto& [after, hours] : cases)
        EXPECT_EQ(elapsed_whole_hours(last_time(), later(after)), hours) << after.count() << " ns";
}

TEST(ClearingDue, FarApartInstantsDoNotOverflow) {
    // The span is 3,652,425 days, or 87,658,200 hours, less one nanosecond, hence 87658199. A
    // 64-bit count of nanoseconds covers only about 292 years and would overflow here.
    UtcInstant year_0{sys_days(year(0) / 1 / 1), 0};
    UtcInstant year_9999{sys_days(year(9999) / 12 / 31) + 23h + 59min + 59s, 999'999'999};
    EXPECT_EQ(elapsed_whole_hours(year_0, year_9999), 87658199);
    EXPECT_EQ(elapsed_whole_hours(year_9999, year_0), -87658199);
}

TEST(ClearingDue, ReadsTheElapsedHoursAsUnsigned) {
    struct Case {
        nanoseconds after;
        std::uint64_t interval;
        bool due;
    };
    // -90 minutes truncates to -1, which as unsigned is the largest value and exceeds 24; -2 hours
    // becomes one less than kMaxHours and so misses that interval.
    const Case cases[] = {
        {167h + 59min, 168, false}, {168h, 168, true},       {200h, 168, true},           {0s, 0, true},
        {-59min, 0, true},          {30min, 1, false},       {-30min, 24, false},         {-90min, 24, true},
        {-1h, kMaxHours, true},     {-2h, kMaxHours, false}, {876000h, kMaxHours, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_clearing_due(last_time(), later(c.after), c.interval), c.due)
            << c.after.count() << " ns, interval " << c.interval;
}

} // namespace
