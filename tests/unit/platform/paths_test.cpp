/*
 * Checks how zs::PathService turns a set of environment values into directories. Most tests build
 * a PathEnvironment by hand, so the results do not depend on the machine; one captures it from the
 * real process and shows that later changes have no effect. Results that can fail go through
 * shown, which lets a path and an error message be compared as plain strings. The last test also
 * writes a user-dirs.dirs file into a temporary configuration directory and looks up named
 * directories through it.
 */
#include "platform/fs/paths.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace {

// Ends the data, cache, log and WebKit paths in the expectations, but not config_home, which is
// the bare base directory.
constexpr const char* kIdentifier = "com.zelksolen.desktop";

// Gives the path on success and the error's message otherwise, so a table can list "unknown path"
// in the same column as real directories.
std::string shown(const zs::Result<std::filesystem::path>& dir) {
    return dir ? dir->string() : dir.error().message();
}

struct Case {
    const char* name;
    // Fields a row does not name stay at their defaults and act as unset variables.
    zs::PathEnvironment environment;
    const char* data;
    const char* cache;
    const char* log;
    const char* config;
    // Built on the data directory's base, so it moves with XDG_DATA_HOME: "/data" gives
    // "/data/WebKit/" and the identifier.
    const char* webkit;
};

// Each variable is judged on its own, and only an absolute value counts. "~/state" is relative
// because the tilde is not expanded, and the trailing slash of "/var/cache/ada/" is not doubled
// when the identifier is added. In the last row the data directory resolves from "/data", while
// the log directory has a relative variable and no home to fall back on, so it is an error.
TEST(PathService, DirectoryTableForAnEnvironment) {
    const Case cases[] = {
        {"home only",
         {.home = "/home/ada"},
         "/home/ada/.local/share/com.zelksolen.desktop",
         "/home/ada/.cache/com.zelksolen.desktop",
         "/home/ada/.local/state/com.zelksolen.desktop",
         "/home/ada/.config",
         "/home/ada/.local/share/WebKit/com.zelksolen.desktop"},
        {"absolute XDG variables win",
         {.home = "/home/ada",
          .xdg_data_home = "/data",
          .xdg_cache_home = "/var/cache/ada/",
          .xdg_state_home = "/state",
          .xdg_config_home = "/etc/ada"},
         "/data/com.zelksolen.desktop",
         "/var/cache/ada/com.zelksolen.desktop",
         "/state/com.zelksolen.desktop",
         "/etc/ada",
         "/data/WebKit/com.zelksolen.desktop"},
        {"relative or empty XDG variables are ignored",
         {.home = "/home/ada",
          .xdg_data_home = "data",
          .xdg_cache_home = "",
          .xdg_state_home = "~/state",
          .xdg_config_home = "./config"},
         "/home/ada/.local/share/com.zelksolen.desktop",
         "/home/ada/.cache/com.zelksolen.desktop",
         "/home/ada/.local/state/com.zelksolen.desktop",
         "/home/ada/.config",
         "/home/ada/.local/share/WebKit/com.zelksolen.desktop"},
        {"empty HOME falls back to the user database",
         {.home = "", .passwd_home = "/var/lib/ada"},
         "/var/lib/ada/.local/share/com.zelksolen.desktop",
         "/var/lib/ada/.cache/com.zelksolen.desktop",
         "/var/lib/ada/.local/state/com.zelksolen.desktop",
         "/var/lib/ada/.config",
         "/var/lib/ada/.local/share/WebKit/com.zelksolen.desktop"},
        {"HOME wins over the user database",
         {.home = "/home/ada", .passwd_home = "/var/lib/ada"},
         "/home/ada/.local/share/com.zelksolen.desktop",
         "/home/ada/.cache/com.zelksolen.desktop",
         "/home/ada/.local/state/com.zelksolen.desktop",
         "/home/ada/.config",
         "/home/ada/.local/share/WebKit/com.zelksolen.desktop"},
        {"no home at all",
         {},
         "unknown path",
         "unknown path",
         "unknown path",
         "unknown path",
         "unknown path"},
        {"no home, but XDG variables",
         {.home = "", .xdg_data_home = "/data", .xdg_state_home = "relative", .passwd_home = ""},
         "/data/com.zelksolen.desktop",
         "unknown path",
         "unknown path",
         "unknown path",
         "/data/WebKit/com.zelksolen.desktop"},
    };
    for (const auto& c : cases) {
        zs::PathService paths(kIdentifier, c.environment);
        EXPECT_EQ(shown(paths.app_data_dir()), c.data) << c.name;
        EXPECT_EQ(shown(paths.app_cache_dir()), c.cache) << c.name;
        EXPECT_EQ(shown(paths.app_log_dir()), c.log) << c.name;
        EXPECT_EQ(shown(paths.config_home()), c.config) << c.name;
        EXPECT_EQ(shown(paths.webkit_data_dir()), c.webkit) << c.name;
    }
    // With nothing set, the home directory itself is an error. Its kind is checked here because
    // the table compares only message text.
    auto missing = zs::PathService(kIdentifier, {}).home_dir();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), zs::Error::Kind::UnknownPath);
}

