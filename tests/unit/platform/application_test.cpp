/*
 * Runs the application builder and the application's life cycle against a fake runtime instead of
 * a real window system. Small plugins write what happens to them into a journal owned by the test,
 * and the tests compare that journal with the expected order. A backend factory hands the fake to
 * the builder and also stores it in the test's own pointer, which is therefore empty until build()
 * calls the factory. The tests go from initialisation and command registration, through the
 * freeing of services and handles that outlive the application, to the order of events at ready,
 * at exit and after a failed setup hook.
 */
#include "app/manifest/build_app_manifest.hpp"
#include "platform/app/builder.hpp"

#include "platform/services/window/window_handle.hpp"
#include "support/fake_runtime.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>

namespace {

using zs::testing::FakeRuntime;

// Records its init (with the settings it got) and its exit work in a shared journal.
class JournalPlugin final : public zs::Plugin {
public:
    // The journal is held by reference, so a test declares it before the builder and the
    // application, which makes it the last of them to be destroyed.
    JournalPlugin(std::string name, std::vector<std::string>& journal, bool fails = false)
        : m_name(std::move(name)), m_journal(journal), m_fails(fails) {}
    std::string_view name() const override { return m_name; }
    zs::Result<void> init(const zs::PluginContext& context) override {
        // The entry is written before the failure check, so a plugin that fails still shows in the
        // journal. Settings that were not given dump as "null".
        m_journal.push_back("init " + m_name + " " + context.settings.dump());
        if (m_fails)
            return zs::fail_message("bad settings");
        return {};
    }
    void on_exit(const zs::AppHandle&) override { m_journal.push_back("exit " + m_name); }

private:
    std::string m_name;
    std::vector<std::string>& m_journal;
    bool m_fails;
};

// Captures the caller's pointer by reference: the variable must still exist when build() calls the
// factory, and it is filled only then.
zs::BackendFactory fake_backend(std::shared_ptr<FakeRuntime>& made) {
    return [&made](const zs::RuntimeOptions&) -> zs::Result<std::shared_ptr<zs::Services>> {
        made = FakeRuntime::create();
        return made->backend();
    };
}

// One declared window, "main", and settings for a plugin called "second" only, so that tests can
// tell a plugin with settings from one without.
zs::ApplicationSpec spec_with_main() {
    zs::ApplicationSpec spec;
    zs::WindowConfig main;
    main.label = "main";
    main.url = "https://example.test/";
    spec.windows.push_back(main);
    spec.plugin_settings["second"] = {{"key", 1}};
    return spec;
}

// The spec has no settings for "first", which therefore gets null, while "second" gets exactly its
// own object.
TEST(Builder, InitialisesPluginsInRegistrationOrderWithTheirOwnSettings) {
    std::vector<std::string> journal;
    std::shared_ptr<FakeRuntime> fake;
    zs::Builder builder;
    builder.plugin(std::make_unique<JournalPlugin>("first", journal))
        .plugin(std::make_unique<JournalPlugin>("second", journal));
    auto app = builder.build(spec_with_main(), fake_backend(fake));
    ASSERT_TRUE(app);
    EXPECT_EQ(journal, (std::vector<std::string>{"init first null", R"(init second {"key":1})"}));
    // Nothing is created before the event loop is ready.
    EXPECT_TRUE(fake->operations().empty());
}

// The builder puts the plugin's name in front of the plugin's message, and the journal without a
// line for "second" shows that initialisation stopped there.
TEST(Builder, StopsAtTheFirstPluginThatFails) {
    std::vector<std::string> journal;
    std::shared_ptr<FakeRuntime> fake;
    zs::Builder builder;
    builder.plugin(std::make_unique<JournalPlugin>("first", journal, /*fails=*/true))
        .plugin(std::make_unique<JournalPlugin>("second", journal));
    auto app = builder.build(spec_with_main(), fake_backend(fake));
    ASSERT_FALSE(app);
    EXPECT_EQ(app.error().message(), "plugin `first` failed to initialise: bad settings");
    EXPECT_EQ(journal, (std::vector<std::string>{"init first null"}));
}

// Registers its commands when initialised, journaling what the fake runtime had done by then. It either
// passes a failed registration on, as a plugin should, or ignores it.
class RegisteringPlugin final : public zs::Plugin {
public:
    // Ignore stands for a careless plugin that reports success although a command was refused.
    enum class OnFailure { PassOn, Ignore };

