#pragma once
// Ending the process: the logger is flushed and the process ends at once with `_exit`, so no static
// destructor or detached task runs past this point. Safe from any thread.

#include <string>
#include <string_view>
#include <vector>

namespace zs {

[[noreturn]] void end_process(int status);

// A fatal start-up failure: `message` and a line feed on standard error, then end_process(101).
[[noreturn]] void fail_startup(std::string_view message);

inline constexpr int kStartupFailureStatus = 101;

// A program to run in place of this process: its file and its whole argument list, argv[0] included.
struct ProcessImage {
    std::string program;
    std::vector<std::string> argv;
};

// Makes the next end_process, whatever its status, replace this process with `image` (same process id,
// environment and working directory; every descriptor but the standard three closed, no signal blocked)
// instead of ending it: the way to start the program again once its orderly exit work is done. Should
// that fail, the reason goes to standard error and the process ends with kReplaceFailureStatus.
void replace_process_at_end(ProcessImage image);

inline constexpr int kReplaceFailureStatus = 1;

// Reaps, as they end, the children that this process has before it starts any: those of an image that it
// replaced (replace_process_at_end), which the image that runs now neither started nor waits for, and
// which would otherwise stay zombies until the process ends. Waits for these process ids alone, never
// for any child (so no child watch of another library loses its child); those still running are waited
// for on a thread of their own. Call it first thing at start, before anything starts a child.
void reap_children_of_previous_image();

} // namespace zs
