// The dialog plugin's page commands over fake dialogs: what the page sends is judged before any dialog is
// shown, each answer becomes what the page gets, a window holds one dialog at a time, and a file dialog
// starts only inside the home.

#include "plugins/dialog/dialog_plugin.hpp"
#include "support/fake_dialogs.hpp"
#include "support/plugin_calls.hpp"
#include "support/temp_dir.hpp"

#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using zs::plugins::FileDialogMode;
using zs::plugins::MessageKind;
using zs::testing::ok;
using zs::testing::rejected;

class DialogCommands : public ::testing::Test {
protected:
    std::shared_ptr<zs::testing::FakeDialogs> dialogs = std::make_shared<zs::testing::FakeDialogs>();
    zs::plugins::DialogPlugin plugin{dialogs};
    zs::testing::PluginCalls calls{plugin};
};

TEST_F(DialogCommands, ServeTheFiveCommandsOnTheMainThread) {
    EXPECT_EQ(calls.commands().keys(),
              (std::vector<std::string>{"plugin:dialog|ask", "plugin:dialog|confirm", "plugin:dialog|message",
                                        "plugin:dialog|open", "plugin:dialog|save"}));
    for (const std::string& key : calls.commands().keys())
        EXPECT_EQ(calls.commands().thread(key), zs::CommandThread::Main) << key;
}

