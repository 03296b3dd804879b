// The setup window on the real GTK backend: what a second showing answers while the first is open, and
// where the answers given to its permission prompts count.

#include "app/setup/setup.hpp"
#include "bridge_app.hpp"
#include "platform/services/webview/site_permissions.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

namespace {

TEST(RuntimeSetupWindow, ASecondShowingIsRefusedWithTheWebViewMessage) {
    zs::gui::BridgeApp bridge_app{nullptr};
    const zs::AppHandle app = bridge_app.app();
    ASSERT_TRUE(app::setup::show_setup_window(app));
    WebKitWebView* first = bridge_app.view("setup");
    ASSERT_TRUE(first);

    auto again = app::setup::show_setup_window(app);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "a webview with label `setup` already exists");
    EXPECT_EQ(bridge_app.view("setup"), first) << "the open window stays as it is";
}

// The setup page asks on the program's behalf: the workspace's sites must not ask again.
TEST(RuntimeSetupWindow, AnAnswerGivenThereCountsForTheProgramsSites) {
    zs::gui::BridgeApp bridge_app{nullptr, {}, {.permission_answer = true, .mock_capture_devices = true}};
    ASSERT_TRUE(app::setup::show_setup_window(bridge_app.app()));
    WebKitWebView* view = bridge_app.view("setup");
    ASSERT_TRUE(view);
    ASSERT_TRUE(bridge_app.run_until([&] { return !webkit_web_view_is_loading(view); }));
    EXPECT_EQ(bridge_app.run(view,
                             "const stream = await navigator.mediaDevices.getUserMedia({ audio: true });"
                             "stream.getTracks().forEach((t) => t.stop()); return 'granted';"),
              "granted");

    const zs::SitePermissions remembered(bridge_app.home() /
                                         ".local/share/WebKit/com.zelksolen.desktop/site-permissions.json");
    for (const char* site : {"https://app.zelksolen.com", "https://zelksolen.com"}) {
        EXPECT_EQ(remembered.decision(site, zs::SitePermission::Microphone), true) << site;
        EXPECT_EQ(remembered.decision(site, zs::SitePermission::Notifications), std::nullopt) << site;
    }
    EXPECT_EQ(remembered.decision("https://elsewhere.example", zs::SitePermission::Microphone), std::nullopt);
}

} // namespace
