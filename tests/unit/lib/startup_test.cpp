/*
 * Starts the program through run() in a child process and checks the exit status and what was
 * written to standard error. startup() supplies steps that work, and a test replaces the one it
 * wants to fail or observe. Status 101 marks a start-up that failed, while 7 is the status a
 * plugin asked for. The lines of ReportingPlugin tell how far the start got: its first appears
 * during the build, its second at exit. The last test leaves run() aside and looks at the manifest
 * thread alone.
 */
#include "app/lib/run.hpp"

#include "platform/app/manifest.hpp"
#include "support/fake_runtime.hpp"

#include <cerrno>
#include <cstdio>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using ::testing::AllOf;
using ::testing::ContainsRegex;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using ::testing::Not;
using zs::testing::FakeRuntime;

// A plugin that says on standard error what happens to it.
class ReportingPlugin final : public zs::Plugin {
public:
    // Left empty, init succeeds; a function given here runs after the line is printed, so a
    // failing plugin still leaves its trace.
    explicit ReportingPlugin(std::function<zs::Result<void>(const zs::AppHandle&)> init = nullptr)
        : m_init(std::move(init)) {}
    std::string_view name() const override { return "reporting"; }
    zs::Result<void> init(const zs::PluginContext& context) override {
        std::fputs("plugin initialised\n", stderr);
        return m_init ? m_init(context.app) : zs::Result<void>{};
    }
    void on_exit(const zs::AppHandle&) override { std::fputs("exit work ran\n", stderr); }

private:
    std::function<zs::Result<void>(const zs::AppHandle&)> m_init;
};

zs::ApplicationSpec main_window_spec() {
    zs::ApplicationSpec spec;
    spec.runtime.identifier = "com.zelksolen.desktop";
    zs::WindowConfig main;
    main.label = "main";
    main.url = "https://example.test/app/login";
    spec.windows.push_back(main);
    return spec;
}

// Both arguments are optional hooks: prepare gets the fake before the application does, which is
// the moment to plan a failure, and plugin_init runs inside the plugin's init.
app::lib::Startup startup(std::function<void(FakeRuntime&)> prepare = nullptr,
                          std::function<zs::Result<void>(const zs::AppHandle&)> plugin_init = nullptr) {
    return app::lib::Startup{
        .build_manifest = main_window_spec,
        .run_thread = zs::run_on_named_thread,
        .register_plugins =
            [plugin_init](zs::Builder& builder) {
                builder.plugin(std::make_unique<ReportingPlugin>(plugin_init));
            },
        .backend = [prepare](const zs::RuntimeOptions&) -> zs::Result<std::shared_ptr<zs::Services>> {
            auto fake = FakeRuntime::create();
            if (prepare)
                prepare(*fake);
            return fake->backend();
        },
    };
}

class Startup : public ::testing::Test {
protected:
    // In this style the child runs the test binary anew up to the death check instead of going on
    // from a bare fork, which suits code that starts threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(Startup, ManifestThreadThatCannotStartEndsWith101) {
    auto s = startup();
    bool built = false;
    s.build_manifest = [&] {
        built = true;
        return main_window_spec();
    };
    s.run_thread = [](const std::string&, std::size_t, std::function<void()>) -> zs::Result<void> {
        // The message ends with the system's own text for EAGAIN, which is error 11 on Linux; the
        // size in it is the stack asked for.
        return zs::fail_errno(EAGAIN);
    };
    EXPECT_EXIT(
        app::lib::run(s), ExitedWithCode(101),
        AllOf(HasSubstr("unable to create thread with 8MiB stack: Resource temporarily unavailable (os "
                        "error 11)"),
              Not(HasSubstr("plugin initialised"))));
    EXPECT_FALSE(built);
}

TEST_F(Startup, ManifestPanicEndsWith101BeforeAnyPluginOrWindow) {
    auto s = startup();
    s.build_manifest = []() -> zs::ApplicationSpec {
        // Thrown while the manifest is built on its thread; the message comes out with that
        // thread's name, followed by a line about the failed manifest.
        throw zs::ManifestPanic("frontend address: relative URL without a base");
    };
    EXPECT_EXIT(
        app::lib::run(s), ExitedWithCode(101),
        AllOf(HasSubstr("thread 'create-manifest' panicked: frontend address: relative URL without a base\n"
                        "the generated application manifest failed during its creation\n"),
              Not(HasSubstr("plugin initialised"))));
}

TEST_F(Startup, BackendThatCannotBeCreatedEndsWith101) {
    auto s = startup();
    s.backend = [](const zs::RuntimeOptions&) -> zs::Result<std::shared_ptr<zs::Services>> {
        return zs::fail_message("cannot open display: :99");
    };
    EXPECT_EXIT(app::lib::run(s), ExitedWithCode(101),
                AllOf(HasSubstr("error while building the application: cannot open display: :99"),
                      Not(HasSubstr("plugin initialised"))));
}

TEST_F(Startup, PluginThatFailsToInitialiseEndsWith101) {
    auto s =
        startup(nullptr, [](const zs::AppHandle&) -> zs::Result<void> { return zs::fail_message("boom"); });
    EXPECT_EXIT(
        app::lib::run(s), ExitedWithCode(101),
        HasSubstr("error while building the application: plugin `reporting` failed to initialise: boom"));
}

