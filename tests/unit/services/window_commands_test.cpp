// The window, web-view and app services' page commands through the real bridge and registry, against the
// fake backend: what they answer, what they change, and how they reject what a page must not send.

#include "app/manifest/build_app_manifest.hpp"
#include "platform/app/builder.hpp"
#include "platform/app/manifest.hpp"
#include "platform/services/app/app_commands.hpp"
#include "platform/services/app/bundle_type.hpp"
#include "platform/services/webview/webview_commands.hpp"
#include "platform/services/window/window_commands.hpp"
#include "platform/services/window/window_handle.hpp"
#include "support/fake_runtime.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using zs::testing::FakeRuntime;

// Builds an application from the real manifest and the three real services, puts two windows into
// the fake backend and sends commands over its bridge as a page would. The second window, "setup",
// is there to show that a command acts on the window it names and on no other.
class ServiceCommands : public ::testing::Test {
protected:
    void SetUp() override {
        zs::Builder builder;
        // The services have to be registered before build(), which turns the builder into the
        // application.
        builder.service(std::make_unique<zs::WindowCommands>());
        builder.service(std::make_unique<zs::WebViewCommands>());
        // This path is what `bundle_type` is later judged by; under /usr/bin it gives "deb".
        builder.service(std::make_unique<zs::AppCommands>("zelk-solen", "/usr/bin/zelk-solen"));
        auto spec = zs::application_spec(
            app::manifest::build_app_manifest({}, app::manifest::Capabilities::ProductionAndDevelopment));
        // The builder calls this during build() to get its backend, and that is where `fake` is
        // set. Nothing may use `fake` before build() has returned.
        auto built = builder.build(std::move(spec), [this](const zs::RuntimeOptions&) {
            zs::PathEnvironment environment;
            // Points the home directory at a temporary one, so the tests do not depend on the
            // user's own files.
            environment.home = home.path().string();
            fake = FakeRuntime::create(environment);
            return zs::Result<std::shared_ptr<zs::Services>>(fake->backend());
        });
        // Must precede the move below: a failed result holds no application.
        ASSERT_TRUE(built) << built.error().message();
        app = std::move(*built);
        // No size is given, so the 800x600 that the tests first read is the default.
        zs::WindowConfig main{.label = "main", .url = "http://localhost:5173/", .title = "Zelk Solen"};
        ASSERT_TRUE(zs::create_window(fake->handle(), main));
        // A copy, so both windows load the same address and differ only in label and title.
        zs::WindowConfig setup = main;
        setup.label = "setup";
        setup.title = "Setup";
        ASSERT_TRUE(zs::create_window(fake->handle(), setup));
        // Making the windows is not part of what is tested; from here on operations() holds only
        // what a test's own calls cause.
        fake->clear_operations();
    }
    // Takes the application down while the fake runtime and the temporary home still stand.
    void TearDown() override { app.reset(); }

    // Calls `command` of window "main" from a page of an admitted origin; the answer, as "ok <json>" or
    // "error <message>", once the posted work has run.
    std::string call(const std::string& command, const std::string& args = "{}") {
        // A list rather than a single answer, so that a command which answers twice or not at all
        // is noticed.
        std::vector<zs::InvokeResponse> answers;
        zs::BridgeCall bridge_call;
        bridge_call.key = command;
        // The origin is judged by the bridge's own list of local content and not simply declared
        // local, so the calls pass the same admission as a real page's.
        bridge_call.origin = fake->command_bridge()->local_content().classify("http://localhost:5173");
        bridge_call.window_label = "main";
        bridge_call.webview_label = "main";
        // Holds its own copy of the text, so it does not matter when the bridge gets round to
        // reading it.
        bridge_call.read_arguments = [args] { return args; };
        // Collects into a local by reference, which holds only because the queues below are
        // drained before this function returns.
        fake->command_bridge()->invoke(
            std::move(bridge_call), [&](const zs::InvokeResponse& response) { answers.push_back(response); });
        // The order follows the work: what was posted may start a task on the pool, and that task
        // may post its result back. Without the last run such a command would be reported as
        // "answered 0 times".
        fake->run_posted();
        fake->run_tasks();
        fake->run_posted();
        if (answers.size() != 1)
            return "answered " + std::to_string(answers.size()) + " times";
        const auto& answer = answers.front();
        // The message is itself a JSON string; taking its value drops the quotes and escapes, so
        // the expected texts can be written plainly.
        if (!answer.ok)
            return "error " + nlohmann::json::parse(answer.json).get<std::string>();
        // Parsing and dumping again puts the answer into compact form with sorted keys, so spacing
        // and key order cannot fail a comparison.
        return "ok " + nlohmann::json::parse(answer.json).dump();
    }