    // The fake is taken as a reference to the test's pointer, not as a copy: at construction the
    // pointer is still empty, and the backend factory fills it before init reads it.
    RegisteringPlugin(std::string name, std::vector<std::string> keys, std::vector<std::string>& journal,
                      std::shared_ptr<FakeRuntime>& fake, OnFailure on_failure = OnFailure::PassOn)
        : m_name(std::move(name)), m_keys(std::move(keys)), m_journal(journal), m_fake(fake),
          m_on_failure(on_failure) {}
    std::string_view name() const override { return m_name; }
    zs::Result<void> init(const zs::PluginContext& context) override {
        // Collects the fake's operations so far, each as " [name]", so the journal line shows what
        // had been built before this init.
        std::string seen;
        for (const auto& operation : m_fake->operations())
            seen += " [" + operation + "]";
        m_journal.push_back("init " + m_name + " " + context.settings.dump() + seen);
        // Kept so that register_late can try the same registry after the build. The pointer may
        // only be used while the application lives.
        m_registry = &context.commands;
        for (const std::string& key : m_keys) {
            auto added = context.commands.add(key, zs::CommandThread::Main, [](const zs::CommandCall& call) {
                call.resolver.resolve(nullptr);
            });
            // Returning at the first refusal leaves the remaining keys unregistered; with Ignore
            // the loop goes on and init reports success.
            if (!added && m_on_failure == OnFailure::PassOn)
                return added;
        }
        return {};
    }
    // Registers one more command once the application has been built.
    zs::Result<void> register_late(const std::string& key) {
        // Needs an init that has already run, since m_registry is null until then.
        return m_registry->add(key, zs::CommandThread::Main, [](const zs::CommandCall&) {});
    }

private:
    std::string m_name;
    std::vector<std::string> m_keys;
    std::vector<std::string>& m_journal;
    std::shared_ptr<FakeRuntime>& m_fake;
    OnFailure m_on_failure;
    zs::CommandRegistry* m_registry = nullptr;
};

// The plugin is added before both services on purpose: the journal must follow the kinds, not the
// order of the calls. The services see no operations yet, while the plugin already sees
// "[build-tray main]".
TEST(Builder, InitialisesServicesThenBuildsTheDeclaredStatusItemThenInitialisesPlugins) {
    std::vector<std::string> journal;
    std::shared_ptr<FakeRuntime> fake;
    auto spec = spec_with_main();
    spec.status_item.emplace();
    spec.status_item->id = "main";
    // The expected journal line for this service still says null, so these settings do not reach
    // it.
    spec.plugin_settings["window"] = {{"ignored", true}}; // a service has no settings of the manifest's
    zs::Builder builder;
    builder
        .plugin(std::make_unique<RegisteringPlugin>("second", std::vector<std::string>{"plugin:second|ping"},
                                                    journal, fake))
        .service(std::make_unique<RegisteringPlugin>(
            "window", std::vector<std::string>{"plugin:window|show", "plugin:window|hide"}, journal, fake))
        .service(std::make_unique<RegisteringPlugin>("path", std::vector<std::string>{"plugin:path|join"},
                                                     journal, fake));
    auto app = builder.build(std::move(spec), fake_backend(fake));
    ASSERT_TRUE(app) << app.error().message();
    // Services keep their order of registration among themselves, window before path, although the
    // plugin was added first.
    EXPECT_EQ(journal, (std::vector<std::string>{"init window null", "init path null",
                                                 R"(init second {"key":1} [build-tray main])"}));
    // The expected list is sorted by key. The test's "window" and "path" services replace the
    // built-in ones of those names, so only show, hide and join appear for them, while the other
    // built-in services contribute their full sets.
    EXPECT_EQ((*app)->commands().keys(),
              (std::vector<std::string>{"plugin:app|bundle_type",
                                        "plugin:app|identifier",
                                        "plugin:app|name",
                                        "plugin:app|register_listener",
                                        "plugin:app|remove_listener",
                                        "plugin:app|toolkit_version",
                                        "plugin:app|version",
                                        "plugin:event|emit",
                                        "plugin:event|emit_to",
                                        "plugin:event|listen",
                                        "plugin:event|unlisten",
                                        "plugin:image|from_bytes",
                                        "plugin:image|from_path",
                                        "plugin:image|new",
                                        "plugin:image|rgba",
                                        "plugin:image|size",
                                        "plugin:menu|append",
                                        "plugin:menu|create_default",
                                        "plugin:menu|get",
                                        "plugin:menu|insert",
                                        "plugin:menu|is_checked",
                                        "plugin:menu|is_enabled",
                                        "plugin:menu|items",
                                        "plugin:menu|new",
                                        "plugin:menu|popup",
                                        "plugin:menu|prepend",
                                        "plugin:menu|remove",
                                        "plugin:menu|remove_at",
                                        "plugin:menu|set_accelerator",
                                        "plugin:menu|set_as_app_menu",
                                        "plugin:menu|set_as_help_menu_for_nsapp",
                                        "plugin:menu|set_as_window_menu",
                                        "plugin:menu|set_as_windows_menu_for_nsapp",
                                        "plugin:menu|set_checked",
                                        "plugin:menu|set_enabled",
                                        "plugin:menu|set_icon",
                                        "plugin:menu|set_text",
                                        "plugin:menu|text",
                                        "plugin:path|join",
                                        "plugin:resources|close",
                                        "plugin:second|ping",
                                        "plugin:tray|get_by_id",
                                        "plugin:tray|new",
                                        "plugin:tray|remove_by_id",
                                        "plugin:tray|set_icon",
                                        "plugin:tray|set_icon_as_template",
                                        "plugin:tray|set_menu",
                                        "plugin:tray|set_show_menu_on_left_click",
                                        "plugin:tray|set_temp_dir_path",
                                        "plugin:tray|set_title",
                                        "plugin:tray|set_tooltip",
                                        "plugin:tray|set_visible",
                                        "plugin:webview|clear_all_browsing_data",
                                        "plugin:webview|get_all_webviews",
                                        "plugin:webview|internal_toggle_devtools",
                                        "plugin:webview|webview_position",
                                        "plugin:webview|webview_size",
                                        "plugin:window|hide",
                                        "plugin:window|show"}));
}

// The error names the plugin that registered the command second, not the one that had it first.
// The outcome must be the same whether that plugin passes the refusal on or hides it, so the
// builder cannot rely on the result of init alone.
TEST(Builder, ACommandRegisteredTwiceFailsTheBuildAtThePluginThatDidIt) {
    using OnFailure = RegisteringPlugin::OnFailure;
    struct Case {
        const char* name;
        OnFailure on_failure;
        bool as_service; // the first registrant is a built-in service rather than a plugin
    };
    // The three rows change one thing at a time: the plain clash, a plugin that swallows the
    // refusal, and a clash with a command owned by a service.
    for (const Case& c :
         {Case{"passed on", OnFailure::PassOn, false}, Case{"ignored", OnFailure::Ignore, false},
          Case{"after a service", OnFailure::PassOn, true}}) {
        std::vector<std::string> journal;
        std::shared_ptr<FakeRuntime> fake;
        zs::Builder builder;
        auto first = std::make_unique<RegisteringPlugin>(
            "first", std::vector<std::string>{"plugin:shared|show"}, journal, fake);
        if (c.as_service)
            builder.service(std::move(first));
        else
            builder.plugin(std::move(first));
        // "second" registers a command of its own before the clash, so the failure comes part-way
        // through its keys. "third" has no keys and is there only to show that its init is not
        // reached.
        builder
            .plugin(std::make_unique<RegisteringPlugin>(
                "second", std::vector<std::string>{"plugin:second|ping", "plugin:shared|show"}, journal, fake,
                c.on_failure))
            .plugin(std::make_unique<RegisteringPlugin>("third", std::vector<std::string>{}, journal, fake));
        auto app = builder.build(spec_with_main(), fake_backend(fake));
        ASSERT_FALSE(app) << c.name;
        EXPECT_EQ(app.error().message(),
                  "plugin `second` failed to initialise: command `plugin:shared|show` is registered twice")
            << c.name;
        // The two entries are the inits of "first" and "second"; a third would mean that
        // initialisation went on after the clash.
        EXPECT_EQ(journal.size(), 2u) << c.name << ": nothing is initialised after the failure";
    }
}

TEST(Builder, ClosesRegistrationOnceTheApplicationIsBuilt) {
    std::vector<std::string> journal;
    std::shared_ptr<FakeRuntime> fake;
    auto plugin = std::make_unique<RegisteringPlugin>("first", std::vector<std::string>{"plugin:first|a"},
                                                      journal, fake);
    // Taken before ownership moves into the builder, because the test needs to reach the plugin
    // again after the build.
    RegisteringPlugin* registrant = plugin.get();
    zs::Builder builder;
    builder.plugin(std::move(plugin));
    auto app = builder.build(spec_with_main(), fake_backend(fake));
    ASSERT_TRUE(app);
    EXPECT_TRUE((*app)->commands().closed());
    // The key is new, so the refusal can only come from the registry being closed and not from a
    // duplicate.
    auto late = registrant->register_late("plugin:first|b");
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message(), "command `plugin:first|b` is registered after start-up: commands are "
                                      "registered while the application is built");
    // Closing the registry keeps what was registered before it, and the refused key leaves no
    // trace.
    EXPECT_TRUE((*app)->commands().contains("plugin:first|a"));
    EXPECT_FALSE((*app)->commands().contains("plugin:first|b"));
}

