/*
 * Tests XDG autostart on a real file system: a temporary home is made, the service is built over a
 * PathEnvironment that names it, and the entry on disk and the exact error texts are compared with
 * what is expected. Some entries are also judged by desktop-file-validate. Checks that could hang,
 * or that root would pass, run in a child process and come back as one string. Two parameterized
 * suites cover which program Exec= names and how its path is quoted.
 */
#include "plugins/autostart/autostart_xdg.hpp"
#include "support/case_text.hpp"
#include "support/in_child.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using zs::testing::read_text;
using zs::testing::TempDir;
using zs::testing::write_text;

zs::PathEnvironment environment(const fs::path& home, std::optional<std::string> xdg_config_home = {}) {
    zs::PathEnvironment env;
    env.home = home.string();
    env.xdg_config_home = std::move(xdg_config_home);
    return env;
}

// desktop-file-validate judges each entry we write.
void expect_valid_entry(const fs::path& entry) {
    // A remark that leaves the exit status at 0 still prints something, so the output must be
    // empty too; the entry's text is shown when it is not.
    auto verdict = zs::testing::run_command({"desktop-file-validate", entry.string()});
    EXPECT_EQ(verdict.exit_status, 0) << verdict.output;
    EXPECT_EQ(verdict.output, "") << read_text(entry);
}

class XdgAutostartTest : public ::testing::Test {
protected:
    // Declared first because program and entry are initialized from it, and members are
    // initialized in declaration order.
    TempDir home;
    fs::path program = home / "bin/zelk solen";
    fs::path entry = home / ".config/autostart/com.zelksolen.desktop.desktop";

    void SetUp() override {
        fs::create_directories(program.parent_path());
        write_text(program, "");
    }
    zs::XdgAutostart service(zs::PathEnvironment environment, std::optional<fs::path> executable) {
        return zs::XdgAutostart(
            zs::PathService("com.zelksolen.desktop", std::move(environment)),
            {.file_stem = "com.zelksolen.desktop", .name = "Zelk Solen", .executable = executable});
    }
    zs::XdgAutostart service() { return service(environment(home.path()), program); }
};

// Walks the whole cycle: off, on, on again, off, off again. Both enable() and disable() must
// succeed when the state is already the wanted one, so callers need not ask is_enabled() first.
TEST_F(XdgAutostartTest, EnableWritesAValidEntryThatDisableRemoves) {
    auto autostart = service();
    EXPECT_EQ(autostart.is_enabled(), false);
    ASSERT_TRUE(autostart.enable());
    EXPECT_EQ(read_text(entry), "[Desktop Entry]\n"
                                "Type=Application\n"
                                "Name=Zelk Solen\n"
                                "Exec=\"" +
                                    program.string() +
                                    "\"\n"
                                    "Terminal=false\n");
    expect_valid_entry(entry);
    EXPECT_EQ(autostart.is_enabled(), true);
    ASSERT_TRUE(autostart.enable()) << "enabling again rewrites the entry";
    EXPECT_EQ(autostart.is_enabled(), true);

    ASSERT_TRUE(autostart.disable());
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(autostart.is_enabled(), false);
    EXPECT_TRUE(autostart.disable()) << "disabling what is off succeeds";
}

TEST_F(XdgAutostartTest, DefaultProgramIsTheRunningExecutable) {
    auto autostart = service(environment(home.path()), std::nullopt);
    ASSERT_TRUE(autostart.enable());
    // /proc/self/exe links to the binary of this test process. The path is compared unescaped, so
    // this holds while it contains no character that Exec= must escape.
    EXPECT_NE(read_text(entry).find("Exec=\"" + fs::read_symlink("/proc/self/exe").string() + "\"\n"),
              std::string::npos);
}

// Only an absolute XDG_CONFIG_HOME counts: home/cfg is used as given, while "relative" is treated
// as unset and the entry lands below home/.config.
TEST_F(XdgAutostartTest, ConfigHomeFollowsXdgConfigHomeWhenAbsolute) {
    ASSERT_TRUE(service(environment(home.path(), (home / "cfg").string()), program).enable());
    EXPECT_TRUE(fs::exists(home / "cfg/autostart/com.zelksolen.desktop.desktop"));
    ASSERT_TRUE(service(environment(home.path(), "relative"), program).enable());
    EXPECT_TRUE(fs::exists(entry));
}

