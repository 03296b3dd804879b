#pragma once
// Hooks that let the gui tests drive the real program. They exist only in builds with the development
// capability (debug and test builds); release builds read no environment variable of their own.

#include <optional>
#include <string>

namespace zs::gtk::test_hooks {

// ZS_TEST_MAIN_URL: the address window "main" loads in place of the start address.
std::optional<std::string> main_url_override();
// ZS_TEST_PERMISSION_ANSWER=allow|deny: permission prompts are answered at once with it.
std::optional<bool> permission_answer();
// ZS_TEST_MOCK_CAPTURE=1: web views see the engine's mock microphone and camera in place of real devices.
bool mock_capture_devices();
// ZS_TEST_CONTROL: the path of a Unix socket on which the tests run scripts in a window's web view.
std::optional<std::string> control_socket();

} // namespace zs::gtk::test_hooks