// The services store callbacks that hold handles, and the application holds the services. If a
// handle owned the application, that would be a cycle and neither weak pointer below would expire.
TEST(Application, LettingGoOfItFreesItsServicesWhateverTheyHoldHandlesIn) {
    std::weak_ptr<FakeRuntime> services;
    std::weak_ptr<zs::PageCalls> bridge;
    {
        std::shared_ptr<FakeRuntime> fake;
        auto app = zs::Builder().build(zs::application_spec(app::manifest::build_app_manifest({})),
                                       fake_backend(fake));
        ASSERT_TRUE(app) << app.error().message();
        services = fake;
        bridge = fake->command_bridge();
        // Checked while the application lives; otherwise the final check would also pass for a
        // bridge that never existed.
        ASSERT_FALSE(bridge.expired());
        // Handles in what the services keep: a window's handler, queued work, a task.
        zs::AppHandle handle = (*app)->handle();
        auto window = zs::create_window(handle, spec_with_main().windows[0]);
        ASSERT_TRUE(window);
        // The handler captures both the application handle and the window's own handle, so both
        // kinds are stored inside the services.
        ASSERT_TRUE(window->on_window_event([handle, window = *window](zs::WindowEvent&) {}));
        ASSERT_TRUE(handle.post([handle] {}));
        handle.spawn([handle] {});
        // Drops the test's own reference, so that from here on only the application can keep the
        // services alive.
        fake.reset();
        EXPECT_FALSE(services.expired()) << "the application keeps its services";
    }
    // The inner scope has ended and the application is gone, with the queued work and the handlers
    // never having run the loop.
    EXPECT_TRUE(services.expired());
    EXPECT_TRUE(bridge.expired());
}

