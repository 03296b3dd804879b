#include "platform/core/process.hpp"

#include "platform/core/logger.hpp"

#include <cstdio>
#include <unistd.h>

namespace zs {

void end_process(int status) {
    log::flush();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

void fail_startup(std::string_view message) {
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    end_process(kStartupFailureStatus);
}

} // namespace zs
