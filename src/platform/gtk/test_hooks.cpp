/*
 * Turns environment variables into typed test settings through one reader, which yields nothing
 * unless ZS_DEV_CAPABILITY is defined.
 */
#include "platform/gtk/test_hooks.hpp"

#include <cstdlib>

namespace zs::gtk::test_hooks {

namespace {
std::optional<std::string> variable([[maybe_unused]] const char* name) {
#ifdef ZS_DEV_CAPABILITY
    // A variable set to the empty string counts as unset.
    if (const char* value = std::getenv(name); value && *value)
        return std::string(value);
#endif
    return std::nullopt;
}
} // namespace

std::optional<std::string> main_url_override() {
    return variable("ZS_TEST_MAIN_URL");
}

std::optional<bool> permission_answer() {
    auto answer = variable("ZS_TEST_PERMISSION_ANSWER");
    // Any other spelling, such as "Allow", counts as no answer, not as a refusal.
    if (!answer || (*answer != "allow" && *answer != "deny"))
        return std::nullopt;
    return *answer == "allow";
}

bool mock_capture_devices() {
    return variable("ZS_TEST_MOCK_CAPTURE") == "1";
}

std::optional<std::string> control_socket() {
    return variable("ZS_TEST_CONTROL");
}

} // namespace zs::gtk::test_hooks
