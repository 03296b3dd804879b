// The plugin's part in a later launch: it ends when handed over, fails start-up when the running instance
// does not take it, and goes on when no rendezvous can be used.

#include "plugins/single_instance/single_instance_plugin.hpp"
#include "support/fake_runtime.hpp"
#include "support/init_plugin.hpp"
#include "support/scoped_environment.hpp"
#include "unit/single_instance/fixture.hpp"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace single_instance_test {
namespace {

namespace fs = std::filesystem;
using zs::testing::FakeRuntime;

// What stands at the rendezvous while the plugin starts.
struct Rendezvous {
    // Declared before `running` because members are destroyed in reverse order: the running
    // instance, which holds this recorder's callback, is gone before the recorder is.
    LaunchRecorder recorder;
    std::unique_ptr<zs::SingleInstance> running;
    SilentHolder silent;
};

TEST(SingleInstancePlugin, LaterLaunchEndsFailsOrGoesOnByWhatItFinds) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& directory, Rendezvous&)> prepare;
        // The two outcomes vary separately. A launch that was taken starts successfully and ends
        // the process, an unanswered one does neither, and an unusable rendezvous starts but must
        // not end it.
        bool init_succeeds;
        bool ends_process;
    };
    const std::vector<Case> cases = {
        {"a running instance takes the launch",
         [](const fs::path& directory, Rendezvous& rendezvous) {
             // Kept in `rendezvous` so that the instance lives until the end of the case; as a
             // temporary it would be gone before the plugin starts.
             rendezvous.running = take_primary(
                 zs::SingleInstance::acquire(options_in(directory), rendezvous.recorder.callback()));
         },
         true, true},
        {"a running instance that never answers",
         [](const fs::path& directory, Rendezvous& rendezvous) {
             // The second argument makes the holder listen. The ASSERT below leaves only this
             // lambda, not the test.
             rendezvous.silent = hold_without_answering(directory, true);
             ASSERT_TRUE(rendezvous.silent.lock);
         },
         false, false},
        {"a rendezvous open to others",
         [](const fs::path& directory, Rendezvous&) {
             fs::create_directories(directory);
             ::chmod(directory.c_str(), 0755);
         },
         true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        // Must be set before the plugin starts: its rendezvous then lies in the temporary
        // directory, at the same path that `prepare` fills below.
        zs::testing::ScopedEnvironment runtime_directory{"XDG_RUNTIME_DIR", temp.path().c_str()};
        auto fake = FakeRuntime::create();
        Rendezvous rendezvous;
        c.prepare(temp.path() / fake->handle().path().identifier(), rendezvous);

        zs::plugins::SingleInstancePlugin plugin([](const zs::AppHandle&, auto, auto) {});
        auto initialised = zs::testing::init_plugin(plugin, fake->handle());
        EXPECT_EQ(initialised.has_value(), c.init_succeeds);
        // Finding the text at position 0 means the message starts with it; what follows is the
        // reason, which is left open here.
        if (!initialised) {
            EXPECT_EQ(initialised.error().message().rfind(
                          "another instance is running but did not take this launch: ", 0),
                      0U)
                << initialised.error().message();
        }
        // The exact count catches a process ended twice as well as one ended without need.
        auto operations = fake->operations();
        EXPECT_EQ(std::ranges::count(operations, "end-process 0"), c.ends_process ? 1 : 0);
        if (rendezvous.running) {
            // The launch has to arrive before element 0 is read, and a failed wait leaves the test
            // instead of reading an empty list.
            ASSERT_TRUE(rendezvous.recorder.wait_for(1));
            EXPECT_EQ(rendezvous.recorder.received()[0].args, zs::plugins::process_arguments());
            EXPECT_EQ(rendezvous.recorder.received()[0].cwd, zs::plugins::process_working_directory());
        }
    }
}

TEST(SingleInstancePlugin, ItsExitWorkLetsTheRendezvousGoForTheNextLaunch) {
    TempDir temp;
    zs::testing::ScopedEnvironment runtime_directory{"XDG_RUNTIME_DIR", temp.path().c_str()};
    auto fake = FakeRuntime::create();
    const fs::path directory = temp.path() / fake->handle().path().identifier();
    zs::plugins::SingleInstancePlugin plugin([](const zs::AppHandle&, auto, auto) {});
    ASSERT_TRUE(zs::testing::init_plugin(plugin, fake->handle()));
    ASSERT_TRUE(fs::exists(directory / zs::SingleInstance::kSocketName)) << "the plugin runs the instance";

    // The plugin object is still alive here, so it is the exit work and not the destructor that
    // must free the rendezvous for the acquire below.
    plugin.on_exit(fake->handle());
    LaunchRecorder recorder;
    EXPECT_EQ(describe(zs::SingleInstance::acquire(options_in(directory), recorder.callback())), "primary");
}

} // namespace
} // namespace single_instance_test
