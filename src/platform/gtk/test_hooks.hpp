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

} // namespace zs::gtk::test_hooks
