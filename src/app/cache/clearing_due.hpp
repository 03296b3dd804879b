#pragma once
// When an automatic clearing falls due.

#include "app/cache/rfc3339.hpp"

#include <cstdint>

namespace app::cache {

// Whole hours from `last` to `now`, truncated toward zero; negative when `last` lies ahead of `now`.
std::int64_t elapsed_whole_hours(UtcInstant last, UtcInstant now);

// Due once the elapsed whole hours, read as an unsigned number, reach the interval. So an interval of 0 is
// always due, a last time an hour or more ahead of `now` is due at once (its negative count reads as a
// huge one), and a last time less than an hour ahead counts as 0 hours.
bool is_clearing_due(UtcInstant last, UtcInstant now, std::uint64_t interval_hours);

} // namespace app::cache
