#pragma once
// At most `max` events per key in any rolling window of `window`: a page cannot flood the desktop with
// notifications or started programs. Not thread-safe; the caller holds its lock.

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <string>

namespace zs::plugins {

class RateLimit {
public:
    using Clock = std::chrono::steady_clock;

    RateLimit(std::size_t max, Clock::duration window) : m_max(max), m_window(window) {}

    // Counts `count` events of `key` at `now`, or none and false when they would pass the limit.
    bool take(const std::string& key, std::size_t count, Clock::time_point now);

    std::size_t max() const { return m_max; }
    Clock::duration window() const { return m_window; }

private:
    std::size_t m_max;
    Clock::duration m_window;
    std::map<std::string, std::deque<Clock::time_point>> m_recent;
};

} // namespace zs::plugins