// The arguments are made in the test: some are a megabyte or thousands of filters.
struct RefusalCase {
    const char* name;
    const char* command;
    json (*args)();
    std::string why;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class DialogRefusal : public DialogCommands, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(DialogRefusal, IsRejectedBeforeAnyDialogShows) {
    const RefusalCase& c = GetParam();
    EXPECT_EQ(calls.call(c.command, c.args()),
              rejected("Command plugin:dialog|" + std::string(c.command) + ": " + c.why));
    EXPECT_THAT(dialogs->messages, IsEmpty());
    EXPECT_THAT(dialogs->file_dialogs, IsEmpty());
}

std::string megabyte() {
    return std::string(1024 * 1024, 'x');
}

json filters(std::size_t count) {
    return json(std::vector<json>(count, json{{"name", "Images"}, {"extensions", {"png"}}}));
}

INSTANTIATE_TEST_SUITE_P(
    Dialog, DialogRefusal,
    ::testing::Values(
        RefusalCase{"MessageMissing", "message", []() -> json { return json::object(); },
                    "argument 'message' is missing"},
        RefusalCase{"MegabyteMessage", "ask",
                    []() -> json {
                        return {{"message", megabyte()}};
                    },
                    "argument 'message' must be at most 65536 bytes long"},
        RefusalCase{"MegabyteTitle", "confirm",
                    []() -> json {
                        return {{"message", "m"}, {"title", megabyte()}};
                    },
                    "argument 'title' must be at most 1024 bytes long"},
        RefusalCase{"NulInMessage", "message",
                    []() -> json {
                        return {{"message", std::string("a\0b", 3)}};
                    },
                    "argument 'message' must not hold a NUL character"},
        RefusalCase{"UnknownKind", "message",
                    []() -> json {
                        return {{"message", "m"}, {"kind", "question"}};
                    },
                    "argument 'kind' must be 'info', 'warning' or 'error'"},
        RefusalCase{"NoButtons", "message",
                    []() -> json {
                        return {{"message", "m"}, {"buttons", json::array()}};
                    },
                    "argument 'buttons' must hold 1 to 3 labels"},
        RefusalCase{"FourButtons", "message",
                    []() -> json {
                        return {{"message", "m"}, {"buttons", {"a", "b", "c", "d"}}};
                    },
                    "argument 'buttons' must hold 1 to 3 labels"},
        RefusalCase{"EmptyButton", "message",
                    []() -> json {
                        return {{"message", "m"}, {"buttons", {"a", ""}}};
                    },
                    "argument 'buttons[1]' must not be empty"},
        RefusalCase{"LongYesLabel", "ask",
                    []() -> json {
                        return {{"message", "m"}, {"yes_label", std::string(257, 'y')}};
                    },
                    "argument 'yes_label' must be at most 256 bytes long"},
        RefusalCase{"EmptyCancelLabel", "confirm",
                    []() -> json {
                        return {{"message", "m"}, {"cancel_label", ""}};
                    },
                    "argument 'cancel_label' must not be empty"},
        RefusalCase{"TenThousandFilters", "open",
                    []() -> json {
                        return {{"filters", filters(10000)}};
                    },
                    "argument 'filters' must hold at most 64 filters"},
        RefusalCase{"OneFilterPastTheCap", "save",
                    []() -> json {
                        return {{"filters", filters(65)}};
                    },
                    "argument 'filters' must hold at most 64 filters"},
        RefusalCase{"GlobExtension", "open",
                    []() -> json {
                        return {{"filters", {{{"name", "n"}, {"extensions", {"png", "*.png"}}}}}};
                    },
                    "argument 'filters[0].extensions[1]' must be '*' or at most 32 letters, digits and '.', "
                    "'-', '_', '+', '~', not starting with '.'"},
        RefusalCase{"PathExtension", "open",
                    []() -> json {
                        return {{"filters", {{{"name", "n"}, {"extensions", {"../x"}}}}}};
                    },
                    "argument 'filters[0].extensions[0]' must be '*' or at most 32 letters, digits and '.', "
                    "'-', '_', '+', '~', not starting with '.'"},
        RefusalCase{"NoExtensions", "save",
                    []() -> json {
                        return {{"filters", {{{"name", "n"}, {"extensions", json::array()}}}}};
                    },
                    "argument 'filters[0].extensions' must hold 1 to 64 extensions"},
        RefusalCase{"ControlInDefaultPath", "save",
                    []() -> json {
                        return {{"default_path", "a\nb"}};
                    },
                    "argument 'default_path' must not hold control characters"},
        RefusalCase{"LongDefaultPath", "open",
                    []() -> json {
                        return {{"default_path", std::string(4097, 'p')}};
                    },
                    "argument 'default_path' must be at most 4096 bytes long"}),
    [](const ::testing::TestParamInfo<RefusalCase>& c) { return std::string(c.param.name); });

TEST_F(DialogCommands, MessageAnswersTheLabelPressedOrNullWhenClosed) {
    EXPECT_THAT(
        calls.answers("message",
                      {{"message", "Saved"}, {"kind", "warning"}, {"buttons", {"Keep_it", "Discard"}}}),
        IsEmpty());
    ASSERT_EQ(dialogs->messages.size(), 1u);
    const auto& shown = dialogs->messages[0];
    EXPECT_EQ(shown.window_label, "main");
    EXPECT_EQ(shown.message.title, "Zelk Solen"); // the program's name when the page gives none
    EXPECT_EQ(shown.message.message, "Saved");
    EXPECT_EQ(shown.message.kind, MessageKind::Warning);
    EXPECT_THAT(shown.message.buttons, ElementsAre("Keep_it", "Discard"));
    dialogs->message_answers[0](1);
    EXPECT_THAT(calls.later(), ElementsAre(ok("Discard")));

    calls.answers("message", {{"message", "m"}, {"title", "T"}});
    ASSERT_EQ(dialogs->messages.size(), 2u);
    EXPECT_EQ(dialogs->messages[1].message.title, "T");
    EXPECT_THAT(dialogs->messages[1].message.buttons, ElementsAre("OK"));
    dialogs->message_answers[1](std::nullopt);
    EXPECT_THAT(calls.later(), ElementsAre(ok(nullptr)));
}

TEST_F(DialogCommands, AskAndConfirmAreTrueOnlyForTheirYesButton) {
    struct Case {
        const char* command;
        json args;
        std::vector<std::string> buttons;
        std::optional<std::size_t> pressed;
        bool answer;
    };
    const std::vector<Case> cases{
        {"ask", {{"message", "m"}}, {"No", "Yes"}, 1, true},
        {"ask", {{"message", "m"}}, {"No", "Yes"}, 0, false},
        {"ask",
         {{"message", "m"}, {"yes_label", "Go"}, {"no_label", "Stay"}},
         {"Stay", "Go"},
         std::nullopt,
         false},
        {"confirm", {{"message", "m"}}, {"Cancel", "OK"}, 1, true},
        {"confirm", {{"message", "m"}, {"ok_label", "Delete"}}, {"Cancel", "Delete"}, 0, false},
        {"confirm", {{"message", "m"}}, {"Cancel", "OK"}, std::nullopt, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        EXPECT_THAT(calls.answers(c.command, c.args), IsEmpty());
        ASSERT_EQ(dialogs->messages.size(), i + 1);
        EXPECT_EQ(dialogs->messages[i].message.buttons, c.buttons);
        dialogs->message_answers[i](c.pressed);
        EXPECT_THAT(calls.later(), ElementsAre(ok(c.answer)));
    }
}

TEST_F(DialogCommands, AWindowHoldsOneDialogAtATimeUntilItIsAnswered) {
    EXPECT_THAT(calls.answers("ask", {{"message", "first"}}), IsEmpty());
    const std::string busy = rejected(
        "Command plugin:dialog|open: window 'main' has a dialog open already; it takes one at a time");
    EXPECT_EQ(calls.call("open", json::object()), busy);
    EXPECT_THAT(dialogs->file_dialogs, IsEmpty());

    dialogs->message_answers[0](1);
    EXPECT_THAT(calls.later(), ElementsAre(ok(true)));
    EXPECT_THAT(calls.answers("open", json::object()), IsEmpty());
    ASSERT_EQ(dialogs->file_dialogs.size(), 1u);
    // A refused call gives nothing back: the open chooser still holds the window.
    EXPECT_EQ(calls.call("message", {{"message", "m"}}),
              rejected("Command plugin:dialog|message: window 'main' has a dialog open already; it takes one "
                       "at a time"));
    dialogs->file_answers[0](std::nullopt);
    EXPECT_THAT(calls.later(), ElementsAre(ok(nullptr)));
    EXPECT_THAT(calls.answers("message", {{"message", "m"}}), IsEmpty());
}

TEST_F(DialogCommands, FileDialogsAnswerThePathsChosenInTheFormTheCallAskedFor) {
    struct Case {
        const char* command;
        json args;
        FileDialogMode mode;
        std::optional<std::vector<std::string>> chosen;
        json answer;
    };
    const std::vector<Case> cases{
        {"open", json::object(), FileDialogMode::OpenFiles, std::vector<std::string>{"/h/a"}, "/h/a"},
        {"open",
         {{"multiple", true}},
         FileDialogMode::OpenFiles,
         std::vector<std::string>{"/h/a", "/h/b"},
         json{"/h/a", "/h/b"}},
        {"open",
         {{"multiple", true}},
         FileDialogMode::OpenFiles,
         std::vector<std::string>{"/h/a"},
         json{"/h/a"}},
        {"open",
         {{"directory", true}},
         FileDialogMode::OpenFolders,
         std::vector<std::string>{"/h/d"},
         "/h/d"},
        {"open", json::object(), FileDialogMode::OpenFiles, std::nullopt, nullptr},
        {"open", {{"multiple", true}}, FileDialogMode::OpenFiles, std::vector<std::string>{}, nullptr},
        {"save", {{"multiple", true}}, FileDialogMode::Save, std::vector<std::string>{"/h/s"}, "/h/s"},
        {"save", json::object(), FileDialogMode::Save, std::nullopt, nullptr},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        EXPECT_THAT(calls.answers(c.command, c.args), IsEmpty());
        ASSERT_EQ(dialogs->file_dialogs.size(), i + 1);
        EXPECT_EQ(dialogs->file_dialogs[i].files.mode, c.mode);
        dialogs->file_answers[i](c.chosen);
        EXPECT_THAT(calls.later(), ElementsAre(ok(c.answer)));
    }
}

TEST_F(DialogCommands, FileDialogGetsThePagesTitleAndFilters) {
    calls.answers("save",
                  {{"title", "Export"},
                   {"filters", {{{"name", "Images"}, {"extensions", {"png", "JPG", "tar.gz", "*"}}}}}});
    ASSERT_EQ(dialogs->file_dialogs.size(), 1u);
    const auto& files = dialogs->file_dialogs[0].files;
    EXPECT_EQ(files.title, "Export");
    ASSERT_EQ(files.filters.size(), 1u);
    EXPECT_EQ(files.filters[0].name, "Images");
    EXPECT_THAT(files.filters[0].extensions, ElementsAre("png", "JPG", "tar.gz", "*"));
}

// Where a file dialog starts, in a home with a folder, a file and a link that leads out of it.
TEST(DialogStartPlace, IsInsideTheHomeOrTheHomeItself) {
    zs::testing::TempDir temp;
    namespace fs = std::filesystem;
    const fs::path home = temp.path() / "home";
    const fs::path outside = temp.path() / "outside";
    fs::create_directories(home / "Documents");
    fs::create_directories(outside);
    std::ofstream(home / "Documents/report.txt") << "r";
    std::ofstream(outside / "secret.txt") << "s";
    fs::create_directory_symlink(outside, home / "escape");

    struct Case {
        const char* name;
        std::string default_path;
        fs::path folder;
        std::string file_name;
    };
    const std::vector<Case> cases{
        {"none", "", home, ""},
        {"a folder", (home / "Documents").string(), home / "Documents", ""},
        {"a folder relative to the home", "Documents/", home / "Documents", ""},
        {"an existing file", (home / "Documents/report.txt").string(), home / "Documents", "report.txt"},
        {"a new file", (home / "Documents/new.txt").string(), home / "Documents", "new.txt"},
        {"a bare name", "draft.md", home, "draft.md"},
        {"a file in a folder not there", (home / "missing/deeper/x.txt").string(), home, "x.txt"},
        {"the home itself", home.string(), home, ""},
        {"outside the home", (outside / "secret.txt").string(), home, ""},
        {"a system folder", "/etc", home, ""},
        {"climbing out", "../outside/secret.txt", home, ""},
        {"climbing out then in", "../home/Documents", home / "Documents", ""},
        {"through a link that leads out", "escape/secret.txt", home, ""},
        {"a sibling sharing the home's prefix", (temp.path() / "home2/x").string(), home, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zs::plugins::start_place(home, c.default_path),
                  (zs::plugins::StartPlace{.folder = c.folder, .file_name = c.file_name}));
    }
}

} // namespace
