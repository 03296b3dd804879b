// The clipboard plugin's page commands over a clipboard kept in memory: text goes both ways whole, within
// the size cap, and every refusal is readable and leaves the clipboard as it was.

#include "plugins/clipboard_manager/clipboard_manager_plugin.hpp"
#include "support/fake_clipboard.hpp"
#include "support/plugin_calls.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using zs::plugins::kMaxClipboardText;
using zs::testing::ok;
using zs::testing::rejected;

class ClipboardCommands : public ::testing::Test {
protected:
    std::shared_ptr<zs::testing::FakeClipboard> clipboard = std::make_shared<zs::testing::FakeClipboard>();
    zs::plugins::ClipboardManagerPlugin plugin{clipboard};
    zs::testing::PluginCalls calls{plugin};
};

TEST_F(ClipboardCommands, ServeReadAndWriteTextOnTheMainThread) {
    EXPECT_EQ(calls.commands().keys(), (std::vector<std::string>{"plugin:clipboard-manager|read_text",
                                                                 "plugin:clipboard-manager|write_text"}));
    for (const std::string& key : calls.commands().keys())
        EXPECT_EQ(calls.commands().thread(key), zs::CommandThread::Main) << key;
}

TEST_F(ClipboardCommands, WrittenTextIsReadBackWhole) {
    const std::string text = "line one\nzwei \xc3\xa9 \xf0\x9f\x98\x80\ttab";
    EXPECT_EQ(calls.call("write_text", {{"text", text}, {"label", "ignored"}}), ok(nullptr));
    EXPECT_EQ(clipboard->text, text);
    EXPECT_EQ(calls.call("read_text", json::object()), ok(text));
}

TEST_F(ClipboardCommands, TextAtTheCapPassesBothWays) {
    const std::string text(kMaxClipboardText, 'x');
    EXPECT_EQ(calls.call("write_text", {{"text", text}}), ok(nullptr));
    EXPECT_EQ(calls.call("read_text", json::object()), ok(text));
}

TEST_F(ClipboardCommands, ClipboardTextOverTheCapIsNotAnswered) {
    clipboard->text = std::string(kMaxClipboardText + 1, 'x');
    EXPECT_EQ(calls.call("read_text", json::object()),
              rejected("Command plugin:clipboard-manager|read_text: the clipboard's text is larger than "
                       "8388608 bytes"));
}

TEST_F(ClipboardCommands, AnEmptyClipboardHoldsNoText) {
    EXPECT_EQ(calls.call("read_text", json::object()),
              rejected("Command plugin:clipboard-manager|read_text: the clipboard holds no text"));
    clipboard->text = "";
    EXPECT_EQ(calls.call("read_text", json::object()), ok(""));
}

TEST_F(ClipboardCommands, AReadAnsweredLaterReachesThePageOnce) {
    clipboard->hold_reads = true;
    clipboard->text = "later";
    EXPECT_THAT(calls.answers("read_text", json::object()), ::testing::IsEmpty());
    clipboard->release_reads();
    EXPECT_THAT(calls.later(), ::testing::ElementsAre(ok("later")));
}

TEST_F(ClipboardCommands, TheClipboardsOwnFailuresAreNamed) {
    clipboard->fail_read = zs::Error::message("there is no display, and so no clipboard");
    clipboard->fail_write = zs::Error::message("there is no display, and so no clipboard");
    EXPECT_EQ(
        calls.call("read_text", json::object()),
        rejected("Command plugin:clipboard-manager|read_text: there is no display, and so no clipboard"));
    EXPECT_EQ(
        calls.call("write_text", {{"text", "a"}}),
        rejected("Command plugin:clipboard-manager|write_text: there is no display, and so no clipboard"));
}

// The arguments are made in the test: one of them is 8 MiB.
struct RefusedWrite {
    const char* name;
    json (*args)();
    std::string why;
};

void PrintTo(const RefusedWrite& c, std::ostream* out) {
    *out << c.name;
}

class ClipboardRefusedWrite : public ClipboardCommands, public ::testing::WithParamInterface<RefusedWrite> {};

TEST_P(ClipboardRefusedWrite, IsRejectedReadablyAndChangesNothing) {
    clipboard->text = "kept";
    EXPECT_EQ(calls.call("write_text", GetParam().args()),
              rejected("Command plugin:clipboard-manager|write_text: " + GetParam().why));
    EXPECT_EQ(clipboard->text, "kept");
}

INSTANTIATE_TEST_SUITE_P(
    Clipboard, ClipboardRefusedWrite,
    ::testing::Values(RefusedWrite{"OverTheCap",
                                   []() -> json {
                                       return {{"text", std::string(kMaxClipboardText + 1, 'x')}};
                                   },
                                   "argument 'text' must be at most 8388608 bytes long"},
                      RefusedWrite{"WithNul",
                                   []() -> json {
                                       return {{"text", std::string("a\0b", 3)}};
                                   },
                                   "argument 'text' must not hold a NUL character"},
                      RefusedWrite{"Missing", [] { return json::object(); }, "argument 'text' is missing"},
                      RefusedWrite{"Null",
                                   []() -> json {
                                       return {{"text", nullptr}};
                                   },
                                   "argument 'text' must be a string"},
                      RefusedWrite{"Number",
                                   []() -> json {
                                       return {{"text", 7}};
                                   },
                                   "argument 'text' must be a string"},
                      RefusedWrite{"NotAnObject", [] { return json::array({"text"}); },
                                   "arguments must be an object"}),
    [](const ::testing::TestParamInfo<RefusedWrite>& c) { return std::string(c.param.name); });

} // namespace