// The handle is copied out of a scope that destroys the application. Calls that return a result
// must then report the end, and lookups must come back empty, false or null.
TEST(Application, AHandleThatOutlivesItDoesNothing) {
    std::optional<zs::AppHandle> handle;
    {
        std::shared_ptr<FakeRuntime> fake;
        auto app = zs::Builder().build(spec_with_main(), fake_backend(fake));
        ASSERT_TRUE(app);
        handle = (*app)->handle();
    }
    // The posted function fails the test if it runs, so this checks both the refusal and that the
    // work is dropped.
    EXPECT_EQ(handle->post([] { FAIL() << "ran after the application"; }).error().message(),
              "The application has ended");
    EXPECT_EQ(handle->exit(0).error().message(), "The application has ended");
    EXPECT_FALSE(zs::get_window(*handle, "main"));
    EXPECT_FALSE(handle->is_main_thread());
    EXPECT_EQ(handle->service<zs::WindowService>(), nullptr);
}

// The hook looks the window up, so its journal line proves that "main" existed before the hook
// ran. The handler's line has to come after it.
TEST(Application, ReadyCreatesWindowsThenRunsTheHookThenTheProgramsHandler) {
    std::vector<std::string> journal;
    std::shared_ptr<FakeRuntime> fake;
    zs::Builder builder;
    builder.setup([&](const zs::AppHandle& app) -> zs::Result<void> {
        journal.push_back(zs::get_window(app, "main") ? "hook sees main" : "hook without main");
        return {};
    });
    auto app = builder.build(spec_with_main(), fake_backend(fake));
    ASSERT_TRUE(app);
    int status = (*app)->run_loop([&](const zs::AppHandle&, const zs::RunEvent& event) {
        // Other events also reach the handler and are left out, so the journal holds only the
        // order under test.
        if (event.kind == zs::RunEvent::Kind::Ready)
            journal.push_back("handler ready");
    });
    // Nothing asked the application to exit, so run_loop returns the fake's value for an idle loop
    // instead of an exit code.
    EXPECT_EQ(status, FakeRuntime::kLoopIdle);
    EXPECT_EQ(journal, (std::vector<std::string>{"hook sees main", "handler ready"}));
    ASSERT_NE(fake->window("main"), nullptr);
    EXPECT_EQ(fake->window("main")->config.url, "https://example.test/");
}