TEST_F(XdgAutostartTest, HiddenEntryIsOff) {
    fs::create_directories(entry.parent_path());
    struct Case {
        const char* text;
        bool enabled;
    };
    // Only Hidden=true inside the [Desktop Entry] group turns the entry off, with or without
    // blanks around the equals sign. The same text in a comment or under [Desktop Action x] does
    // not count, and an empty file that exists still reads as on.
    for (auto [text, enabled] : {
             Case{"[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n", false},
             Case{"[Desktop Entry]\nHidden = true\nType=Application\n", false},
             Case{"[Desktop Entry]\nHidden=false\n", true},
             Case{"[Desktop Entry]\n# Hidden=true\n", true},
             Case{"[Desktop Entry]\nType=Application\n[Desktop Action x]\nHidden=true\n", true},
             Case{"", true},
         }) {
        write_text(entry, text);
        EXPECT_EQ(service().is_enabled(), enabled) << text;
    }
}

TEST_F(XdgAutostartTest, FailuresNameWhatFailedWithTheOsError) {
    auto autostart = service();
    fs::create_directories(home / ".config");
    // A plain file where the directory belongs makes creating the directory fail with EEXIST, 17.
    write_text(home / ".config/autostart", "");
    auto enabled = autostart.enable();
    ASSERT_FALSE(enabled);
    EXPECT_EQ(enabled.error().message(), "cannot create the autostart directory " +
                                             (home / ".config/autostart").string() +
                                             ": File exists (os error 17)");
    EXPECT_EQ(autostart.is_enabled(), false) << "no entry can exist below a file";

    fs::remove(home / ".config/autostart");
    // Now a directory occupies the entry's own path, so writing, reading and removing each fail
    // with EISDIR, 21, and each message must name its own operation.
    fs::create_directories(entry);
    std::string in_entry = " " + entry.string() + ": Is a directory (os error 21)";
    EXPECT_EQ(autostart.enable().error().message(), "cannot write the autostart entry" + in_entry);
    EXPECT_EQ(autostart.is_enabled().error().message(), "cannot read the autostart entry" + in_entry);
    EXPECT_EQ(autostart.disable().error().message(), "cannot remove the autostart entry" + in_entry);
    // The one name left is the directory at the entry's path; a leftover from the failed write
    // would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()), 1)
        << "no temporary file left behind";
}

// Opening a FIFO that has no writer can block and /dev/zero never ends, so is_enabled() has to
// reject both by file type, and a plain file by its size.
TEST_F(XdgAutostartTest, AnEntryThatIsNoPlainFileOrTooLargeIsAReadErrorWithoutWaiting) {
    fs::create_directories(entry.parent_path());
    // Hidden=true comes last, so only a whole read sees the entry as off.
    auto padded = [](std::size_t size) {
        // The head takes 16 bytes and the tail 12, so a size of 65536 gets 65508 line feeds
        // between them. A size below 28 would wrap around, as the arithmetic is unsigned.
        const std::string head = "[Desktop Entry]\n", tail = "Hidden=true\n";
        return head + std::string(size - head.size() - tail.size(), '\n') + tail;
    };
    const std::string cannot_read = "cannot read the autostart entry " + entry.string() + ": ";
    struct Case {
        const char* name;
        // Returns void because ASSERT_EQ needs that; a failed assertion leaves only this function,
        // and the case still goes on to its check.
        std::function<void()> make;
        std::string answer;
    } cases[] = {
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0); },
         cannot_read + "a FIFO, not a regular file"},
        {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", entry); },
         cannot_read + "a character device, not a regular file"},
        {"one byte over 64 KiB", [&] { write_text(entry, padded(64 * 1024 + 1)); },
         cannot_read + "larger than 65536 bytes"},
        {"exactly 64 KiB", [&] { write_text(entry, padded(64 * 1024)); }, "off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left; for the link this removes the link itself, not
        // /dev/zero. Removing a missing path is no error, which the first case relies on.
        fs::remove(entry);
        c.make();
        // In a child, so that a check that blocks or reads without end fails at the deadline.
        auto seen = zs::testing::run_in_child([&] {
            auto enabled = service().is_enabled();
            return enabled ? std::string(*enabled ? "on" : "off") : enabled.error().message();
        });
        EXPECT_EQ(seen ? *seen : "child: " + seen.error().message(), c.answer);
    }
}

