// A full application: the GTK backend, the built-in services, the program's plugins and command handler,
// the declared windows and status item. Built, run to its exit and let go, all of it goes with it; the
// leak checker this program is linked with reports whatever did not when the process ends.

#include "app/lib/dispatch_command.hpp"
#include "app/lib/plugins.hpp"
#include "app/manifest/build_app_manifest.hpp"
#include "platform/app/builder.hpp"
#include "platform/backend/backend_gtk.hpp"
#include "platform/services/window/window_handle.hpp"
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace {

TEST(ApplicationTeardown, AFullApplicationLetGoAfterItsExitLeavesNothingBehind) {
    zs::testing::TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1); // the single-instance rendezvous is the test's own
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"})
        ::unsetenv(name);
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);

    std::weak_ptr<zs::Services> services;
    bool ready = false;
    {
        zs::Builder builder;
        app::lib::register_plugins(builder);
        builder.invoke_handler(app::lib::dispatch_command);
        zs::ApplicationSpec spec = zs::application_spec(app::manifest::build_app_manifest({}));
        spec.runtime.web_extension_dir = ZS_WEB_EXTENSION_DIR;
        auto app = builder.build(std::move(spec), [&](const zs::RuntimeOptions& options) {
            auto made = zs::gtk::create_backend(options);
            if (made)
                services = *made;
            return made;
        });
        ASSERT_TRUE(app) << app.error().message();
        const int status = (*app)->run_loop([&](const zs::AppHandle& handle, const zs::RunEvent& event) {
            if (event.kind != zs::RunEvent::Kind::Ready)
                return;
            // The declared windows exist by now, their handlers holding handles to the application.
            ready = zs::get_window(handle, "main").has_value();
            EXPECT_TRUE(handle.exit(0));
        });
        EXPECT_EQ(status, 0);
    }
    EXPECT_TRUE(ready);
    EXPECT_TRUE(services.expired()) << "the application's services outlived it";
}

} // namespace
