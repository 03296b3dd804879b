/*
 * Decides whether a clearing is due from whole hours elapsed.
 */
#include "app/cache/clearing_due.hpp"

namespace app::cache {

std::int64_t elapsed_whole_hours(UtcInstant last, UtcInstant now) {
    // 7,199 seconds give 1 hour, -3,599 give 0.
    return whole_seconds_between(last, now) / 3600;
}

bool is_clearing_due(UtcInstant last, UtcInstant now, std::uint64_t interval_hours) {
    return static_cast<std::uint64_t>(elapsed_whole_hours(last, now)) >= interval_hours;
}

} // namespace app::cache
