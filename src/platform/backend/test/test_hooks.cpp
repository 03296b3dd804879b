/*
 * Turns environment variables into backend hooks, read once when the backend is created. Each hook
 * is independent, and one whose variable is unset leaves the backend's normal behaviour in place.
 */
#include "platform/backend/test/test_hooks.hpp"

#include "platform/backend/backend_gtk.hpp"
#include "platform/backend/test/test_control.hpp"
#include "platform/core/logger.hpp"

#include <cstdlib>

namespace zs::gtk::test {

namespace {

// A variable set to nothing counts as unset.
std::optional<std::string> variable(const char* name) {
    if (const char* value = std::getenv(name); value && *value)
        return std::string(value);
    return std::nullopt;
}

// Anything but the two exact words, "Allow" included, gives no answer rather than a refusal.
std::optional<bool> permission_answer() {
    auto answer = variable("ZS_TEST_PERMISSION_ANSWER");
    if (!answer || (*answer != "allow" && *answer != "deny"))
        return std::nullopt;
    return *answer == "allow";
}

BackendHooks hooks_from_environment() {
    BackendHooks hooks;
    if (auto url = variable("ZS_TEST_MAIN_URL"))
        hooks.window_address = [url = *url](const WindowConfig& config) -> std::optional<std::string> {
            // No value for the other windows, so only "main" is redirected.
            if (config.label != "main")
                return std::nullopt;
            return url;
        };
    // Only exactly "1" turns the mock devices on; "true" or an unset variable does not.
    hooks.web_views = WebViewHooks{.permission_answer = permission_answer(),
                                   .mock_capture_devices = variable("ZS_TEST_MOCK_CAPTURE") == "1"};
    if (auto socket = variable("ZS_TEST_CONTROL"))
        hooks.on_created = [socket = *socket](Services& services,
                                              const std::shared_ptr<GtkWebViews>& web_views) {
            // The registry becomes the control's owner, as nothing else holds it past this call. A
            // socket that could not be made leaves nothing to provide, and start-up continues.
            if (auto control = TestControl::start(socket, web_views))
                if (auto kept = services.provide<TestControl>(std::move(control)); !kept)
                    log::warn("zs::test", "test control socket not kept: " + kept.error().message());
        };
    return hooks;
}

} // namespace

Result<std::shared_ptr<Services>> create_backend_from_environment(const RuntimeOptions& options) {
    return create_backend(options, hooks_from_environment());
}

} // namespace zs::gtk::test
