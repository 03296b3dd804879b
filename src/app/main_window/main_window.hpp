#pragma once
// The main window "main" is never closed for good: closing it hides it, and these routines bring it back.

#include "platform/runtime/app_handle.hpp"
#include "platform/services/window/window.hpp"
#include "platform/services/window/window_handle.hpp"

#include <string>
#include <vector>

namespace app::main_window {

inline constexpr const char* kMainWindow = "main";

// Shows, unminimizes and focuses "main", in that order, ignoring each result; nothing when it is absent.
void reveal_main_window(const zs::AppHandle& app);

// Attached to "main": a close request is prevented and "main" hidden instead. Other events: nothing.
void handle_main_window_event(const zs::WindowHandle& main, zs::WindowEvent& event);

// The run-event handler: a reopen while no window is visible reveals "main". It never vetoes an exit.
void handle_run_event(const zs::AppHandle& app, const zs::RunEvent& event);

// A second launch (on the task pool): reveals "main". Its arguments and working directory are not read.
void handle_second_instance(const zs::AppHandle& app, std::vector<std::string> args, std::string cwd);

} // namespace app::main_window