    // Declared before the other two, so it is destroyed after them and the directory outlives
    // whatever uses it.
    zs::testing::TempDir home;
    std::shared_ptr<FakeRuntime> fake;
    std::unique_ptr<zs::Application> app;
};

// Sets a size and reads it back through both the window and its web view, then does the same for
// the other window to show that the two are kept apart.
TEST_F(ServiceCommands, SetSizeThenInnerSizeAnswersTheNewSize) {
    EXPECT_EQ(call("plugin:window|inner_size"), R"(ok {"height":600,"width":800})");
    // Sizes may be fractions on the way in but are whole on the way out: 1024.4 is read back as
    // 1024.
    EXPECT_EQ(call("plugin:window|set_size", R"({"width": 1024.4, "height": 700})"), "ok null");
    EXPECT_EQ(call("plugin:window|inner_size"), R"(ok {"height":700,"width":1024})");
    // The web view fills its window, so it reports the new size without a command of its own.
    EXPECT_EQ(call("plugin:webview|webview_size"), R"(ok {"height":700,"width":1024})");
    // Another window by its label; "main" keeps its size.
    EXPECT_EQ(call("plugin:window|set_size", R"({"label": "setup", "width": 300, "height": 200})"),
              "ok null");
    EXPECT_EQ(call("plugin:window|inner_size", R"({"label": "setup"})"), R"(ok {"height":200,"width":300})");
    EXPECT_EQ(call("plugin:window|inner_size"), R"(ok {"height":700,"width":1024})");
}

// Reads the state before, between and after the two commands, so an answer that never changes
// cannot pass; "setup" stays as it was.
TEST_F(ServiceCommands, MinimizeThenIsMinimized) {
    EXPECT_EQ(call("plugin:window|is_minimized"), "ok false");
    EXPECT_EQ(call("plugin:window|minimize"), "ok null");
    EXPECT_EQ(call("plugin:window|is_minimized"), "ok true");
    EXPECT_EQ(call("plugin:window|is_minimized", R"({"label": "setup"})"), "ok false");
    EXPECT_EQ(call("plugin:window|unminimize"), "ok null");
    EXPECT_EQ(call("plugin:window|is_minimized"), "ok false");
}

// Closing is a request that a handler may turn down. Here "main" has a handler that does and
// "setup" has none, so the same command hides one and removes the other.
TEST_F(ServiceCommands, CloseGoesThroughTheCloseRequest) {
    // As the program's handler for "main" does: the request is prevented and the window hidden instead.
    ASSERT_TRUE(zs::get_window(fake->handle(), "main")->on_window_event([this](zs::WindowEvent& event) {
        // The handler is given other kinds of event too, and must not hide the window on those.
        if (event.kind() == zs::WindowEvent::Kind::CloseRequested) {
            // Without this the window would be closed after all, whatever the handler does next.
            event.prevent_close();
            (void)zs::get_window(fake->handle(), "main")->hide();
        }
    }));
    // Runs anything the registration queued, so the handler is in place before the close is sent.
    fake->run_posted();
    EXPECT_EQ(call("plugin:window|close"), "ok null");
    EXPECT_TRUE(fake->has_window("main"));
    EXPECT_EQ(call("plugin:window|is_visible"), "ok false");
    // A window with no such handler goes.
    EXPECT_EQ(call("plugin:window|close", R"({"label": "setup"})"), "ok null");
    // Asked of the backend and not through a command, so the window is really gone and not merely
    // left out of an answer.
    EXPECT_FALSE(fake->has_window("setup"));
    EXPECT_EQ(call("plugin:window|get_all_windows"), R"(ok ["main"])");
}