TEST_F(XdgAutostartTest, RefusedDirectoriesAreReported) {
    // Root is refused nothing: the service runs in a child that has given up root.
    ::chmod(home.path().c_str(), 0755);
    fs::create_directories(entry.parent_path());
    write_text(entry, "[Desktop Entry]\n");
    ASSERT_TRUE(zs::testing::give_to(zs::testing::Account::Nobody, home.path()));
    ::chmod(entry.parent_path().c_str(), 0555);
    // Creating, replacing or removing a name needs write permission on the directory that holds
    // it, so mode 0555 stops both calls although the entry exists. The child returns both results
    // in one string, split by a line feed.
    auto seen = zs::testing::run_as(zs::testing::Account::Nobody, [&] {
        auto autostart = service();
        auto enabled = autostart.enable();
        auto disabled = autostart.disable();
        return (enabled ? "ok" : enabled.error().message()) + "\n" +
               (disabled ? "ok" : disabled.error().message());
    });
    ASSERT_TRUE(seen) << seen.error().message();
    EXPECT_EQ(*seen, "cannot write the autostart entry " + entry.string() +
                         ": Permission denied (os error 13)\n" + "cannot remove the autostart entry " +
                         entry.string() + ": Permission denied (os error 13)");

    ::chmod(entry.parent_path().c_str(), 0755);
    // With autostart gone and .config read-only, enable() already fails at creating the directory,
    // which has its own message.
    fs::remove_all(entry.parent_path());
    ::chmod((home / ".config").c_str(), 0555);
    seen = zs::testing::run_as(zs::testing::Account::Nobody, [&] {
        auto enabled = service().enable();
        return enabled ? "ok" : enabled.error().message();
    });
    ASSERT_TRUE(seen) << seen.error().message();
    EXPECT_EQ(*seen, "cannot create the autostart directory " + entry.parent_path().string() +
                         ": Permission denied (os error 13)");
}

TEST_F(XdgAutostartTest, ProgramThatCannotServe) {
    EXPECT_EQ(service(environment(home.path()), home / "missing").enable().error().message(),
              "the program path " + (home / "missing").string() + " does not exist");
    EXPECT_EQ(service(environment(home.path()), fs::path("bin/zelk")).enable().error().message(),
              "the program path bin/zelk is not absolute");
    EXPECT_FALSE(fs::exists(entry));
}

TEST_F(XdgAutostartTest, NoHomeIsUnknownPath) {
    // The empty environment has neither home nor xdg_config_home, so no entry path can be formed,
    // and even the query reports an error instead of off.
    auto autostart = service({}, program);
    EXPECT_EQ(autostart.is_enabled().error().message(), "unknown path");
    EXPECT_EQ(autostart.enable().error().message(), "unknown path");
    EXPECT_EQ(autostart.disable().error().message(), "unknown path");
}

// Where the program runs from, under a home whose data home holds a per-user install of 1.2.0.
struct ProgramCase {
    const char* name;
    fs::path running; // relative: below the home
    fs::path named;   // what the entry's Exec= names
};

void PrintTo(const ProgramCase& c, std::ostream* out) {
    *out << c.name;
}

class AutostartProgram : public ::testing::TestWithParam<ProgramCase> {};

// A program under versions/1.2.0 of this home's data home must be named through the current link,
// so the entry stays right when the link moves to another version. Programs anywhere else keep the
// path they were given.
TEST_P(AutostartProgram, PerUserInstallIsNamedByItsStableLink) {
    TempDir home;
    const fs::path root = home / ".local/share/zelk-solen";
    for (const fs::path& copy : {root / "versions/1.2.0/bin/zelk-solen", home / "build/default/zelk-solen",
                                 home / "elsewhere/zelk-solen/versions/1.2.0/bin/zelk-solen"}) {
        fs::create_directories(copy.parent_path());
        write_text(copy, "");
    }
    // The target is relative, so it resolves against the directory that holds the link.
    fs::create_directory_symlink("versions/1.2.0", root / "current");

    // The file stem differs from the application id here, which shows that the entry's file name
    // comes from file_stem.
    zs::XdgAutostart autostart(
        zs::PathService("com.zelksolen.desktop", environment(home.path())),
        {.file_stem = "zs", .name = "Zelk Solen", .executable = home / GetParam().running});
    ASSERT_TRUE(autostart.enable());
    const fs::path entry = home / ".config/autostart/zs.desktop";
    // The leading line feed ties the match to the start of a line, so a longer key that ends in
    // Exec=, such as TryExec=, cannot match.
    EXPECT_NE(read_text(entry).find("\nExec=\"" + (home / GetParam().named).string() + "\"\n"),
              std::string::npos)
        << read_text(entry);
    expect_valid_entry(entry);
}

