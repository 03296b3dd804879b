// The status item the manifest declares: built with the application, before the plugins, with nothing of
// the program's own attached.

#include "app/manifest/build_app_manifest.hpp"
#include "platform/app/builder.hpp"
#include "platform/app/manifest.hpp"
#include "support/fake_runtime.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tray_test {
namespace {

using zs::testing::FakeRuntime;

// Copies the runtime's operation list at the moment the plugin is initialised, which shows what
// the builder had already done by then. It holds a reference to the caller's pointer, not a copy,
// because the fake does not exist yet when the probe is constructed; the backend factory fills
// that pointer during the build.
class SeesOperationsAtInit final : public zs::Plugin {
public:
    explicit SeesOperationsAtInit(std::shared_ptr<FakeRuntime>& fake) : m_fake(fake) {}
    std::string_view name() const override { return "probe"; }
    zs::Result<void> init(const zs::PluginContext&) override {
        // Relies on the factory having run, since the pointer is null until then.
        seen = m_fake->operations();
        return {};
    }
    std::vector<std::string> seen;

private:
    std::shared_ptr<FakeRuntime>& m_fake;
};

// Returns a factory that creates the fake when it is called and publishes it through the caller's
// pointer, which must therefore outlive the factory. The error is captured by value because the
// parameter is gone by the time the factory runs.
zs::BackendFactory fake_backend(std::shared_ptr<FakeRuntime>& made,
                                std::optional<zs::Error> build_fails = {}) {
    return [&made, build_fails](const zs::RuntimeOptions&) -> zs::Result<std::shared_ptr<zs::Services>> {
        made = FakeRuntime::create();
        // The failure is armed before the backend is handed over, so the first attempt to build
        // the status item meets it.
        if (build_fails)
            made->fail_next("build-tray", *build_fails);
        return made->backend();
    };
}

TEST(DeclaredStatusItem, IsMainWithTheTrayImageAsTemplateAndTheMenuOnALeftClick) {
    const zs::AppManifest manifest = app::manifest::build_app_manifest({});
    const zs::ApplicationSpec spec = zs::application_spec(manifest);
    ASSERT_TRUE(spec.status_item);
    const zs::TrayOptions& item = *spec.status_item;
    EXPECT_EQ(item.id, "main");
    ASSERT_TRUE(item.image);
    EXPECT_EQ(item.image->width(), 512u);
    EXPECT_EQ(item.image->height(), 512u);
    EXPECT_EQ(item.image->rgba().size(), manifest.tray_image.rgba.size());
    // Equal addresses show that the image views the manifest's pixels, so the manifest has to
    // outlive the specification.
    EXPECT_EQ(item.image->rgba().data(), manifest.tray_image.rgba.data()) << "referred to, not copied";
    EXPECT_TRUE(item.icon_as_template);
    EXPECT_TRUE(item.show_menu_on_left_click);
    EXPECT_FALSE(item.tooltip);
    EXPECT_FALSE(item.menu);
    EXPECT_FALSE(item.on_menu_event);
    EXPECT_FALSE(item.on_icon_event);
}

TEST(DeclaredStatusItem, IsBuiltBeforeThePluginsAndGetsNoHandler) {
    std::shared_ptr<FakeRuntime> fake;
    auto probe = std::make_unique<SeesOperationsAtInit>(fake);
    // Kept because the move below gives the probe's ownership to the builder.
    auto* seen = probe.get();
    zs::Builder builder;
    builder.plugin(std::move(probe));
    auto app = builder.build(zs::application_spec(app::manifest::build_app_manifest({})), fake_backend(fake));
    ASSERT_TRUE(app);
    // An empty list here would mean that the plugin was initialised before the status item was
    // built.
    EXPECT_THAT(seen->seen, ::testing::ElementsAre("build-tray main"));
    EXPECT_EQ(fake->menu_listener_count(), 0u);
}

TEST(DeclaredStatusItem, ThatCannotBeBuiltFailsTheBuildBeforeAnyPlugin) {
    std::shared_ptr<FakeRuntime> fake;
    auto probe = std::make_unique<SeesOperationsAtInit>(fake);
    auto* seen = probe.get();
    zs::Builder builder;
    builder.plugin(std::move(probe));
    auto app = builder.build(zs::application_spec(app::manifest::build_app_manifest({})),
                             fake_backend(fake, zs::Error::message("no status item")));
    ASSERT_FALSE(app);
    // The injected error comes out of the build with its message unchanged.
    EXPECT_EQ(app.error().message(), "no status item");
    EXPECT_TRUE(seen->seen.empty());
}

} // namespace
} // namespace tray_test
