// The platform's built-in services: in their fixed order in every application the builder makes, with a
// test's own service standing in for the built-in one of its name.

#include "platform/app/builder.hpp"
#include "platform/services/builtin_services.hpp"
#include "support/fake_runtime.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using zs::testing::FakeRuntime;

// Has a name and nothing else: its init registers no commands, so the tests that use it can only
// be about which services are listed and where.
class StandIn final : public zs::Plugin {
public:
    explicit StandIn(std::string name) : m_name(std::move(name)) {}
    std::string_view name() const override { return m_name; }
    zs::Result<void> init(const zs::PluginContext&) override { return {}; }

private:
    std::string m_name;
};

std::vector<std::string> names(const std::vector<std::unique_ptr<zs::Plugin>>& services) {
    std::vector<std::string> out;
    for (const auto& service : services)
        out.emplace_back(service->name());
    return out;
}

// Compares the whole list, so adding, removing or moving a built-in service has to be reflected
// here and in the other lists of this suite.
TEST(BuiltinServices, AreListedInTheirFixedOrder) {
    EXPECT_EQ(names(zs::builtin_services()),
              (std::vector<std::string>{"path", "event", "window", "webview", "app", "resources", "image",
                                        "menu", "tray"}));
}

// Services are matched by name. The nine built-in ones lose "window" and "path", and the test's
// two follow the remaining seven in the order they were given, not in the places of those they
// replace.
TEST(BuiltinServices, ATestsOwnServiceStandsInForTheBuiltInOneOfItsName) {
    std::vector<std::unique_ptr<zs::Plugin>> own;
    own.push_back(std::make_unique<StandIn>("window"));
    own.push_back(std::make_unique<StandIn>("path"));
    // Remembered before the vector is moved, so the object itself can be recognised afterwards and
    // not just its name.
    const zs::Plugin* path = own[1].get();
    auto services = zs::with_builtin_services(std::move(own));
    EXPECT_EQ(names(services), (std::vector<std::string>{"event", "webview", "app", "resources", "image",
                                                         "menu", "tray", "window", "path"}));
    // Seven built-in services remain at indexes 0 to 6, "window" is at 7 and "path" at 8. The list
    // of names alone could not tell the test's object from a built-in one.
    EXPECT_EQ(services[8].get(), path);

    // A name that matches no built-in service removes nothing: all nine stay in their order and
    // the new one becomes the tenth.
    std::vector<std::unique_ptr<zs::Plugin>> other;
    other.push_back(std::make_unique<StandIn>("other"));
    EXPECT_EQ(names(zs::with_builtin_services(std::move(other))),
              (std::vector<std::string>{"path", "event", "window", "webview", "app", "resources", "image",
                                        "menu", "tray", "other"}));
}

// The builder gets no service, no plugin and an empty spec, so the commands found can only come
// from what it adds by itself.
TEST(BuiltinServices, EveryBuiltApplicationServesTheirCommands) {
    std::shared_ptr<FakeRuntime> fake;
    zs::Builder builder;
    // The factory fills `fake` through a reference while build runs, so the pointer has to be
    // declared before this call.
    auto app =
        builder.build({}, [&fake](const zs::RuntimeOptions&) -> zs::Result<std::shared_ptr<zs::Services>> {
            fake = FakeRuntime::create();
            return fake->backend();
        });
    ASSERT_TRUE(app) << app.error().message();
    // A sample of keys from seven of the services, not the full list; "event" and "resources" have
    // none here. A missing key is reported by name and the loop goes on to the next.
    for (const char* key : {"plugin:path|basename",
                            "plugin:path|dirname",
                            "plugin:path|extname",
                            "plugin:path|is_absolute",
                            "plugin:path|join",
                            "plugin:path|normalize",
                            "plugin:path|resolve",
                            "plugin:path|resolve_directory",
                            "plugin:window|set_size",
                            "plugin:window|inner_size",
                            "plugin:window|close",
                            "plugin:webview|get_all_webviews",
                            "plugin:webview|internal_toggle_devtools",
                            "plugin:app|name",
                            "plugin:app|bundle_type",
                            "plugin:image|new",
                            "plugin:image|from_path",
                            "plugin:menu|new",
                            "plugin:menu|set_as_window_menu",
                            "plugin:tray|new",
                            "plugin:tray|set_tooltip"})
        EXPECT_TRUE((*app)->commands().contains(key)) << key;
}

} // namespace
