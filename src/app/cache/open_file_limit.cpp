/*
 * Lifts the soft descriptor limit to the hard one, which needs no privilege.
 */
#include "app/cache/open_file_limit.hpp"

#include <cerrno>

namespace app::cache {

zs::Result<rlim_t> raise_open_file_limit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return zs::fail_errno(errno);
    // Already at the ceiling, so setrlimit is skipped.
    if (limit.rlim_cur == limit.rlim_max)
        return limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return zs::fail_errno(errno);
    return limit.rlim_cur;
}

} // namespace app::cache