TEST_F(Startup, ACommandRegisteredTwiceEndsWith101) {
    // The plugin does not look at what registering answered: the build sees the failure all the same.
    class RegistersTwice final : public zs::Plugin {
    public:
        std::string_view name() const override { return "twice"; }
        zs::Result<void> init(const zs::PluginContext& context) override {
            // The first round succeeds and the second repeats the key, plugin:twice|ping; the
            // middle part of the key is the plugin's own name.
            for (int i = 0; i < 2; ++i)
                (void)context.commands.add(
                    context.key("ping"), zs::CommandThread::Main,
                    [](const zs::CommandCall& call) { call.resolver.resolve(nullptr); });
            return {};
        }
    };
    auto s = startup();
    s.register_plugins = [](zs::Builder& builder) {
        // The order matters: the failing plugin comes first, so a missing line from the second
        // proves that the build stopped there.
        builder.plugin(std::make_unique<RegistersTwice>()).plugin(std::make_unique<ReportingPlugin>());
    };
    EXPECT_EXIT(app::lib::run(s), ExitedWithCode(101),
                AllOf(HasSubstr("error while building the application: plugin `twice` failed to initialise: "
                                "command `plugin:twice|ping` is registered twice\n"),
                      Not(HasSubstr("plugin initialised"))));
}

TEST_F(Startup, MainThatCannotBeCreatedEndsWith101) {
    // Main is created after the ready event, when the build has already succeeded, so this failure
    // has a message of its own, and exit work is not run for it.
    auto s =
        startup([](FakeRuntime& fake) { fake.fail_next("create main", zs::Error::message("no screen")); });
    EXPECT_EXIT(app::lib::run(s), ExitedWithCode(101),
                AllOf(HasSubstr("Failed to setup app: no screen"), Not(HasSubstr("exit work ran"))));
}

TEST_F(Startup, RunsTheSetupHookOnMainAndExitsWithTheRequestedStatusAfterExitWork) {
    // The plugin asks for the exit while the application is being built; the loop carries it out after the
    // ready event. The exit work reports what the setup hook did by then.
    std::shared_ptr<FakeRuntime> seen;
    // Keeps the fake reachable after the backend has been handed over, so its operations can be
    // read at exit.
    auto s = startup([&](FakeRuntime& fake) { seen = fake.shared_from_this(); });
    s.register_plugins = [&seen](zs::Builder& builder) {
        builder.plugin(
            std::make_unique<ReportingPlugin>([](const zs::AppHandle& app) { return app.exit(7); }));
        class OperationsAtExit final : public zs::Plugin {
        public:
            explicit OperationsAtExit(std::shared_ptr<FakeRuntime>& fake) : m_fake(fake) {}
            std::string_view name() const override { return "operations"; }
            zs::Result<void> init(const zs::PluginContext&) override { return {}; }
            void on_exit(const zs::AppHandle&) override {
                for (const auto& op : m_fake->operations())
                    std::fprintf(stderr, "op: %s\n", op.c_str());
            }

        private:
            std::shared_ptr<FakeRuntime>& m_fake;
        };
        builder.plugin(std::make_unique<OperationsAtExit>(seen));
    };
    // "exit 7" leads the list since it is asked for during init, yet main is still created and the
    // hook completes before the request is carried out. The tray's id varies, hence the pattern.
    EXPECT_EXIT(app::lib::run(s), ExitedWithCode(7),
                ContainsRegex(
                    "plugin initialised\nexit work ran\nop: exit 7\nop: run-event ready\nop: create main\n"
                    "op: create-item show\nop: create-item clear_cache\nop: create-item quit\n"
                    "op: create-separator\nop: create-separator\nop: create-menu\nop: build-tray zs-[0-9]+\n"
                    "op: spawn\nop: center main\nop: attach main\nop: run-event exit-requested 7\nop: "
                    "run-event exit 7\n"));
}

TEST_F(Startup, ClosedPipesCostAWriteEpipeAndTheOpenFileSoftLimitIsRaised) {
    auto s = startup(nullptr, [](const zs::AppHandle& app) -> zs::Result<void> {
        int ends[2];
        if (::pipe(ends) != 0)
            return zs::fail_errno(errno);
        ::close(ends[0]);
        // Writing to a pipe nobody reads raises SIGPIPE, which would kill the process by default;
        // getting EPIPE back shows that it survives such a write. errno is read at once, before
        // the next close can change it.
        const bool epipe = ::write(ends[1], "x", 1) == -1 && errno == EPIPE;
        ::close(ends[1]);
        struct rlimit limit {};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        std::fprintf(stderr, "closed pipe: %s, soft limit %s\n", epipe ? "EPIPE" : "no EPIPE",
                     limit.rlim_cur == limit.rlim_max ? "at the hard limit" : "below the hard limit");
        return app.exit(7);
    });
    // Lowered inside the child, so the limit of the test process itself is left alone.
    auto start_with_a_low_limit = [&] {
        struct rlimit limit {};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        // Stays below the hard limit so there is something to raise: a hard limit of 4096 gives
        // 256, one of 200 gives 199.
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max - 1, 256);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        app::lib::run(s);
    };
    EXPECT_EXIT(start_with_a_low_limit(), ExitedWithCode(7),
                HasSubstr("closed pipe: EPIPE, soft limit at the hard limit\n"));
}

TEST(ManifestThread, RunsWithItsNameAndAnEightMebibyteStack) {
    std::string name;
    std::size_t stack = 0;
    auto ran = zs::run_on_named_thread(app::lib::kManifestThreadName, app::lib::kManifestThreadStack, [&] {
        // Linux allows names of 15 characters and a terminating null; "create-manifest" is exactly
        // 15 and just fits.
        char buffer[16] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name = buffer;
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
    });
    ASSERT_TRUE(ran);
    EXPECT_EQ(name, "create-manifest");
    // 8 shifted left by 20 bits is 8388608 bytes.
    EXPECT_EQ(stack, std::size_t{8} << 20);
}

} // namespace