// Mixes commands with and without a label; those without one go to "main", the window the call
// comes from.
TEST_F(ServiceCommands, ChangesReachTheNamedWindow) {
    // Text beyond ASCII has to come back unchanged from the way through JSON and the backend.
    EXPECT_EQ(call("plugin:window|set_title", R"({"title": "Ünïcode ✓"})"), "ok null");
    EXPECT_EQ(call("plugin:window|title"), R"(ok "Ünïcode ✓")");
    EXPECT_EQ(call("plugin:window|hide", R"({"label": "setup"})"), "ok null");
    EXPECT_EQ(call("plugin:window|is_visible", R"({"label": "setup"})"), "ok false");
    EXPECT_EQ(call("plugin:window|is_visible"), "ok true");
    EXPECT_EQ(call("plugin:window|internal_toggle_maximize"), "ok null");
    EXPECT_EQ(call("plugin:window|is_maximized"), "ok true");
    EXPECT_EQ(call("plugin:webview|internal_toggle_devtools"), "ok null");
    // The whole list is compared, so it checks the order and the target of each change, and also
    // that the queries in between told the backend to change nothing.
    EXPECT_EQ(fake->operations(), (std::vector<std::string>{"set-title main", "hide setup",
                                                            "toggle-maximize main", "toggle-devtools main"}));
}

// The fake has a single monitor, so the primary, the current and the only available one are the
// same.
TEST_F(ServiceCommands, MonitorsAndTheCursor) {
    // The work area starts 32 pixels down and is 1080 - 32 = 1048 high, so it differs from the
    // full size and the two cannot be mixed up unseen.
    const std::string monitor =
        R"({"name":"fake","position":{"x":0,"y":0},"scale_factor":1.0,"size":{"height":1080,"width":1920},)"
        R"("work_area":{"position":{"x":0,"y":32},"size":{"height":1048,"width":1920}}})";
    EXPECT_EQ(call("plugin:window|primary_monitor"), "ok " + monitor);
    EXPECT_EQ(call("plugin:window|current_monitor"), "ok " + monitor);
    EXPECT_EQ(call("plugin:window|available_monitors"), "ok [" + monitor + "]");
    // The right edge is exclusive: on a monitor 1920 wide, 1919.5 is still inside, while 1920
    // belongs to none and answers null, as does -1 on the left.
    EXPECT_EQ(call("plugin:window|monitor_from_point", R"({"x": 1919.5, "y": 0})"), "ok " + monitor);
    EXPECT_EQ(call("plugin:window|monitor_from_point", R"({"x": 1920, "y": 0})"), "ok null");
    EXPECT_EQ(call("plugin:window|monitor_from_point", R"({"x": -1, "y": 5})"), "ok null");
    EXPECT_EQ(call("plugin:window|cursor_position"), R"(ok {"x":100,"y":200})");
}

// The name, version and identifier come from the manifest given in SetUp, the bundle type from the
// path of the executable given to the service there.
TEST_F(ServiceCommands, AppAnswersFromTheManifest) {
    EXPECT_EQ(call("plugin:app|name"), R"(ok "Zelk Solen")");
    EXPECT_EQ(call("plugin:app|version"), R"(ok "1.0.0")");
    EXPECT_EQ(call("plugin:app|identifier"), R"(ok "com.zelksolen.desktop")");
    EXPECT_EQ(call("plugin:app|toolkit_version"), R"(ok "1.0.0")");
    EXPECT_EQ(call("plugin:app|bundle_type"), R"(ok "deb")");
    EXPECT_EQ(call("plugin:webview|get_all_webviews"),
              R"(ok [{"label":"main","window_label":"main"},{"label":"setup","window_label":"setup"}])");
}

// One call that must be refused, with the exact message it gets. The command is written without
// its "plugin:" prefix, which the test adds.
struct BadInput {
    // Becomes part of the test's name, so it may hold only letters and digits and must be unique
    // in the list.
    const char* name;
    const char* command;
    // A plain function pointer, which a lambda without captures converts to.
    std::string (*args)(); // made in the test: some are a megabyte
    const char* answer;
};

