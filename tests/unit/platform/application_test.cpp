#include "platform/builder.hpp"

#include "support/fake_runtime.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using zs::testing::FakeRuntime;

// Records its init (with the settings it got) and its exit work in a shared journal.
class JournalPlugin final : public zs::Plugin {
public:
    JournalPlugin(std::string name, std::vector<std::string>& journal, bool fails = false)
        : m_name(std::move(name)), m_journal(journal), m_fails(fails) {}
    std::string_view name() const override { return m_name; }
    zs::Result<void> init(const zs::AppHandle&, const nlohmann::json& settings) override {
        m_journal.push_back("init " + m_name + " " + settings.dump());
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

zs::BackendFactory fake_backend(std::shared_ptr<FakeRuntime>& made) {
    return [&made](const zs::RuntimeOptions&) -> zs::Result<std::shared_ptr<zs::Runtime>> {
        made = FakeRuntime::create();
        return made;
    };
}

zs::ApplicationSpec spec_with_main() {
    zs::ApplicationSpec spec;
    zs::WindowConfig main;
    main.label = "main";
    main.url = "https://example.test/";
    spec.windows.push_back(main);
    spec.plugin_settings["second"] = {{"key", 1}};
    return spec;
}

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

TEST(Application, ReadyCreatesWindowsThenRunsTheHookThenTheProgramsHandler) {
    std::vector<std::string> journal;
    std::shared_ptr<FakeRuntime> fake;
    zs::Builder builder;
    builder.setup([&](const zs::AppHandle& app) -> zs::Result<void> {
        journal.push_back(app.get_window("main") ? "hook sees main" : "hook without main");
        return {};
    });
    auto app = builder.build(spec_with_main(), fake_backend(fake));
    ASSERT_TRUE(app);
    int status = (*app)->run_loop([&](const zs::AppHandle&, const zs::RunEvent& event) {
        if (event.kind == zs::RunEvent::Kind::Ready)
            journal.push_back("handler ready");
    });
    EXPECT_EQ(status, FakeRuntime::kLoopIdle);
    EXPECT_EQ(journal, (std::vector<std::string>{"hook sees main", "handler ready"}));
    ASSERT_NE(fake->window("main"), nullptr);
    EXPECT_EQ(fake->window("main")->config.url, "https://example.test/");
}

TEST(Application, ExitRunsEveryPluginsExitWorkBeforeTheHandlerSeesExit) {
    std::vector<std::string> journal;
    std::shared_ptr<FakeRuntime> fake;
    zs::Builder builder;
    builder.plugin(std::make_unique<JournalPlugin>("first", journal))
        .plugin(std::make_unique<JournalPlugin>("second", journal))
        .setup([](const zs::AppHandle& app) { return app.exit(3); });
    auto app = builder.build(spec_with_main(), fake_backend(fake));
    ASSERT_TRUE(app);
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

TEST(Application, FailingSetupHookEndsStartUpWith101) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [] {
        std::shared_ptr<FakeRuntime> fake;
        zs::Builder builder;
        builder.setup(
            [](const zs::AppHandle&) -> zs::Result<void> { return zs::fail_message("no status area"); });
        auto app = builder.build(spec_with_main(), fake_backend(fake));
        (*app)->run([](const zs::AppHandle&, const zs::RunEvent&) {});
    };
    EXPECT_EXIT(
        run(), ::testing::ExitedWithCode(101),
        ::testing::HasSubstr("Failed to setup app: error encountered during setup hook: no status area"));
}

} // namespace
