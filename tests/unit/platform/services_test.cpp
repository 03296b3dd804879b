/*
 * Exercises the registry that keeps platform services by interface type, first on its own, then
 * through an application handle, and last through plugins that add to it while an application is
 * built. A registry takes one service per interface and reports a second or a null one as an
 * error. Code that looks for a service nobody provided gets a null pointer or an error with a
 * fixed message. The helper types between the tests are small services and plugins that hold just
 * enough for the assertions.
 */
#include "platform/app/builder.hpp"
#include "platform/runtime/services.hpp"
#include "platform/services/autostart/autostart_service.hpp"
#include "platform/services/tray/tray.hpp"
#include "support/fake_runtime.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <string_view>
#include <vector>

namespace {

using zs::testing::FakeAutostart;
using zs::testing::FakeRuntime;

TEST(Services, AServiceIsFoundByTheInterfaceItWasProvidedAs) {
    zs::Services services;
    auto autostart = std::make_shared<FakeAutostart>();
    ASSERT_TRUE(services.provide<zs::AutostartService>(autostart));
    // Both lookups must lead to the very object that was provided: find hands back a shared
    // pointer, get a reference.
    EXPECT_EQ(services.find<zs::AutostartService>(), autostart);
    EXPECT_EQ(&services.get<zs::AutostartService>(), autostart.get());
    EXPECT_EQ(services.find<zs::StatusItemService>(), nullptr);
}

TEST(Services, ASecondServiceOfOneInterfaceIsRefusedAndTheFirstStays) {
    zs::Services services;
    auto first = std::make_shared<FakeAutostart>();
    ASSERT_TRUE(services.provide<zs::AutostartService>(first));
    // The refusal comes back as an error result, so the caller can go on and the first service
    // stays findable.
    auto second = services.provide<zs::AutostartService>(std::make_shared<FakeAutostart>());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message(), "a launch-at-login service is already provided");
    EXPECT_EQ(services.find<zs::AutostartService>(), first);

    // No menu service was provided before, so the null pointer alone causes this refusal.
    auto none = services.provide<zs::MenuService>(nullptr);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "no menu service to provide");
    EXPECT_EQ(services.find<zs::MenuService>(), nullptr);
}

// Records its name in a shared journal as it goes.
template <int N>
struct Departing {
    static constexpr std::string_view service_name = "departing";
    std::shared_ptr<std::vector<int>> journal;
    // The destructor is the only writer, so the journal lists the numbers in order of destruction.
    // The journal is shared so that it outlives the registry.
    ~Departing() { journal->push_back(N); }
};

TEST(Services, TheRegistryLetsGoOfItsServicesLastProvidedFirst) {
    auto journal = std::make_shared<std::vector<int>>();
    {
        // The inner scope ends the registry before the journal is read. Each service is passed in
        // as a temporary, so by then the registry is its last owner.
        zs::Services services;
        // Type order differs from provision order, whatever the type index sorts by.
        ASSERT_TRUE(services.provide<Departing<2>>(std::make_shared<Departing<2>>(journal)));
        ASSERT_TRUE(services.provide<Departing<1>>(std::make_shared<Departing<1>>(journal)));
        ASSERT_TRUE(services.provide<Departing<3>>(std::make_shared<Departing<3>>(journal)));
    }
    // Provided as 2, 1, 3, so released as 3, 1, 2. Sorting by N in either direction would give 1,
    // 2, 3 or 3, 2, 1 and fail.
    EXPECT_EQ(*journal, (std::vector<int>{3, 1, 2}));
}

TEST(Services, WithoutALaunchAtLoginServiceEveryOperationFailsWithOneMessage) {
    auto fake = FakeRuntime::create();
    const zs::AppHandle app = fake->handle();
    EXPECT_EQ(app.service<zs::AutostartService>(), nullptr);
    const std::string unavailable = "launch at login is not available";
    EXPECT_EQ(zs::autostart(app).is_enabled().error().message(), unavailable);
    EXPECT_EQ(zs::autostart(app).enable().error().message(), unavailable);
    EXPECT_EQ(zs::autostart(app).disable().error().message(), unavailable);

    // The handle taken earlier found no service above; after this call the same handle finds one,
    // so a service added later is seen without a new handle.
    fake->fake_autostart().enabled = true;
    EXPECT_EQ(zs::autostart(app).is_enabled(), true);
}

TEST(Services, WithoutAStatusItemServiceBuildingOneFails) {
    // An empty registry is enough for a handle here, with no fake runtime behind it.
    const zs::AppHandle app(std::make_shared<zs::Services>());
    auto built = zs::TrayIconBuilder("main").build(app);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().message(), "status items are not available");
}

class NoMenus final : public zs::MenuService {
public:
    zs::Result<zs::MenuItem> create_menu_item(zs::MenuItemOptions) override { return refused(); }
    zs::Result<zs::MenuItem> create_separator() override { return refused(); }
    zs::Result<zs::Menu> create_menu(std::vector<zs::MenuItem>) override { return refused(); }

private:
    // An unexpected value converts to a Result of whatever type, so one helper serves three
    // different return types.
    static std::unexpected<zs::Error> refused() { return zs::fail_message("no menus here"); }
};

// Offers a service of one interface when initialised.
template <typename Interface, typename Implementation>
class ProvidingPlugin final : public zs::Plugin {
public:
    explicit ProvidingPlugin(std::string name) : m_name(std::move(name)) {}
    std::string_view name() const override { return m_name; }
    zs::Result<void> init(const zs::PluginContext& context) override {
        // The registry's refusal is returned as it is, which lets the build report it as this
        // plugin's failure.
        return context.provide<Interface>(std::make_shared<Implementation>());
    }

private:
    std::string m_name;
};

TEST(Services, APluginExtendsThemAtInitAndOneThatProvidesATakenInterfaceFailsTheBuild) {
    std::shared_ptr<FakeRuntime> fake;
    // Each build calls this anew and replaces the runtime held in `fake`, so the second build
    // starts without the first one's autostart service.
    auto backend = [&fake](const zs::RuntimeOptions&) -> zs::Result<std::shared_ptr<zs::Services>> {
        fake = FakeRuntime::create();
        return fake->backend();
    };
    zs::Builder builder;
    builder.plugin(std::make_unique<ProvidingPlugin<zs::AutostartService, FakeAutostart>>("first"));
    auto built = builder.build(zs::ApplicationSpec{}, backend);
    ASSERT_TRUE(built) << built.error().message();
    EXPECT_NE((*built)->handle().service<zs::AutostartService>(), nullptr);

    zs::Builder again;
    again.plugin(std::make_unique<ProvidingPlugin<zs::AutostartService, FakeAutostart>>("first"))
        .plugin(std::make_unique<ProvidingPlugin<zs::MenuService, NoMenus>>("menus"));
    // The autostart plugin still succeeds, as in the build above. The menu plugin fails because
    // the fake runtime's registry already has a menu service, and the error names the plugin.
    auto refused = again.build(zs::ApplicationSpec{}, backend);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "plugin `menus` failed to initialise: a menu service is already provided");
}

} // namespace
