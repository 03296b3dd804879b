// Every refusal of a service's or plugin's command reaches the page as "Command <key>: <why>", whichever
// service it comes from and whether the command answers at once, later or from the task pool: the key
// once, never missing, never twice.

#include "platform/runtime/command_registry.hpp"
#include "plugins/notification/notification_plugin.hpp"
#include "plugins/shell/shell_plugin.hpp"
#include "plugins/store/store_plugin.hpp"
#include "plugins/updater/updater_plugin.hpp"
#include "support/fake_runtime.hpp"
#include "support/fake_site_permissions.hpp"
#include "support/fake_url_opener.hpp"
#include "support/plugin_calls.hpp"
#include "support/temp_dir.hpp"
#include "unit/updater/updater_fixtures.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using nlohmann::json;
using zs::testing::PluginCalls;
using zs::testing::rejected;

// A desktop with no notification server: the permission is judged before any is asked.
class NoServer final : public zs::plugins::NotificationServer {
public:
    // If the plugin asked the server before judging the permission, the answer would carry "no
    // server", which is not the message the table below expects.
    zs::Result<std::uint32_t> notify(const zs::plugins::DesktopNotification&) override {
        return zs::fail_message("no server");
    }
    zs::Result<void> close(std::uint32_t) override { return {}; }
    void set_handlers(ActionHandler, CloseHandler) override {}
};

// Leaves the click handler and the clock empty; the calls made here are refused before a
// notification is shown.
zs::plugins::NotificationPlugin notification_plugin() {
    return zs::plugins::NotificationPlugin(
        {.on_click = {}, .server = std::make_shared<NoServer>(), .clock = {}});
}

// The origin is known but was never granted permission, so the refusal names that origin. The
// directory is declared first and therefore outlives the permissions object whose file lies in it.
std::string notify_without_permission() {
    zs::testing::TempDir dir;
    auto permissions = std::make_shared<zs::testing::FakeSitePermissions>(dir / "site-permissions.json");
    auto plugin = notification_plugin();
    PluginCalls calls(plugin);
    EXPECT_TRUE(calls.runtime().services()->provide<zs::SitePermissionService>(permissions));
    calls.set_origin("https://app.example.com");
    return calls.call("notify", {{"title", "Hello"}});
}

// The same setup without set_origin: with no origin there is nothing to ask permission for, and
// the request is refused.
std::string ask_permission_without_origin() {
    zs::testing::TempDir dir;
    auto permissions = std::make_shared<zs::testing::FakeSitePermissions>(dir / "site-permissions.json");
    auto plugin = notification_plugin();
    PluginCalls calls(plugin);
    EXPECT_TRUE(calls.runtime().services()->provide<zs::SitePermissionService>(permissions));
    return calls.call("request_permission", json::object());
}

// No store is loaded, so whatever id is passed is unknown; 7 reappears in the expected message.
std::string length_of_no_store() {
    zs::plugins::StorePlugin plugin;
    PluginCalls calls(plugin);
    return calls.call("length", {{"rid", 7}});
}

// Calls download without a check before it, so no update has been offered yet. The key pair is
// generated afresh so that the configuration holds a real public key.
std::string download_before_check() {
    const auto key = zs::testing::updater::SigningKey::generate();
    zs::plugins::UpdaterPlugin plugin({.current_version = "1.0.0", .executable = "/nonexistent/zelk-solen"});
    PluginCalls calls(
        plugin, json{{"endpoints", {"https://127.0.0.1:9/{{target}}"}}, {"pubkey", key.public_base64()}});
    return calls.call("download", json::object());
}

// The plugin is set up without any scope entry, so the program name "sh" matches none and the call
// is refused.
std::string execute_outside_the_scope() {
    zs::plugins::ShellPlugin plugin(std::make_shared<zs::testing::FakeUrlOpener>());
    PluginCalls calls(plugin);
    return calls.call("execute", {{"program", "sh"}});
}

