#include "plugins/rate_limit.hpp"

namespace zs::plugins {

bool RateLimit::take(const std::string& key, std::size_t count, Clock::time_point now) {
    // Keys with nothing recent go, so the map holds only the keys counted lately.
    for (auto it = m_recent.begin(); it != m_recent.end();) {
        auto& times = it->second;
        while (!times.empty() && now - times.front() >= m_window)
            times.pop_front();
        it = times.empty() ? m_recent.erase(it) : std::next(it);
    }
    auto& times = m_recent[key];
    if (times.size() + count > m_max) {
        if (times.empty())
            m_recent.erase(key);
        return false;
    }
    times.insert(times.end(), count, now);
    return true;
}

} // namespace zs::plugins