// The hook asks for exit code 3 during start-up. The code must reach both exit events and the
// return value of run_loop, with the plugins' exit work between the two events, in registration
// order.
TEST(Application, ExitRunsEveryPluginsExitWorkBeforeTheHandlerSeesExit) {
    std::vector<std::string> journal;
    std::shared_ptr<FakeRuntime> fake;
    zs::Builder builder;
    builder.plugin(std::make_unique<JournalPlugin>("first", journal))
        .plugin(std::make_unique<JournalPlugin>("second", journal))
        .setup([](const zs::AppHandle& app) { return app.exit(3); });
    auto app = builder.build(spec_with_main(), fake_backend(fake));
    ASSERT_TRUE(app);
    // Removes the two init lines written during build, so that only the exit sequence is compared.
    journal.clear();
    int status = (*app)->run_loop([&](const zs::AppHandle&, const zs::RunEvent& event) {
        if (event.kind == zs::RunEvent::Kind::ExitRequested)
            journal.push_back("handler exit-requested " + std::to_string(event.exit_code));
        if (event.kind == zs::RunEvent::Kind::Exit)
            journal.push_back("handler exit " + std::to_string(event.exit_code));
    });
    EXPECT_EQ(status, 3);
    EXPECT_EQ(journal, (std::vector<std::string>{"handler exit-requested 3", "exit first", "exit second",
                                                 "handler exit 3"}));
}

// This uses run, not run_loop, and expects it to end the process itself, so the check needs a
// death test.
TEST(Application, FailingSetupHookEndsStartUpWith101) {
    // The threadsafe style starts the test binary again for the child instead of only forking,
    // which matters when the process may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Everything is built inside the lambda, so the application exists only in the child process
    // that is expected to exit.
    auto run = [] {
        std::shared_ptr<FakeRuntime> fake;
        zs::Builder builder;
        builder.setup(
            [](const zs::AppHandle&) -> zs::Result<void> { return zs::fail_message("no status area"); });
        auto app = builder.build(spec_with_main(), fake_backend(fake));
        (*app)->run([](const zs::AppHandle&, const zs::RunEvent&) {});
    };
    // Both must hold: exit status 101, and standard error containing the hook's own message behind
    // the two prefixes.
    EXPECT_EXIT(
        run(), ::testing::ExitedWithCode(101),
        ::testing::HasSubstr("Failed to setup app: error encountered during setup hook: no status area"));
}

} // namespace