// One row of the table: the suffix of the test's name, the scenario that produces the answer, and
// the full message expected. The scenario is a function pointer so that it runs inside the test
// and not while the parameters are being registered.
struct Refusal {
    const char* name;
    std::string (*answer)();
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name; otherwise it would
// dump the struct's raw bytes.
void PrintTo(const Refusal& c, std::ostream* out) {
    *out << c.name;
}

// Instantiated tests run under the suite name Commands/RejectionShape, so they stay apart from the
// plain RejectionShape test further down.
class RejectionShape : public ::testing::TestWithParam<Refusal> {};

TEST_P(RejectionShape, NamesTheCommandOnceBeforeWhy) {
    // Compares the whole answer, so a key that is missing, repeated or misplaced fails just as a
    // changed reason does.
    EXPECT_EQ(GetParam().answer(), rejected(GetParam().message));
}

// The last argument turns each row's name into the test's suffix, so names must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Commands, RejectionShape,
    ::testing::Values(
        Refusal{
            "NotificationNotAllowed", notify_without_permission,
            "Command plugin:notification|notify: notifications are not allowed for https://app.example.com "
            "yet: ask with request_permission first"},
        Refusal{"NotificationPermissionOfNoOrigin", ask_permission_without_origin,
                "Command plugin:notification|request_permission: the calling page's origin is not known"},
        Refusal{"StoreNotLoaded", length_of_no_store,
                "Command plugin:store|length: no loaded store has the id 7"},
        Refusal{"UpdaterNothingOffered", download_before_check,
                "Command plugin:updater|download: there is no update to download: check for one first"},
        Refusal{"ShellOutsideTheScope", execute_outside_the_scope,
                "Command plugin:shell|execute: no scope entry is named 'sh'"}),
    [](const ::testing::TestParamInfo<Refusal>& c) { return std::string(c.param.name); });

// The registry's own part: the message stays exactly what the command gave, quotes and all, and an answer
// from the task pool or a command that throws is shaped no differently.
TEST(RejectionShape, KeepsTheMessageAsTheCommandGaveIt) {
    auto runtime = zs::testing::FakeRuntime::create();
    zs::CommandRegistry commands;
    // The message holds quotes, a backslash and a two-byte UTF-8 letter, so escaping it twice or
    // not at all would show in the answer.
    ASSERT_TRUE(commands.add("plugin:demo|main", zs::CommandThread::Main, [](const zs::CommandCall& call) {
        call.resolver.reject("the file \"a\\b\" is \xc3\xa9lsewhere");
    }));
    ASSERT_TRUE(commands.add("plugin:demo|pool", zs::CommandThread::Pool,
                             [](const zs::CommandCall& call) { call.resolver.reject("later"); }));
    // A thrown exception gets its own wording, "failed:" between the key and the exception's text,
    // where a rejection has only the colon.
    ASSERT_TRUE(commands.add("plugin:demo|throws", zs::CommandThread::Pool,
                             [](const zs::CommandCall&) -> void { throw std::runtime_error("broken"); }));
    ASSERT_TRUE(commands.add("plugin:demo|answers", zs::CommandThread::Main,
                             [](const zs::CommandCall& call) { call.resolver.resolve("fine"); }));
    commands.close();
    // Sends one request and returns its answer as text. Both queues are drained before returning,
    // so the resolver's reference to the local vector is used only while it lives. Exactly one
    // answer is expected; with none, an empty string is returned instead of reading past the end.
    const auto answer = [&](const std::string& key) {
        std::vector<zs::InvokeResponse> answers;
        zs::InvokeRequest request;
        request.command = key;
        request.args = json::object();
        zs::Resolver resolver([&](zs::InvokeResponse response) { answers.push_back(std::move(response)); });
        EXPECT_TRUE(commands.dispatch(runtime->handle(), request, resolver));
        runtime->run_tasks();
        runtime->run_posted();
        EXPECT_EQ(answers.size(), 1u) << key;
        return answers.empty() ? std::string() : (answers[0].ok ? "ok " : "error ") + answers[0].json;
    };
    EXPECT_EQ(answer("plugin:demo|main"),
              rejected("Command plugin:demo|main: the file \"a\\b\" is \xc3\xa9lsewhere"));
    EXPECT_EQ(answer("plugin:demo|pool"), rejected("Command plugin:demo|pool: later"));
    EXPECT_EQ(answer("plugin:demo|throws"), rejected("Command plugin:demo|throws failed: broken"));
    // A successful answer gets no prefix: it is only the value as JSON, hence the quotes around
    // fine.
    EXPECT_EQ(answer("plugin:demo|answers"), "ok \"fine\"");
}

} // namespace