using zs::testing::ScopedEnvironment;

TEST(PathEnvironment, ReadsTheProcessEnvironmentAndTheUserDatabase) {
    ScopedEnvironment environment;
    environment.set("HOME", "/home/from-env");
    environment.set("XDG_DATA_HOME", "/xdg/data");
    // A null value removes the variable, which must be captured as nullopt and not as an empty
    // string.
    environment.set("XDG_CACHE_HOME", nullptr);
    environment.set("XDG_STATE_HOME", "relative/state");
    environment.set("XDG_CONFIG_HOME", "/xdg/config");
    environment.set("TMPDIR", "/var/tmp");
    environment.set("XDG_RUNTIME_DIR", "/run/user/7");

    auto captured = zs::PathEnvironment::from_process();
    EXPECT_EQ(captured.home, "/home/from-env");
    EXPECT_EQ(captured.xdg_data_home, "/xdg/data");
    EXPECT_EQ(captured.xdg_cache_home, std::nullopt);
    // The capture keeps the relative value as it is; PathService is what ignores it, as the log
    // directory at the end of this test shows.
    EXPECT_EQ(captured.xdg_state_home, "relative/state");
    EXPECT_EQ(captured.xdg_config_home, "/xdg/config");
    EXPECT_EQ(captured.tmpdir, "/var/tmp");
    EXPECT_EQ(captured.xdg_runtime_dir, "/run/user/7");
    // getpwuid returns storage that a later call may overwrite, so the entry is fetched after the
    // capture and used at once. The test needs the current user to have an entry in the user
    // database.
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(captured.passwd_home, entry->pw_dir);

    // Captured once: later changes to the environment do not move the directories.
    zs::PathService paths(kIdentifier, captured);
    environment.set("HOME", nullptr);
    environment.set("XDG_DATA_HOME", "/elsewhere");
    environment.set("TMPDIR", nullptr);
    environment.set("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(shown(paths.app_data_dir()), "/xdg/data/com.zelksolen.desktop");
    EXPECT_EQ(paths.temp_dir(), "/var/tmp");
    EXPECT_EQ(shown(paths.runtime_dir()), "/run/user/7");
    // Comes from the captured HOME, although the variable is gone by now, because the captured
    // XDG_STATE_HOME is relative.
    EXPECT_EQ(shown(paths.app_log_dir()), "/home/from-env/.local/state/com.zelksolen.desktop");
}

// One value is given to both variables to show where they differ: without an absolute path the
// temporary directory falls back to /tmp, while the runtime directory has no substitute and
// reports an error.
TEST(PathService, TempAndRuntimeDirectoriesCountOnlyWhenAbsolute) {
    struct Variable {
        const char* name;
        std::optional<std::string> value;
        const char* temp;
        const char* runtime;
    };
    const Variable cases[] = {
        {"set", "/scratch/ada", "/scratch/ada", "/scratch/ada"},
        {"unset", std::nullopt, "/tmp", "unknown path: XDG_RUNTIME_DIR is not set to an absolute path"},
        {"empty", "", "/tmp", "unknown path: XDG_RUNTIME_DIR is not set to an absolute path"},
        {"relative", "scratch", "/tmp", "unknown path: XDG_RUNTIME_DIR is not set to an absolute path"},
    };
    for (const Variable& c : cases) {
        // Neither needs a home directory.
        zs::PathService paths(kIdentifier, {.tmpdir = c.value, .xdg_runtime_dir = c.value});
        // temp_dir cannot fail, so it is compared directly and not through shown.
        EXPECT_EQ(paths.temp_dir(), c.temp) << c.name;
        EXPECT_EQ(shown(paths.runtime_dir()), c.runtime) << c.name;
    }
}

TEST(PathService, NamedUserDirectoriesComeFromTheUserDirsFileElseTheConvention) {
    zs::testing::TempDir config;
    // Pointing XDG_CONFIG_HOME at the temporary directory makes the service look for
    // user-dirs.dirs there and not in the real user's configuration.
    const zs::PathEnvironment environment{.home = "/home/ada", .xdg_config_home = config.path().string()};
    zs::PathService paths(kIdentifier, environment);

    // No file: the convention's names under the home directory.
    EXPECT_EQ(shown(paths.user_dir(zs::UserDir::Download)), "/home/ada/Downloads");
    EXPECT_EQ(shown(paths.user_dir(zs::UserDir::Music)), "/home/ada/Music");

    // The same `paths` object has already answered without a file, so the new answers show that
    // the file is read at lookup and not once at construction.
    zs::testing::write_text(config / "user-dirs.dirs",
                            "XDG_DOWNLOAD_DIR=\"$HOME/Herunterladen\"\nXDG_MUSIC_DIR=\"/media/music\"\n");
    EXPECT_EQ(shown(paths.user_dir(zs::UserDir::Download)), "/home/ada/Herunterladen");
    EXPECT_EQ(shown(paths.user_dir(zs::UserDir::Music)), "/media/music");
    // The file has no entry for Videos, so that one name falls back to the convention while the
    // others follow the file.
    EXPECT_EQ(shown(paths.user_dir(zs::UserDir::Videos)), "/home/ada/Videos");

    // An absolute entry needs no home; the others do.
    zs::PathService homeless(kIdentifier, {.home = "", .xdg_config_home = config.path().string()});
    EXPECT_EQ(shown(homeless.user_dir(zs::UserDir::Music)), "/media/music");
    // The entry starts with $HOME, which cannot be expanded here. The result is an error, not the
    // unexpanded text.
    EXPECT_EQ(shown(homeless.user_dir(zs::UserDir::Download)), "unknown path");

    // Read up to its bound, and not a byte further.
    const std::string line = "XDG_VIDEOS_DIR=\"/v\"\n";
    // The entry takes 20 bytes and '#' fills the rest up to exactly the bound, so the file is as
    // large as it may be and its first line must still be found.
    std::string text = line + std::string(zs::max_user_dirs_file_bytes - line.size(), '#');
    zs::testing::write_text(config / "user-dirs.dirs", text);
    EXPECT_EQ(shown(paths.user_dir(zs::UserDir::Videos)), "/v");
    zs::testing::write_text(config / "user-dirs.dirs", text + "#");
    // One byte over the bound makes the lookup fail; it neither uses the part that fits nor falls
    // back to "/home/ada/Videos".
    EXPECT_EQ(shown(paths.user_dir(zs::UserDir::Videos)),
              "cannot read " + (config / "user-dirs.dirs").string() + ": larger than 65536 bytes");
}

} // namespace
