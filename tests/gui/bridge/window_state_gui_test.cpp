// The autostart and window-state plugins' page commands through the real bridge on GTK windows: the
// autostart entry the page switches on and off, and a window that the page saves, that is then moved and
// resized, and that restoring puts back.

#include "app/lib/dispatch_command.hpp"
#include "bridge_app.hpp"
#include "loopback_server.hpp"
#include "platform/fs/fs.hpp"
#include "plugins/autostart/autostart_plugin.hpp"
#include "plugins/window_state/window_state_plugin.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

namespace {

using namespace std::chrono_literals;
using zs::gui::BridgeApp;
using zs::gui::settle_call;

// A vector filled by push_back, since the elements are unique_ptrs and an initializer list could
// only copy them.
std::vector<std::unique_ptr<zs::Plugin>> plugins() {
    std::vector<std::unique_ptr<zs::Plugin>> all;
    all.push_back(std::make_unique<zs::plugins::AutostartPlugin>(zs::plugins::AutostartPlugin::Options{
        .launcher = zs::plugins::AutostartPlugin::Launcher::LaunchAgent, .args = std::nullopt}));
    all.push_back(std::make_unique<zs::plugins::WindowStatePlugin>(
        zs::plugins::WindowStatePlugin::Options{.flags = 0}));
    return all;
}

// GoogleTest builds a new fixture for each test, so the tests share no window or server. Members
// go in reverse order: the server first, then the bridge app with its plugins.
class PluginPagesOnGtk : public ::testing::Test {
protected:
    PluginPagesOnGtk()
        : server([](const zs::gui::HttpRequest&) {
              zs::gui::HttpResponse page;
              page.body = "<!doctype html><title>page</title><p>page</p>";
              return page;
          }) {}

    // A fatal failure here makes GoogleTest skip the test body, so the bodies use `view` without
    // checking it.
    void SetUp() override {
        view = bridge_app.open("main", server.localhost_url("/"));
        ASSERT_TRUE(view);
    }
    // `args` is JSON text. The result is one string, "ok " or "error " followed by the settled
    // value as JSON, which the tests compare as text.
    std::string call(const std::string& command, const std::string& args = "{}") {
        return bridge_app.run(view, settle_call(command, args), 20s);
    }
    GtkWindow* window() const { return GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))); }
    std::pair<int, int> position() const {
        int x = 0;
        int y = 0;
        gtk_window_get_position(window(), &x, &y);
        return {x, y};
    }
    // Waits until the X server has the window where it was asked to be.
    bool lands_at(int x, int y) {
        // A move is only a request to the window manager, so the position is asked for again until
        // both coordinates match exactly.
        return bridge_app.run_until([&] { return position() == std::pair{x, y}; }, 10s);
    }
    // Only builds the path. A test that writes the file itself has to create the directory first.
    std::filesystem::path state_file() const {
        return bridge_app.home() / ".local/share/com.zelksolen.desktop/.window-state.json";
    }

    BridgeApp bridge_app{app::lib::dispatch_command, plugins()};
    zs::gui::LoopbackServer server;
    WebKitWebView* view = nullptr;
};

