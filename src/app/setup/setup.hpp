#pragma once
// First-run setup: the first-run marker, the setup window with its page, completion of setup, and the
// launch-at-login commands. Everything here runs on the main thread.

#include "platform/core/error.hpp"
#include "platform/runtime/app_handle.hpp"
#include "platform/services/window/window.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace app::setup {

// The marker's file name in the application data directory; its presence alone means "complete".
inline constexpr std::string_view marker_file_name = "setup-complete";
// The page copy's file name in the application data directory.
inline constexpr std::string_view page_file_name = "_setup.html";
inline constexpr std::string_view window_label = "setup";
inline constexpr std::string_view window_title = "Zelk Solen \u2014 Setup";
inline constexpr double window_width = 520;
inline constexpr double window_height = 580;

// True when anything the file system can describe (links followed) is at the marker path, and also when
// the application data directory cannot be resolved. Never fails, changes nothing.
bool is_setup_complete(const zs::AppHandle& app);

// Creates the application data directory and writes the marker ("1"), truncating in place.
zs::Result<void> mark_complete(const zs::AppHandle& app);

// The setup page exactly as compiled in.
std::string_view setup_page();

// The file URL of an absolute path: every byte that a URL path may not hold as itself, or that would end
// the path or change what it names ('%', '#', '?', '\\', blanks, controls, bytes of 0x80 and above), is
// percent-encoded, so the URL names exactly that file whatever the path holds.
std::string file_url(const std::filesystem::path& absolute_path);

// Hides "main", writes the page copy, opens window "setup" on it and attaches the event handler.
zs::Result<void> show_setup_window(const zs::AppHandle& app);

// The setup window's event handler: its destruction completes setup and brings "main" forward. A
// destruction that the application's exit causes is not a completion.
void handle_setup_window_event(const zs::AppHandle& app, const zs::WindowEvent& event);

// Commands of the hosted page.
zs::Result<void> setup_complete_setup(const zs::AppHandle& app);
zs::Result<bool> setup_check_autostart(const zs::AppHandle& app);
zs::Result<bool> setup_enable_autostart(const zs::AppHandle& app);
zs::Result<bool> setup_disable_autostart(const zs::AppHandle& app);

} // namespace app::setup
