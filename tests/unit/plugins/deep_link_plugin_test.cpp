// The deep-link plugin: which of a launch's arguments are the program's links, get_current's answer, and
// the links of a later launch reaching the page's listeners through the event service, also when the
// single-instance plugin hands that launch over.

#include "plugins/deep_link/deep_link_plugin.hpp"
#include "plugins/single_instance/single_instance_plugin.hpp"
#include "support/fake_events.hpp"
#include "support/fake_runtime.hpp"
#include "support/init_plugin.hpp"
#include "support/plugin_calls.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_dir.hpp"

#include <chrono>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using zs::plugins::kMaxDeepLink;
using zs::testing::FakeEvents;

const json kSettings = {{"desktop", {{"schemes", {"zelksolen"}}}}};

// Made in the test: some links are 32 KiB or a megabyte.
struct LinkCase {
    const char* name;
    std::vector<std::string> (*args)();
    std::vector<std::string> (*links)();
};

void PrintTo(const LinkCase& c, std::ostream* out) {
    *out << c.name;
}

class DeepLinkFilter : public ::testing::TestWithParam<LinkCase> {};

TEST_P(DeepLinkFilter, KeepsOnlyTheProgramsWellFormedLinks) {
    const std::vector<std::string> schemes{"zelksolen"};
    EXPECT_EQ(zs::plugins::deep_links(GetParam().args(), schemes), GetParam().links());
}

std::string at_the_cap() {
    return "zelksolen://open/" + std::string(kMaxDeepLink - 17, 'a');
}

INSTANTIATE_TEST_SUITE_P(
    DeepLink, DeepLinkFilter,
    ::testing::Values(
        LinkCase{"Link", []() -> std::vector<std::string> { return {"zelksolen://open/doc?id=7#top"}; },
                 []() -> std::vector<std::string> { return {"zelksolen://open/doc?id=7#top"}; }},
        LinkCase{"OpaqueLink", []() -> std::vector<std::string> { return {"zelksolen:join"}; },
                 []() -> std::vector<std::string> { return {"zelksolen:join"}; }},
        LinkCase{"SchemeInAnyCase",
                 []() -> std::vector<std::string> {
                     return {"ZelkSolen://open/A", "ZELKSOLEN:B"};
                 },
                 []() -> std::vector<std::string> {
                     return {"zelksolen://open/A", "zelksolen:B"};
                 }},
        LinkCase{"OtherArgumentsIgnoredOrderKept",
                 []() -> std::vector<std::string> {
                     return {"--flag", "zelksolen:a", "file.txt", "zelksolen:b", "-psn_0_1"};
                 },
                 []() -> std::vector<std::string> {
                     return {"zelksolen:a", "zelksolen:b"};
                 }},
        LinkCase{"OtherSchemes",
                 []() -> std::vector<std::string> {
                     return {"https://zelksolen.com/", "file:///etc/passwd", "zelksolenx:a", "xzelksolen:a",
                             "zelk:a"};
                 },
                 []() -> std::vector<std::string> { return {}; }},
        LinkCase{"SchemeNotAtTheStart",
                 []() -> std::vector<std::string> {
                     return {" zelksolen:a", "open=zelksolen:a"};
                 },
                 []() -> std::vector<std::string> { return {}; }},
        LinkCase{"AtTheSizeCap", []() -> std::vector<std::string> { return {at_the_cap()}; },
                 []() -> std::vector<std::string> { return {at_the_cap()}; }},
        LinkCase{"PastTheSizeCap", []() -> std::vector<std::string> { return {at_the_cap() + "a"}; },
                 []() -> std::vector<std::string> { return {}; }},
        LinkCase{"Megabyte",
                 []() -> std::vector<std::string> {
                     return {"zelksolen:" + std::string(1024 * 1024, 'a'), "zelksolen:after"};
                 },
                 []() -> std::vector<std::string> { return {"zelksolen:after"}; }},
        LinkCase{"LineBreak", []() -> std::vector<std::string> { return {"zelksolen:a\nb"}; },
                 []() -> std::vector<std::string> { return {}; }},
        LinkCase{"Tab", []() -> std::vector<std::string> { return {"zelksolen:a\tb"}; },
                 []() -> std::vector<std::string> { return {}; }},
        LinkCase{"Escape", []() -> std::vector<std::string> { return {"zelksolen:a\x1b[2Jb"}; },
                 []() -> std::vector<std::string> { return {}; }},
        LinkCase{"Delete", []() -> std::vector<std::string> { return {"zelksolen:a\x7f"}; },
                 []() -> std::vector<std::string> { return {}; }},
        LinkCase{"C1Control", []() -> std::vector<std::string> { return {"zelksolen:a\xc2\x85"}; },
                 []() -> std::vector<std::string> { return {}; }},
        LinkCase{"NonAsciiLetterKept", []() -> std::vector<std::string> { return {"zelksolen:caf\xc3\xa9"}; },
                 []() -> std::vector<std::string> { return {"zelksolen:caf%C3%A9"}; }},
        LinkCase{"NotUtf8",
                 []() -> std::vector<std::string> {
                     return {"zelksolen:\xff\xfe", "zelksolen:\xc0\xaf"};
                 },
                 []() -> std::vector<std::string> { return {}; }},
        LinkCase{"BareScheme",
                 []() -> std::vector<std::string> {
                     return {"zelksolen:", "ZELKSOLEN:"};
                 },
                 []() -> std::vector<std::string> { return {}; }},
        LinkCase{"NoArguments", []() -> std::vector<std::string> { return {}; },
                 []() -> std::vector<std::string> { return {}; }}),
    [](const ::testing::TestParamInfo<LinkCase>& c) { return std::string(c.param.name); });

