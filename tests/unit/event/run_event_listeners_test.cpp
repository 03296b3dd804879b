// A page's listeners of the application's run events and its resources, in an application the builder
// made over the fake runtime.

#include "platform/services/resources/resource_table.hpp"
#include "support/built_application.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Drives the application the way a page does: call() sends a command key with JSON arguments and
// hands back the finished answer as one string. SetUp builds the application afresh for each test,
// so listener ids start from 1 again.
class PageOfTheApplication : public ::testing::Test, public zs::testing::BuiltApplication {
protected:
    void SetUp() override {
        auto built = build();
        ASSERT_TRUE(built) << built.error().message();
    }

    // "ok <json>" or "error <json>" of a call from document (1, `document`) of web view "main".
    std::string call(const std::string& key, nlohmann::json args, std::uint64_t document = 1) {
        std::string answer;
        // Only the second number of the pair varies between calls, so two callers can share the
        // label "main" and still count as different documents.
        EXPECT_TRUE(dispatch(key, std::move(args), answer, "main", {1, document})) << key;
        return answer;
    }
};

TEST_F(PageOfTheApplication, AListenerOfExitRequestedHearsTheExitsStatus) {
    EXPECT_EQ(call("plugin:app|register_listener", {{"event", "exit-requested"}, {"handler", 4}}), "ok 1");
    EXPECT_EQ(call("plugin:app|register_listener", {{"event", "ready"}, {"handler", 5}}),
              R"(error "Command plugin:app|register_listener: argument 'event' must be 'exit-requested'")");
    // The name is the program's own: no page can make it heard.
    EXPECT_EQ(call("plugin:event|emit", {{"event", "zs:app:exit-requested"}}),
              R"(error "Command plugin:event|emit: events named \"zs:…\" are the program's own")");

    // The exit is asked for before the loop runs, so run_loop finds it waiting and comes back by
    // itself; status 7 travels to the listener as {"code":7}.
    ASSERT_TRUE(app->handle().exit(7));
    app->run_loop({});
    auto sent = fake->web_views().take_sent_events();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].label, "main");
    EXPECT_EQ(sent[0].event.handler, 4U);
    EXPECT_EQ(sent[0].event.name, "zs:app:exit-requested");
    EXPECT_EQ(*sent[0].event.payload, R"({"code":7})");
}

TEST_F(PageOfTheApplication, ARemovedListenerHearsNothing) {
    EXPECT_EQ(call("plugin:app|register_listener", {{"event", "exit-requested"}, {"handler", 4}}), "ok 1");
    // Another document's call removes nothing of this one's.
    EXPECT_EQ(call("plugin:app|remove_listener", {{"event", "exit-requested"}, {"id", 1}}, 2), "ok null");
    // Ids count on across documents: document 1 got 1, so this one gets 2.
    EXPECT_EQ(call("plugin:app|register_listener", {{"event", "exit-requested"}, {"handler", 9}}, 2), "ok 2");
    EXPECT_EQ(call("plugin:app|remove_listener", {{"event", "exit-requested"}, {"id", 2}}, 2), "ok null");
    ASSERT_TRUE(app->handle().exit(0));
    app->run_loop({});
    EXPECT_TRUE(fake->web_views().take_sent_events().empty());
}

TEST_F(PageOfTheApplication, AResourceIsClosedOnceByItsOwnPageAndGoesWithItsDocuments) {
    auto table = fake->backend()->find<zs::ResourceTable>();
    // The table is the one the close command consults, so what is added here directly can be
    // closed by a call.
    ASSERT_TRUE(table);
    // The use count tells how many owners are left: 3 once both entries below exist, 2 after the
    // page closes its own, 1 when only this variable remains.
    auto image = std::make_shared<int>(1);
    const auto id = table->add("main", image).value();
    const auto other = table->add("setup", image).value();
    // A resource added for another label is answered like an unknown id, and its entry stays, as
    // the count of 2 further down shows.
    EXPECT_EQ(call("plugin:resources|close", {{"rid", other}}),
              "error \"Command plugin:resources|close: no resource has the id " + std::to_string(other) +
                  "\"");
    EXPECT_EQ(call("plugin:resources|close", {{"rid", id}}), "ok null");
    EXPECT_EQ(call("plugin:resources|close", {{"rid", id}}),
              "error \"Command plugin:resources|close: no resource has the id " + std::to_string(id) + "\"");
    EXPECT_EQ(image.use_count(), 2);
    fake->web_views().documents_gone("setup");
    EXPECT_EQ(image.use_count(), 1);
    EXPECT_EQ(table->size(), 0U);
}

} // namespace