// gtest finds this by the argument's type and prints the name; otherwise it would fall back to
// dumping the raw bytes of the struct.
void PrintTo(const BadInput& c, std::ostream* out) {
    *out << c.name;
}

// Joins the fixture with gtest's parameter, so that each case gets its own application and starts
// from unchanged windows.
class ServiceCommandsBadInput : public ServiceCommands, public ::testing::WithParamInterface<BadInput> {};

// A refusal has two halves: the message, and that nothing was done. The second is checked against
// the list of operations as well as the window's size and title.
TEST_P(ServiceCommandsBadInput, IsRejectedReadablyAndChangesNothing) {
    const BadInput& c = GetParam();
    EXPECT_EQ(call(std::string("plugin:") + c.command, c.args()), c.answer);
    // Large arguments are read on the pool: the bridge's own post and spawn are no change to a window.
    std::vector<std::string> changes = fake->operations();
    // Only these two are filtered out; any other entry counts as a change.
    std::erase_if(changes, [](const std::string& op) { return op == "post" || op == "spawn"; });
    EXPECT_EQ(changes, std::vector<std::string>{});
    EXPECT_EQ(call("plugin:window|inner_size"), R"(ok {"height":600,"width":800})");
    EXPECT_EQ(call("plugin:window|title"), R"(ok "Zelk Solen")");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceCommandsBadInput,
    ::testing::Values(
        BadInput{"NotAnObject", "window|center", []() -> std::string { return "[]"; },
                 "error Command plugin:window|center: arguments must be an object"},
        BadInput{"LabelOfNoWindow", "window|center",
                 []() -> std::string { return R"({"label": "nowhere"})"; },
                 "error Command plugin:window|center: argument 'label' names no window"},
        BadInput{"LabelNotAString", "window|hide", []() -> std::string { return R"({"label": 7})"; },
                 "error Command plugin:window|hide: argument 'label' must be a string"},
        BadInput{"HugeLabel", "window|close",
                 []() -> std::string { return R"({"label": ")" + std::string(1024 * 1024, 'm') + R"("})"; },
                 "error Command plugin:window|close: argument 'label' names no window"},
        BadInput{"QueryOfNoWindow", "window|inner_size", []() -> std::string { return R"({"label": ""})"; },
                 "error Command plugin:window|inner_size: argument 'label' names no window"},
        BadInput{"SizeMissing", "window|set_size", []() -> std::string { return R"({"width": 10})"; },
                 "error Command plugin:window|set_size: argument 'height' is missing"},
        BadInput{"SizeNotANumber", "window|set_size",
                 []() -> std::string { return R"({"width": "10", "height": 10})"; },
                 "error Command plugin:window|set_size: argument 'width' must be a number"},
        BadInput{"SizeNull", "window|set_size",
                 []() -> std::string { return R"({"width": null, "height": 10})"; },
                 "error Command plugin:window|set_size: argument 'width' must be a number"},
        BadInput{"SizeZero", "window|set_size",
                 []() -> std::string { return R"({"width": 0, "height": 10})"; },
                 "error Command plugin:window|set_size: argument 'width' must be from 1 to 16384"},
        BadInput{"SizeNegative", "window|set_size",
                 []() -> std::string { return R"({"width": 10, "height": -5})"; },
                 "error Command plugin:window|set_size: argument 'height' must be from 1 to 16384"},
        BadInput{"SizeHuge", "window|set_size",
                 []() -> std::string { return R"({"width": 1e9, "height": 10})"; },
                 "error Command plugin:window|set_size: argument 'width' must be from 1 to 16384"},
        BadInput{"SizeJustOver", "window|set_size",
                 []() -> std::string { return R"({"width": 16384.5, "height": 10})"; },
                 "error Command plugin:window|set_size: argument 'width' must be from 1 to 16384"},
        BadInput{"SizeOfNoWindow", "window|set_size",
                 []() -> std::string { return R"({"label": "gone", "width": 10, "height": 10})"; },
                 "error Command plugin:window|set_size: argument 'label' names no window"},
        BadInput{"TitleMissing", "window|set_title", []() -> std::string { return "{}"; },
                 "error Command plugin:window|set_title: argument 'title' is missing"},
        BadInput{"TitleOfOneMegabyte", "window|set_title",
                 []() -> std::string { return R"({"title": ")" + std::string(1024 * 1024, 'x') + R"("})"; },
                 "error Command plugin:window|set_title: argument 'title' must be at most 4096 bytes long"},
        BadInput{"TitleWithNul", "window|set_title",
                 []() -> std::string { return R"({"title": "a\u0000b"})"; },
                 "error Command plugin:window|set_title: argument 'title' must not contain a NUL character"},
        BadInput{"PointMissing", "window|monitor_from_point", []() -> std::string { return R"({"x": 1})"; },
                 "error Command plugin:window|monitor_from_point: argument 'y' is missing"},
        BadInput{"WebViewOfNoWindow", "webview|webview_size",
                 []() -> std::string { return R"({"label": "nowhere"})"; },
                 "error Command plugin:webview|webview_size: argument 'label' names no web view"},
        BadInput{"DevtoolsOfNoWindow", "webview|internal_toggle_devtools",
                 []() -> std::string { return R"({"label": []})"; },
                 "error Command plugin:webview|internal_toggle_devtools: argument 'label' must be a string"}),
    [](const ::testing::TestParamInfo<BadInput>& c) { return std::string(c.param.name); });

