/*
 * Checks that a request to clear browsing data is posted to the window "main" and reports only
 * whether it could be queued. The clearing itself appears in the runtime's operations once
 * run_posted() has run.
 */
#include "app/cache/browsing_data.hpp"
#include "support/fake_runtime.hpp"

#include <gtest/gtest.h>

namespace {

using app::cache::clear_all_browsing_data;
using zs::testing::FakeRuntime;

// The main window is tried both visible and hidden, since being hidden must not stop the request.
// The "setup" window is there to show that it receives nothing.
TEST(ClearAllBrowsingData, QueuesTheRequestForMainAndAnswersAtOnce) {
    for (bool visible : {true, false}) {
        auto runtime = FakeRuntime::create();
        runtime->add_window("setup");
        runtime->add_window("main", visible);
        EXPECT_TRUE(clear_all_browsing_data(runtime->handle()));
        // Answered before the main thread has done anything.
        EXPECT_TRUE(runtime->operations().empty());
        runtime->run_posted();
        EXPECT_EQ(runtime->operations(), std::vector<std::string>{"clear-browsing-data main"});
    }
}

TEST(ClearAllBrowsingData, FailsWithoutMainAndAsksNothing) {
    auto runtime = FakeRuntime::create();
    runtime->add_window("setup");
    auto result = clear_all_browsing_data(runtime->handle());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Main window not found");
    EXPECT_EQ(runtime->run_posted(), 0u);
    EXPECT_TRUE(runtime->operations().empty());
}

TEST(ClearAllBrowsingData, FailsWhenTheEventLoopTakesNoMoreMessages) {
    auto runtime = FakeRuntime::create();
    runtime->add_window("main");
    runtime->set_post_fails(true);
    auto result = clear_all_browsing_data(runtime->handle());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "runtime error: failed to send message to the webview");
    runtime->set_post_fails(false);
    // Posting works again here, so a zero shows that the refused request was not kept for later.
    EXPECT_EQ(runtime->run_posted(), 0u);
}

} // namespace
