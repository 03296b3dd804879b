/*
 * Calls show_setup_window() on a fake runtime with a temporary home, then reads back the page
 * copy, the window's configuration, main's visibility and the recorded operations. The call hides
 * main, writes the copy, opens a window on the copy's file URL and queues the attaching of a
 * handler, so run_posted() has to run before that handler can be seen. The failure cases block one
 * step each and expect main to stay hidden. The URL cases decode the window's URL again to see
 * which file it really names.
 */
#include "setup_fixture.hpp"
#include "support/case_text.hpp"

#include <cstdlib>

namespace setup_test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using zs::testing::read_text;
using zs::testing::write_text;

// The file a file URL names, decoding every %XX back to its byte.
fs::path path_of_file_url(const std::string& url) {
    EXPECT_TRUE(url.starts_with("file:///")) << url;
    std::string path;
    for (std::size_t i = 7; i < url.size(); ++i) {
        // Two characters must follow the percent sign, otherwise it is copied as it stands. For
        // "%20" the digits are read as hexadecimal 32, and the extra step of 2 plus the loop's own
        // step moves past all three characters.
        if (url[i] == '%' && i + 2 < url.size()) {
            path += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            path += url[i];
        }
    }
    return path;
}

TEST_F(SetupFixture, FirstLaunchHidesMainWritesThePageAndOpensTheWindow) {
    runtime->add_window("main");
    ASSERT_TRUE(app::setup::show_setup_window(app));

    EXPECT_EQ(read_text(page_copy), app::setup::setup_page());
    EXPECT_FALSE(runtime->is_window_visible("main"));
    const auto* setup = runtime->window("setup");
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->config.label, "setup");
    // Plain concatenation is enough here as long as the temporary path holds no byte that needs
    // escaping; the AwkwardHome cases cover those that do.
    EXPECT_EQ(setup->config.url, "file://" + page_copy.string());
    EXPECT_EQ(setup->config.title, "Zelk Solen \xE2\x80\x94 Setup");
    EXPECT_EQ(setup->config.width, 520);
    EXPECT_EQ(setup->config.height, 580);
    EXPECT_FALSE(setup->config.resizable);
    EXPECT_TRUE(setup->config.centered);
    EXPECT_TRUE(setup->config.visible);
    EXPECT_TRUE(setup->config.focused);
    EXPECT_TRUE(setup->handlers.empty()) << "attaching is queued";

    // The attach is recorded only when the queue runs, which is why it comes last in the list and
    // why handlers was still empty above.
    runtime->run_posted();
    EXPECT_THAT(runtime->operations(), ElementsAre("hide main", "create setup", "attach setup"));
    EXPECT_EQ(runtime->window("setup")->handlers.size(), 1u);
}

TEST_F(SetupFixture, EarlierCopyIsReplacedWhole) {
    fs::create_directories(data_dir);
    // The old copy is the page plus 5000 extra bytes. Writing over it without truncating would
    // leave the tail of x behind and fail the comparison.
    write_text(page_copy, std::string(app::setup::setup_page()) + std::string(5000, 'x'));
    ASSERT_TRUE(app::setup::show_setup_window(app));
    EXPECT_EQ(read_text(page_copy), app::setup::setup_page());
}

TEST_F(SetupFixture, OpensWithoutMain) {
    ASSERT_TRUE(app::setup::show_setup_window(app));
    // Without a main window no hide is recorded, and the attach is missing because the queue is
    // not run here.
    EXPECT_THAT(runtime->operations(), ElementsAre("create setup"));
}