// An executable's path and the environment it runs in, with the kind of installation that follows
// from them.
struct InstallCase {
    const char* name;
    const char* executable;
    const char* xdg_data_home; // "" for none
    const char* type;
};

// Keeps gtest's output to the case's name in place of the struct's raw bytes.
void PrintTo(const InstallCase& c, std::ostream* out) {
    *out << c.name;
}

// Needs no application: the function under test takes all it works from as arguments.
class BundleType : public ::testing::TestWithParam<InstallCase> {};

TEST_P(BundleType, TellsHowThisCopyWasInstalled) {
    const InstallCase& c = GetParam();
    zs::PathEnvironment environment;
    environment.home = "/home/ann";
    // An empty string leaves the variable unset, which is a different case from setting it to an
    // empty value.
    if (*c.xdg_data_home)
        environment.xdg_data_home = c.xdg_data_home;
    EXPECT_EQ(zs::bundle_type(c.executable, environment, "zelk-solen"), c.type);
}

// Paths are compared by whole components and after "..": "/usrlocal" is not under "/usr", and
// "/usr/../opt" leads to "/opt", so both are "dev". A user's copy must lie inside the versions
// directory, which is why that directory itself does not count. The relative value "rel" is
// ignored and the default under the home directory, /home/ann/.local/share, is used, so that case
// is still "user". An empty path falls through to "dev".
INSTANTIATE_TEST_SUITE_P(
    Cases, BundleType,
    ::testing::Values(
        InstallCase{"SystemPackage", "/usr/bin/zelk-solen", "", "deb"},
        InstallCase{"SystemLibexec", "/usr/lib/zelk-solen/zelk-solen", "", "deb"},
        InstallCase{"UserInstall", "/home/ann/.local/share/zelk-solen/versions/1.0.0/bin/zelk-solen", "",
                    "user"},
        InstallCase{"UserInstallUnderXdg", "/data/zelk-solen/versions/1.0.0/zelk-solen", "/data", "user"},
        InstallCase{"RelativeXdgIgnored", "/home/ann/.local/share/zelk-solen/versions/1/zelk-solen", "rel",
                    "user"},
        InstallCase{"VersionsDirectoryItself", "/home/ann/.local/share/zelk-solen/versions", "", "dev"},
        InstallCase{"PrefixOfAComponent", "/usrlocal/bin/zelk-solen", "", "dev"},
        InstallCase{"DotDotOutOfUsr", "/usr/../opt/zelk-solen", "", "dev"},
        InstallCase{"BuildTree", "/work/build/src/zelk-solen", "", "dev"},
        InstallCase{"Unknown", "", "", "dev"}),
    [](const ::testing::TestParamInfo<InstallCase>& c) { return std::string(c.param.name); });

} // namespace
