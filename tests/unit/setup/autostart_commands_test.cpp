/*
 * Runs the autostart commands against a fake service and checks both the answer they give and the
 * state the service is left in. A table row holds the starting state, the injected failures, the
 * command to call and the expected outcome, and the parameterized test turns each row into one
 * run. Together the rows pin one order of work: change the state, then query the service and
 * answer with what it reports, stopping at the first failure. A separate test calls the check
 * command twice on one runtime to show that the first answer isn't remembered.
 */
#include "setup_fixture.hpp"

namespace setup_test {
namespace {

using Command = zs::Result<bool> (*)(const zs::AppHandle&);

// One row of the table. The rows use designated initializers, so a member left out keeps its
// default and the named ones must follow declaration order; moving a member here means reordering
// the rows too. Each row sets either answer or error, since the test reads only one of them.
struct AutostartCase {
    const char* name;
    Command command;
    bool enabled_before;
    // Null leaves that operation of the fake working. Any other text becomes the message of the
    // error injected into it, and a command that runs into the error must pass the text on
    // unchanged.
    const char* fail_enable = nullptr;
    const char* fail_disable = nullptr;
    const char* fail_query = nullptr;
    // With false, enabling reports success but the service stays off. That tells a command that
    // reads the state back from one that assumes true once enabling has succeeded.
    bool enable_has_effect = true;
    // The answer: a state, or the error text.
    std::optional<bool> answer = std::nullopt;
    // Selects the branch of the test. Non-null expects a failure with exactly this text; null
    // expects success, and answer must then hold a value because the test dereferences it.
    const char* error = nullptr;
    // Compared after failures too, so a row that ends switched on must set it even when it expects
    // an error.
    bool enabled_after = false;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of AutostartCase. Without it a failing row would be shown as a dump of bytes.
void PrintTo(const AutostartCase& c, std::ostream* out) {
    *out << c.name;
}

class AutostartCommands : public SetupFixture, public ::testing::WithParamInterface<AutostartCase> {};

TEST_P(AutostartCommands, AnswerTheStateReadBackOrTheServicesText) {
    const AutostartCase& c = GetParam();
    auto& service = runtime->fake_autostart();
    // The fake is arranged completely before the call, because one command may both change the
    // state and query it.
    service.enabled = c.enabled_before;
    service.enable_has_effect = c.enable_has_effect;
    if (c.fail_enable)
        service.fail_enable = zs::Error::message(c.fail_enable);
    if (c.fail_disable)
        service.fail_disable = zs::Error::message(c.fail_disable);
    if (c.fail_query)
        service.fail_is_enabled = zs::Error::message(c.fail_query);

    auto result = c.command(app);
    if (c.error) {
        // This has to be an ASSERT: a successful result has no error to read on the next line, so
        // the test must stop here.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.error);
    } else {
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(*result, *c.answer);
    }
    // Stands outside the branches because a failed command may still have changed the service. In
    // EnableThenQueryFails the state goes from false to true, then the query fails, so the error
    // is "cannot read" while the service stays on.
    EXPECT_EQ(service.enabled, c.enabled_after);
}

using app::setup::setup_check_autostart;
using app::setup::setup_disable_autostart;
using app::setup::setup_enable_autostart;

// The two WithoutQuery rows inject a second failure, "queried", as a tripwire: a command that went
// on to query after a failed change and reported that error would answer "queried" instead of
// "cannot write" or "cannot remove". The last argument makes the row name part of the test name,
// so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Setup, AutostartCommands,
                         ::testing::Values(AutostartCase{.name = "CheckOff",
                                                         .command = setup_check_autostart,
                                                         .enabled_before = false,
                                                         .answer = false,
                                                         .enabled_after = false},
                                           AutostartCase{.name = "CheckOn",
                                                         .command = setup_check_autostart,
                                                         .enabled_before = true,
                                                         .answer = true,
                                                         .enabled_after = true},
                                           AutostartCase{.name = "CheckFails",
                                                         .command = setup_check_autostart,
                                                         .enabled_before = true,
                                                         .fail_query = "cannot read",
                                                         .error = "cannot read",
                                                         .enabled_after = true},
                                           AutostartCase{.name = "EnableAgain",
                                                         .command = setup_enable_autostart,
                                                         .enabled_before = true,
                                                         .answer = true,
                                                         .enabled_after = true},
                                           AutostartCase{.name = "Enable",
                                                         .command = setup_enable_autostart,
                                                         .enabled_before = false,
                                                         .answer = true,
                                                         .enabled_after = true},
                                           AutostartCase{.name = "EnableAnswersWhatIsReadBack",
                                                         .command = setup_enable_autostart,
                                                         .enabled_before = false,
                                                         .enable_has_effect = false,
                                                         .answer = false,
                                                         .enabled_after = false},
                                           AutostartCase{.name = "EnableFailsWithoutQuery",
                                                         .command = setup_enable_autostart,
                                                         .enabled_before = false,
                                                         .fail_enable = "cannot write",
                                                         .fail_query = "queried",
                                                         .error = "cannot write",
                                                         .enabled_after = false},
                                           AutostartCase{.name = "EnableThenQueryFails",
                                                         .command = setup_enable_autostart,
                                                         .enabled_before = false,
                                                         .fail_query = "cannot read",
                                                         .error = "cannot read",
                                                         .enabled_after = true},
                                           AutostartCase{.name = "DisableWhenOff",
                                                         .command = setup_disable_autostart,
                                                         .enabled_before = false,
                                                         .answer = false,
                                                         .enabled_after = false},
                                           AutostartCase{.name = "Disable",
                                                         .command = setup_disable_autostart,
                                                         .enabled_before = true,
                                                         .answer = false,
                                                         .enabled_after = false},
                                           AutostartCase{.name = "DisableFailsWithoutQuery",
                                                         .command = setup_disable_autostart,
                                                         .enabled_before = true,
                                                         .fail_disable = "cannot remove",
                                                         .fail_query = "queried",
                                                         .error = "cannot remove",
                                                         .enabled_after = true},
                                           AutostartCase{.name = "DisableThenQueryFails",
                                                         .command = setup_disable_autostart,
                                                         .enabled_before = true,
                                                         .fail_query = "cannot read",
                                                         .error = "cannot read",
                                                         .enabled_after = false}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(SetupFixture, EachCheckAsksTheServiceAgain) {
    auto& service = runtime->fake_autostart();
    EXPECT_EQ(app::setup::setup_check_autostart(app), false);
    // Switches the service on without going through a command, so an answer kept from the first
    // check would still be false and fail the next line.
    service.enabled = true;
    EXPECT_EQ(app::setup::setup_check_autostart(app), true);
}

} // namespace
} // namespace setup_test