INSTANTIATE_TEST_SUITE_P(
    Installs, AutostartProgram,
    ::testing::Values(
        ProgramCase{"PerUserVersion", ".local/share/zelk-solen/versions/1.2.0/bin/zelk-solen",
                    ".local/share/zelk-solen/current/bin/zelk-solen"},
        // Absolute, so kept as it is by the join; any program under /usr stands for the Debian package's.
        ProgramCase{"DebianUnderUsr", "/usr/bin/env", "/usr/bin/env"},
        ProgramCase{"BuildTree", "build/default/zelk-solen", "build/default/zelk-solen"},
        ProgramCase{"InstallOfAnotherDataHome", "elsewhere/zelk-solen/versions/1.2.0/bin/zelk-solen",
                    "elsewhere/zelk-solen/versions/1.2.0/bin/zelk-solen"}),
    [](const auto& p) { return std::string(p.param.name); });

struct ExecCase {
    const char* path;
    const char* exec; // as written after "Exec="
};

void PrintTo(const ExecCase& c, std::ostream* out) {
    *out << "path " << zs::testing::escaped(c.path) << ", exec " << zs::testing::escaped(c.exec);
}

class ExecQuoting : public ::testing::TestWithParam<ExecCase> {};

TEST_P(ExecQuoting, QuotesAndEscapesAsDesktopEntriesRequire) {
    auto [path, exec] = GetParam();
    auto value = zs::desktop_exec_value(path);
    ASSERT_TRUE(value) << value.error().message();
    EXPECT_EQ(*value, exec);

    TempDir dir;
    auto entry = zs::autostart_desktop_entry("Zelk Solen", path);
    ASSERT_TRUE(entry);
    write_text(dir / "t.desktop", *entry);
    expect_valid_entry(dir / "t.desktop");
}

// Two layers of escaping stack up. Exec quoting puts a backslash before a double quote, backtick,
// dollar or backslash, and the entry's string rules then double each backslash, so one backslash
// in the path becomes four. A percent sign is doubled, as it would otherwise start a field code. A
// line feed or tab needs the string rules alone and becomes \n or \t.
INSTANTIATE_TEST_SUITE_P(Paths, ExecQuoting,
                         ::testing::Values(ExecCase{"/usr/bin/zelk-solen", R"("/usr/bin/zelk-solen")"},
                                           ExecCase{"/opt/Zelk Solen/zelk", R"("/opt/Zelk Solen/zelk")"},
                                           ExecCase{R"(/a"b)", R"("/a\\"b")"},
                                           ExecCase{"/a`b$c", R"("/a\\`b\\$c")"},
                                           ExecCase{R"(/back\slash)", R"("/back\\\\slash")"},
                                           ExecCase{"/100%/%f", R"("/100%%/%%f")"},
                                           ExecCase{"/it's;&|<>*?#()~", R"("/it's;&|<>*?#()~")"},
                                           ExecCase{"/line\nbreak\ttab", R"("/line\nbreak\ttab")"},
                                           ExecCase{"/caf\xC3\xA9", "\"/caf\xC3\xA9\""}),
                         [](const auto& p) { return zs::testing::test_name(p.index, p.param.path); });

TEST(ExecQuoting, RefusesWhatAnEntryCannotHold) {
    // The bad byte FF comes back in the message as U+FFFD, so the message itself is valid UTF-8.
    EXPECT_EQ(zs::desktop_exec_value("/bad\xFF").error().message(),
              "the program path /bad\xEF\xBF\xBD is not UTF-8");
    EXPECT_EQ(zs::desktop_exec_value("/bell\a").error().message(),
              "the program path /bell\a holds a control character");
    EXPECT_EQ(zs::desktop_exec_value("relative").error().message(),
              "the program path relative is not absolute");
}

} // namespace
