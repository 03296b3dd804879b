/*
 * Flushes the log, stdout and stderr before _exit, which skips exit handlers and stdio flushing;
 * refuses tray requests.
 */
#include "platform/runtime.hpp"

#include "platform/logger.hpp"

#include <cstdio>
#include <unistd.h>

namespace zs {

void Runtime::end_process(int status) {
    log::flush();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

Result<std::string> Runtime::build_tray(TrayOptions) {
    return fail_message("status items are not available");
}

} // namespace zs