// Goes once round the cycle of off, on and off, asking the plugin at each stage and looking at the
// entry on disk as well.
TEST_F(PluginPagesOnGtk, AutostartEntryFollowsThePage) {
    const auto entry = bridge_app.home() / ".config/autostart/com.zelksolen.desktop.desktop";
    EXPECT_EQ(call("plugin:autostart|is_enabled"), "ok false");
    EXPECT_EQ(call("plugin:autostart|enable"), "ok null");
    EXPECT_EQ(call("plugin:autostart|is_enabled"), "ok true");
    auto text = zs::fs::read_file(entry);
    ASSERT_TRUE(text) << text.error().message();
    // The leading newline ties the match to the start of a line, so a key that merely ends in
    // Exec, such as TryExec, does not count.
    EXPECT_NE(text->find("\nExec="), std::string::npos) << *text;
    // A command outside the plugin has to agree with it, so this must run while the entry is still
    // enabled.
    EXPECT_EQ(call("setup_check_autostart"), "ok true");
    EXPECT_EQ(call("plugin:autostart|disable"), "ok null");
    EXPECT_EQ(call("plugin:autostart|is_enabled"), "ok false");
    // Disabling has to remove the entry; a file left behind and marked as off would fail here.
    EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST_F(PluginPagesOnGtk, RestoreBringsBackWhatWasSaved) {
    ASSERT_EQ(call("plugin:window|set_size", R"({"width": 700, "height": 500})"), "ok null");
    // The move has to land before the save below, or the file could record the earlier position.
    gtk_window_move(window(), 150, 120);
    ASSERT_TRUE(lands_at(150, 120));

    ASSERT_EQ(call("plugin:window-state|save_window_state", R"({"flags": ["size", "position", "visible"]})"),
              "ok null");
    auto text = zs::fs::read_file(state_file());
    ASSERT_TRUE(text) << text.error().message();
    // Comparing parsed JSON ignores key order and spacing but is otherwise exact: another window
    // or one more key beside these five would fail.
    EXPECT_EQ(nlohmann::json::parse(*text),
              nlohmann::json::parse(
                  R"({"main": {"x": 150, "y": 120, "width": 700, "height": 500, "visible": true}})"));

    // Size and place both differ from the saved ones, so a restore that did nothing could not
    // pass.
    ASSERT_EQ(call("plugin:window|set_size", R"({"width": 420, "height": 300})"), "ok null");
    gtk_window_move(window(), 600, 400);
    ASSERT_TRUE(lands_at(600, 400));

    // The flags are a number here and a list of names in the save above, so both forms are
    // exercised. The two checks that follow expect place and size back.
    EXPECT_EQ(call("plugin:window-state|restore_state", R"({"label": "main", "flags": 3})"), "ok null");
    EXPECT_TRUE(lands_at(150, 120)) << position().first << "," << position().second;
    // Compared as text, so height has to come before width.
    EXPECT_EQ(call("plugin:window|inner_size"), R"(ok {"height":500,"width":700})");
}

TEST_F(PluginPagesOnGtk, APlaceNoMonitorShowsIsBroughtBackOnScreen) {
    ASSERT_TRUE(zs::fs::create_dir_all(state_file().parent_path()));
    // Written by hand with a place but no size or visibility, so the restore also has to cope with
    // an entry that lacks those keys.
    ASSERT_TRUE(zs::fs::write_file_atomic(state_file(), R"({"main": {"x": -6000, "y": 9000}})"));
    // Starts from a known place on screen, so that arriving in the corner later shows that the
    // restore moved the window.
    gtk_window_move(window(), 500, 300);
    ASSERT_TRUE(lands_at(500, 300));
    const std::string monitor = call("plugin:window|current_monitor");
    const std::string outer = call("plugin:window|outer_size");
    // Both answers must be successes before substr(3) cuts off "ok "; what remains of an error
    // would not parse as JSON.
    ASSERT_TRUE(monitor.starts_with("ok ") && outer.starts_with("ok ")) << monitor << outer;
    const auto area = nlohmann::json::parse(monitor.substr(3))["work_area"];
    const int height = nlohmann::json::parse(outer.substr(3))["height"].get<int>();

    // Called without arguments, so label and flags are left to the command's defaults.
    EXPECT_EQ(call("plugin:window-state|restore_state"), "ok null");
    // Off to the left and below: in the work area's bottom left corner, the whole window on it.
    const int left = area["position"]["x"].get<int>();
    // The bottom edge of the work area less the window's outer height. With an area starting at y
    // 30 and 1000 high, a window 600 high belongs at 430.
    const int top = area["position"]["y"].get<int>() + area["size"]["height"].get<int>() - height;
    EXPECT_TRUE(lands_at(left, top)) << position().first << "," << position().second << " for " << left << ","
                                     << top;
}

// The file is well-formed JSON with a string where a number belongs, so the refusal concerns the
// value's type and not the syntax. Only the start of the message is compared, which leaves the
// rest free to vary.
TEST_F(PluginPagesOnGtk, ADamagedStateFileIsARefusal) {
    ASSERT_TRUE(zs::fs::create_dir_all(state_file().parent_path()));
    ASSERT_TRUE(zs::fs::write_file_atomic(state_file(), R"({"main": {"x": "far"}})"));
    const std::string answer = call("plugin:window-state|restore_state");
    EXPECT_TRUE(answer.starts_with(
        R"(error "Command plugin:window-state|restore_state: cannot read the window state file )"))
        << answer;
    // The refusal must leave the window visible and the bridge still answering.
    EXPECT_EQ(call("plugin:window|is_visible"), "ok true");
}

} // namespace
