#pragma once
// The main thread's event loop, the task pool beside it, and the orderly exit. Every method is safe from any
// thread, except run_loop, which runs on the main thread.

#include "platform/core/error.hpp"

#include <chrono>
#include <functional>
#include <string_view>

namespace zs {

// What the event loop delivers to the application as it runs.
struct RunEvent {
    enum class Kind { Ready, Reopen, ExitRequested, Exit, Other };
    Kind kind = Kind::Other;
    // For Reopen: whether any window of the program is visible.
    bool has_visible_windows = false;
    // For ExitRequested and Exit: the status the process ends with.
    int exit_code = 0;
};

class EventLoop {
public:
    static constexpr std::string_view service_name = "event loop";

    virtual ~EventLoop() = default;

    virtual bool is_main_thread() const = 0;
    // Queues `task` on the main thread (FIFO). Fails once the event loop no longer accepts messages.
    virtual Result<void> post(std::function<void()> task) = 0;
    virtual void spawn(std::function<void()> task) = 0;
    virtual void spawn_after(std::chrono::steady_clock::duration delay, std::function<void()> task) = 0;

    // Orderly exit: plugins' exit work on the main thread, logger flushed, then the process ends.
    virtual Result<void> exit(int status) = 0;
    // Ends the process at once with `status`, the logger flushed, for when an orderly exit cannot be had.
    virtual void end_process(int status);

    // Runs on the calling thread, which must be the main thread, and delivers every run event to `on_event`
    // there: Ready once the loop runs, then ExitRequested and Exit when an exit is carried out. Returns the
    // exit's status after the Exit event has been delivered.
    virtual int run_loop(std::function<void(RunEvent&)> on_event) = 0;
};

} // namespace zs
