// The page's command clear_all_browsing_data in the running program: answered null once the request is
// queued, and the page's data gone when it looks again.

#include "program.hpp"
#include "workspace_page.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using zs::gui::describe;
using zs::gui::eventually;
using zs::gui::holds_nothing;
using zs::gui::Program;
using zs::gui::TestHome;
using zs::gui::WorkspacePage;

TEST(ClearAllBrowsingDataCommand, AnswersNullAndTheCookieLocalStorageAndCachedResponseAreGone) {
    TestHome home;
    WorkspacePage page(WorkspacePage::Checking::EverySecond);
    Program program(home, "command", {{"ZS_TEST_MAIN_URL", page.url("/")}});
    ASSERT_TRUE(page.stored_everything(program));

    page.call_clear_all_browsing_data();
    std::optional<std::string> answer;
    ASSERT_TRUE(eventually([&] { return (answer = page.clear_answer()).has_value(); })) << program.errors();
    EXPECT_EQ(*answer, "ok null");
    // The page reloads every second; the data may outlive the answer by a moment.
    auto cleared = page.wait_for_report(holds_nothing, 30s);
    EXPECT_TRUE(cleared && holds_nothing(*cleared)) << describe(cleared);
    EXPECT_TRUE(program.running()) << program.errors();
}

} // namespace