TEST(DeepLinkPlugin, GetCurrentAnswersTheLinksThisRunWasStartedWith) {
    zs::plugins::DeepLinkPlugin plugin({"--minimized", "ZELKSOLEN://open/x", "https://a.test/"});
    zs::testing::PluginCalls calls(plugin, kSettings);
    EXPECT_EQ(calls.commands().thread("plugin:deep-link|get_current"), zs::CommandThread::Main);
    EXPECT_EQ(calls.call("get_current", {{"ignored", 1}}), zs::testing::ok(json{"zelksolen://open/x"}));

    zs::plugins::DeepLinkPlugin none({"--minimized"});
    zs::testing::PluginCalls none_calls(none, kSettings);
    EXPECT_EQ(none_calls.call("get_current", json::object()), zs::testing::ok(json::array()));
}

TEST(DeepLinks, ALaterLaunchsLinksGoToEveryListenerAsOneEvent) {
    auto fake = zs::testing::FakeRuntime::create();
    auto events = std::make_shared<FakeEvents>();
    ASSERT_TRUE(fake->services()->provide<zs::EventService>(events));
    const zs::plugins::DeepLinks links({"zelksolen"}, std::vector<std::string>{});

    links.later_launch(fake->handle(), std::vector<std::string>{"--x", "https://a.test/"});
    EXPECT_THAT(events->emitted(), IsEmpty());
    links.later_launch(fake->handle(), std::vector<std::string>{"zelksolen:a", "x", "ZelkSolen:b"});
    EXPECT_THAT(events->emitted(), ElementsAre(FakeEvents::Emitted{
                                       {}, "zs:deep-link:open", json{"zelksolen:a", "zelksolen:b"}}));
}

TEST(DeepLinks, WithoutAnEventServiceALaterLaunchsLinksGoNowhere) {
    auto fake = zs::testing::FakeRuntime::create();
    const zs::plugins::DeepLinks links({"zelksolen"}, std::vector<std::string>{});
    links.later_launch(fake->handle(), std::vector<std::string>{"zelksolen:a"});
    EXPECT_EQ(fake->services()->find<zs::EventService>(), nullptr);
}

// A later launch handed over to the running instance: its links reach the event service before the
// program's own callback runs.
TEST(DeepLinks, ArriveThroughTheSingleInstanceHandOver) {
    zs::testing::TempDir temp;
    zs::testing::ScopedEnvironment runtime_directory{"XDG_RUNTIME_DIR", temp.path().c_str()};
    auto fake = zs::testing::FakeRuntime::create();
    auto events = std::make_shared<FakeEvents>();
    ASSERT_TRUE(fake->services()->provide<zs::EventService>(events));
    ASSERT_TRUE(zs::testing::init_plugin(zs::plugins::DeepLinkPlugin(), fake->handle(), kSettings));

    std::vector<std::vector<FakeEvents::Emitted>> seen_by_callback;
    zs::plugins::SingleInstancePlugin running(
        [&](const zs::AppHandle&, std::vector<std::string>, std::string) {
            seen_by_callback.push_back(events->emitted());
        });
    ASSERT_TRUE(zs::testing::init_plugin(running, fake->handle()));

    auto later = zs::SingleInstance::acquire({.identifier = fake->handle().path().identifier(),
                                              .args = {"zelksolen://open/7", "--flag"},
                                              .cwd = "/"},
                                             [](auto, auto) {});
    ASSERT_TRUE(std::holds_alternative<zs::SingleInstance::HandedOver>(later));
    // The listener spawns the launch's work once it has answered: wait for it, with a deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fake->run_tasks() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    const FakeEvents::Emitted expected{{}, "zs:deep-link:open", json{"zelksolen://open/7"}};
    EXPECT_THAT(events->emitted(), ElementsAre(expected));
    EXPECT_THAT(seen_by_callback, ElementsAre(ElementsAre(expected)));
    running.on_exit(fake->handle());
}

} // namespace
