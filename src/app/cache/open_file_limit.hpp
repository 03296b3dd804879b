#pragma once
// The process's limit on open descriptors.

#include "platform/core/error.hpp"

#include <sys/resource.h>

namespace app::cache {

// Raises the soft RLIMIT_NOFILE to the hard limit, so that walks of deep trees and many web-engine files
// do not run out of descriptors at the usual soft limit of 1,024. Returns the soft limit now in force.
zs::Result<rlim_t> raise_open_file_limit();

} // namespace app::cache
