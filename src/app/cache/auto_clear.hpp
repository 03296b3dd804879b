#pragma once
// The automatic clearing task: once a minute it reads "cache-settings.json" in the application data
// directory and, when the configured hours have passed since the recorded time, clears all browsing data of
// "main" (type "all") or the HTTP cache (any other type), records the time of the check and logs it.

#include "app/cache/rfc3339.hpp"
#include "platform/runtime/app_handle.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace app::cache {

inline constexpr std::chrono::seconds auto_clear_check_interval{60};

// What one check hands to the next. Normally nothing: the settings file holds the state. Only when a
// clearing could not be recorded in the file does the task keep the time itself, so a file it may not
// replace does not make every later check clear again.
struct AutoClearMemory {
    struct UnrecordedClearing {
        std::string file_time; // the file's `last_auto_cleared_at` text when the clearing was done
        UtcInstant cleared_at; // the time of that check
    };
    std::optional<UnrecordedClearing> unrecorded;
};

// One check at the UTC time `now`. Runs to its end without waiting; meant for a task-pool thread.
void run_auto_clear_check(const zs::AppHandle& app, UtcInstant now, AutoClearMemory& memory);

// Starts the task for the life of the process and returns at once: the first check comes a minute from
// now, each later one a minute after the previous check ended. No worker is held while it waits.
void start_auto_clear_scheduler(zs::AppHandle app);

} // namespace app::cache
