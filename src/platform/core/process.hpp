#pragma once
// Ending the process: the logger is flushed and the process ends at once with `_exit`, so no static
// destructor or detached task runs past this point. Safe from any thread.

#include <string_view>

namespace zs {

[[noreturn]] void end_process(int status);

// A fatal start-up failure: `message` and a line feed on standard error, then end_process(101).
[[noreturn]] void fail_startup(std::string_view message);

inline constexpr int kStartupFailureStatus = 101;

} // namespace zs
