/*
 * Converts between RFC 3339 text and UtcInstant, which holds whole UTC seconds and a separate
 * nanosecond part. Parsing moves one Cursor through date, time, optional fraction and offset,
 * checks the ranges, and subtracts the offset to reach UTC. Formatting writes the result back with
 * a fixed "+00:00". The difference of two instants is taken from both parts and cut toward zero.
 */
#include "app/cache/rfc3339.hpp"

#include <fmt/format.h>

namespace app::cache {

namespace {

using namespace std::chrono;

// Reads the text from left to right; every step fails without moving on a mismatch.
class Cursor {
public:
    explicit Cursor(std::string_view text) : m_text(text) {}

    bool at_end() const { return m_pos == m_text.size(); }

    // Exactly `count` decimal digits.
    bool digits(std::size_t count, int& value) {
        // m_pos never passes the end, so this subtraction cannot wrap.
        if (m_text.size() - m_pos < count)
            return false;
        int result = 0;
        for (std::size_t i = 0; i < count; ++i) {
            char c = m_text[m_pos + i];
            if (c < '0' || c > '9')
                return false;
            result = result * 10 + (c - '0');
        }
        // Position and `value` change only once all the digits have been accepted.
        m_pos += count;
        value = result;
        return true;
    }

    bool one_of(std::string_view choices, char& found) {
        if (at_end() || choices.find(m_text[m_pos]) == std::string_view::npos)
            return false;
        found = m_text[m_pos++];
        return true;
    }

    bool literal(char expected) {
        char found{};
        return one_of(std::string_view(&expected, 1), found);
    }

    // One or more digits as nanoseconds; digits past the ninth are dropped.
    bool fraction(std::uint32_t& nanoseconds) {
        std::uint32_t result = 0;
        std::size_t count = 0;
        while (!at_end() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') {
            // Nine digits reach at most 999,999,999, which fits 32 bits; later digits are still
            // consumed so that the offset can follow.
            if (count < 9)
                result = result * 10 + static_cast<std::uint32_t>(m_text[m_pos] - '0');
            ++count;
            ++m_pos;
        }
        // Scales a short fraction up: ".5" reads as 5, then eight multiplications make it
        // 500,000,000.
        for (std::size_t i = count; i < 9; ++i)
            result *= 10;
        nanoseconds = result;
        return count > 0;
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

zs::Result<UtcInstant> invalid() {
    return zs::fail_message("not an RFC 3339 date-time");
}

} // namespace

UtcInstant UtcInstant::from(system_clock::time_point time) {
    // The members' names hide chrono's `seconds` and `nanoseconds` here.
    auto whole = floor<std::chrono::seconds>(time);
    auto rest = duration_cast<std::chrono::nanoseconds>(time - whole);
    return {sys_seconds(whole.time_since_epoch()), static_cast<std::uint32_t>(rest.count())};
}

zs::Result<UtcInstant> parse_rfc3339(std::string_view text) {
    Cursor in(text);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char separator{};
    if (!in.digits(4, y) || !in.literal('-') || !in.digits(2, mo) || !in.literal('-') || !in.digits(2, d) ||
        !in.one_of("Tt ", separator) || !in.digits(2, h) || !in.literal(':') || !in.digits(2, mi) ||
        !in.literal(':') || !in.digits(2, s))
        return invalid();
    year_month_day date{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
    // Second 60 is let through for leap seconds, at any minute. The sum below carries it over, so
    // 23:59:60 becomes 00:00:00 of the next day.
    if (!date.ok() || h > 23 || mi > 59 || s > 60)
        return invalid();

    std::uint32_t nanos = 0;
    // Once the point is consumed, at least one digit must follow; without a point the fraction
    // stays 0.
    if (in.literal('.') && !in.fraction(nanos))
        return invalid();

    minutes offset{0};
    char sign{};
    if (!in.one_of("Zz", sign)) {
        int offset_h = 0, offset_m = 0;
        if (!in.one_of("+-", sign) || !in.digits(2, offset_h) || !in.literal(':') ||
            !in.digits(2, offset_m) || offset_h > 23 || offset_m > 59)
            return invalid();
        offset = hours(offset_h) + minutes(offset_m);
        if (sign == '-')
            offset = -offset;
    }
    if (!in.at_end())
        return invalid();

    sys_seconds local = sys_days(date) + hours(h) + minutes(mi) + seconds(s);
    // Local time runs ahead of UTC by the offset: 10:00+02:00 gives 08:00, and 10:00-02:00 gives
    // 12:00.
    return UtcInstant{local - offset, nanos};
}

std::string format_rfc3339_utc(UtcInstant instant) {
    // Rounds down to midnight, so the time of day is never negative, even before 1970.
    auto day_start = floor<days>(instant.seconds);
    year_month_day date(day_start);
    hh_mm_ss time(instant.seconds - day_start);
    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                   static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                   time.hours().count(), time.minutes().count(), time.seconds().count());
    // Picks the shortest of 0, 3, 6 or 9 digits that loses nothing: 500,000,000 ns gives ".500",
    // 120,000 gives ".000120" and 1,500 gives ".000001500".
    if (const std::uint32_t ns = instant.nanoseconds; ns % 1'000'000 == 0) {
        if (ns != 0)
            text += fmt::format(".{:03}", ns / 1'000'000);
    } else if (ns % 1'000 == 0) {
        text += fmt::format(".{:06}", ns / 1'000);
    } else {
        text += fmt::format(".{:09}", ns);
    }
    text += "+00:00";
    return text;
}

std::int64_t whole_seconds_between(UtcInstant from, UtcInstant to) {
    // From 10.9 s to 12.1 s, `whole` is 2 and `nanos` is -800,000,000: the exact 1.2 must give 1.
    // Swapped, -2 and +800,000,000 give -1.
    std::int64_t whole = (to.seconds - from.seconds).count();
    std::int64_t nanos =
        static_cast<std::int64_t>(to.nanoseconds) - static_cast<std::int64_t>(from.nanoseconds);
    // The fraction moves the exact difference by less than a second; truncating toward zero loses it, and
    // loses one more whole second when it points back toward zero.
    if (whole > 0 && nanos < 0)
        return whole - 1;
    if (whole < 0 && nanos > 0)
        return whole + 1;
    return whole;
}

} // namespace app::cache