// One row of the failure table: arrange puts the obstacle in place through the fixture's public
// members, and message is the complete error text expected.
struct Failure {
    const char* name;
    std::function<void(SetupFixture&)> arrange;
    const char* message;
    bool setup_window_before = false; // one that was there already stays
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name; without it
// a failing row would be shown as raw bytes.
void PrintTo(const Failure& c, std::ostream* out) {
    *out << c.name;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from SetupFixture.
class ShowFailureTable : public SetupFixture, public ::testing::WithParamInterface<Failure> {};

TEST_P(ShowFailureTable, FailsWithTheErrorAndLeavesMainHidden) {
    runtime->add_window("main");
    // Runs after main exists and before the call, so the hidden state checked below is the work of
    // the failing call itself.
    GetParam().arrange(*this);
    auto shown = app::setup::show_setup_window(app);
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error().message(), GetParam().message);
    EXPECT_FALSE(runtime->is_window_visible("main"));
    // A failed call must neither leave a new setup window behind nor remove one that was there
    // before.
    EXPECT_EQ(runtime->window("setup") != nullptr, GetParam().setup_window_before);
}

// The names become test name suffixes, so they must be unique and made of letters, digits or
// underscores. The system error texts carry the Linux numbers, 21 for EISDIR and 17 for EEXIST.
INSTANTIATE_TEST_SUITE_P(
    Show, ShowFailureTable,
    ::testing::Values(Failure{"DirectoryAtPageCopy",
                              [](SetupFixture& f) { fs::create_directories(f.page_copy); },
                              "Is a directory (os error 21)"},
                      Failure{"FileWhereDataDirShouldBe",
                              [](SetupFixture& f) {
                                  // Only the parent is created, so a plain file can take the data
                                  // directory's own name and stand in its way.
                                  fs::create_directories(f.data_dir.parent_path());
                                  write_text(f.data_dir, "");
                              },
                              "File exists (os error 17)"},
                      Failure{"PlatformRefuses",
                              [](SetupFixture& f) {
                                  // The key is the operation as the runtime records it, so this
                                  // failure comes after main has been hidden.
                                  f.runtime->fail_next("create setup", zs::Error::message("no display"));
                              },
                              "no display"},
                      Failure{"SetupWindowWithoutWebView",
                              [](SetupFixture& f) { f.runtime->add_window("setup"); },
                              "a window with label `setup` already exists", true}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(SetupFixture, NoHomeFailsWithUnknownPath) {
    // The fixture's own runtime has a home, so this case needs a separate one and must check main
    // on that one too.
    auto runtime_without_home = homeless();
    runtime_without_home->add_window("main");
    auto shown = app::setup::show_setup_window(runtime_without_home->handle());
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error().message(), "unknown path");
    EXPECT_FALSE(runtime_without_home->is_window_visible("main"));
}

TEST_F(SetupFixture, SecondCallRewritesTheCopyButKeepsTheOneWindowAndHandler) {
    runtime->add_window("main");
    ASSERT_TRUE(app::setup::show_setup_window(app));
    // The first handler has to be attached now, so that the count at the end would reach 2 if the
    // second call queued another.
    runtime->run_posted();
    // Main is shown and the copy spoiled again, so the hidden window and fresh page found below
    // can only come from the second call.
    runtime->window_op("main", zs::WindowOp::Show).value();
    write_text(page_copy, "stale");

    auto again = app::setup::show_setup_window(app);
    ASSERT_FALSE(again);
    // The label now belongs to a window with a webview, hence a different message from the bare
    // window in the failure table.
    EXPECT_EQ(again.error().message(), "a webview with label `setup` already exists");
    EXPECT_FALSE(runtime->is_window_visible("main"));
    EXPECT_EQ(read_text(page_copy), app::setup::setup_page());
    // Runs whatever the failed call may have queued before the handlers are counted.
    runtime->run_posted();
    EXPECT_EQ(runtime->window("setup")->handlers.size(), 1u);
}

TEST_F(SetupFixture, HandlerThatCannotBeQueuedIsNotAFailure) {
    // With the queue refusing work no handler can be attached, yet the call still reports success
    // and the window stays open.
    runtime->set_post_fails(true);
    ASSERT_TRUE(app::setup::show_setup_window(app));
    EXPECT_NE(runtime->window("setup"), nullptr);
}

// Home directories that a URL would misread unless escaped: each must give a URL that names the copy.
class AwkwardHome : public ::testing::TestWithParam<const char*> {};

TEST_P(AwkwardHome, UrlNamesTheCopyExactly) {
    zs::testing::TempDir base;
    // The parameter must be a relative path, since joining an absolute one would discard the
    // temporary base.
    fs::path home = base / GetParam();
    fs::create_directories(home);
    auto runtime = zs::testing::FakeRuntime::create(home_environment(home));
    ASSERT_TRUE(app::setup::show_setup_window(runtime->handle()));

    std::string url = runtime->window("setup")->config.url;
    // Each byte must be in the plain set or start a %XX escape; the two digits then pass as plain
    // characters on their own turns. A home named "a#b" has to appear as "a%23b", as a bare #
    // fails both tests.
    for (std::size_t i = 7; i < url.size(); ++i) {
        auto c = static_cast<unsigned char>(url[i]);
        bool plain = std::isalnum(c) || std::string_view("-._~/").find(url[i]) != std::string_view::npos;
        bool escape =
            c == '%' && i + 2 < url.size() && std::isxdigit(url[i + 1]) && std::isxdigit(url[i + 2]);
        EXPECT_TRUE(plain || escape) << "byte " << int(c) << " at " << i << " of " << url;
    }
    // Starting at 7 leaves out the two slashes of the scheme, so a match here is an empty path
    // segment.
    EXPECT_EQ(url.find("//", 7), std::string::npos) << url;
    // Reading through the decoded path proves that the URL leads to the real file. The home "%41"
    // must appear as "%2541"; left bare it would decode to "A", a different directory.
    EXPECT_EQ(read_text(path_of_file_url(url)), app::setup::setup_page()) << url;
}

// The values cover characters that start a query or fragment, text that already looks like an
// escape, control characters, and bytes that are not valid UTF-8. "..." is an ordinary name,
// unlike "..".
INSTANTIATE_TEST_SUITE_P(Url, AwkwardHome,
                         ::testing::Values("Application Support", "a#b", "what?x=1", "100%", "%41",
                                           "back\\slash", "caf\xC3\xA9", "not-utf8-\xFF\xFE", "line\nbreak",
                                           "tab\there", "semi;colon:at@", "quote\"'`$", "C|", "..."),
                         [](const auto& p) { return zs::testing::test_name(p.index, p.param); });

TEST(FileUrl, EscapesWhatWouldChangeTheNamedFile) {
    EXPECT_EQ(app::setup::file_url("/home/a b/x"), "file:///home/a%20b/x");
    // Escaping goes byte by byte: the invalid 0xFF becomes %FF and a two-byte character becomes
    // two escapes, while slashes stay as separators.
    EXPECT_EQ(app::setup::file_url("/d/#?%/\xFF\xC3\xA9"), "file:///d/%23%3F%25/%FF%C3%A9");
    // Runs of slashes shrink to one, so no empty host or segment appears after the scheme.
    EXPECT_EQ(app::setup::file_url("//twice//over"), "file:///twice/over");
}

TEST_F(SetupFixture, DotSegmentsAreResolvedOnDiskNotLexically) {
    // home/link -> home/deep/inner; "link/.." is home/deep on disk but home lexically.
    fs::create_directories(home / "deep/inner");
    fs::create_symlink(home / "deep/inner", home / "link");
    // Joining paths does not normalise them, so the home is passed on with "link/.." still in it.
    auto runtime_dots = zs::testing::FakeRuntime::create(home_environment(home / "link/.."));
    ASSERT_TRUE(app::setup::show_setup_window(runtime_dots->handle()));
    std::string url = runtime_dots->window("setup")->config.url;
    EXPECT_EQ(path_of_file_url(url), home / "deep/.local/share/com.zelksolen.desktop/_setup.html");
}

TEST_F(SetupFixture, RelativeHomeStillGivesAnAbsoluteUrl) {
    // The working directory belongs to the whole process, so it is restored before the assertion,
    // which would otherwise leave the test early and affect later ones.
    fs::path previous = fs::current_path();
    fs::current_path(home.path());
    auto runtime_relative = zs::testing::FakeRuntime::create(home_environment("rel"));
    auto shown = app::setup::show_setup_window(runtime_relative->handle());
    fs::current_path(previous);
    ASSERT_TRUE(shown);
    // The system reports the working directory with symbolic links resolved, so the expected path
    // is made canonical as well.
    EXPECT_EQ(path_of_file_url(runtime_relative->window("setup")->config.url),
              fs::canonical(home.path()) / "rel/.local/share/com.zelksolen.desktop/_setup.html");
}

} // namespace
} // namespace setup_test
