// The per-user install: where the running program counts as installed, the switch of `current` to a new
// version, every refusal leaving the install tree exactly as it was, and the tidying once the new version
// has started.

#include "platform/core/unique_fd.hpp"
#include "plugins/updater/install.hpp"
#include "support/in_child.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"
#include "updater_fixtures.hpp"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using zs::SemVer;
using zs::UniqueFd;
using zs::plugins::updater::InstallLocation;
using zs::plugins::updater::InstallOptions;
using zs::plugins::updater::InstallOutcome;
using zs::testing::TempDir;
using zs::testing::updater::gzip;
using zs::testing::updater::snapshot;
using zs::testing::updater::tar;
using zs::testing::updater::TarEntry;

// Each case runs in this one test, so the case name goes into the failure messages to tell them
// apart.
TEST(InstallLocation, IsPerUserOnlyForAProgramInAVersionDirectory) {
    TempDir data;
    const fs::path root = data / "zelk-solen";
    // Only `versions` is created here. The programs named in the table never exist on disk, so
    // locate_install has to answer from the paths and must not need the program file to be there.
    fs::create_directories(root / "versions");
    // A data home reached through a link is the same install.
    fs::create_directory_symlink(data.path(), data / "linked");
    struct Case {
        const char* name;
        fs::path executable;
        fs::path root;
        InstallLocation::Kind kind;
        std::string version;
    };
    // The link lies inside the very directory it points at, so `data / "linked/zelk-solen"` and
    // `root` are one directory under two names. RootThroughALink gives the program by one name and
    // the root by the other; comparing the two as plain text would report Elsewhere. The cases
    // from OtherProgramInVersion to Deeper each depart from `versions/<version>/bin/zelk-solen` in
    // a single part.
    const std::vector<Case> cases{
        {"VersionDirectory", root / "versions/1.0.0/bin/zelk-solen", root, InstallLocation::Kind::PerUser,
         "1.0.0"},
        {"RootThroughALink", root / "versions/1.0.0/bin/zelk-solen", data / "linked/zelk-solen",
         InstallLocation::Kind::PerUser, "1.0.0"},
        {"Debian", "/usr/bin/zelk-solen", root, InstallLocation::Kind::System, ""},
        {"BuildDirectory", "/work/build/src/zelk-solen", root, InstallLocation::Kind::Elsewhere, ""},
        {"OtherProgramInVersion", root / "versions/1.0.0/bin/other", root, InstallLocation::Kind::Elsewhere,
         ""},
        {"Unpacking", root / "versions/.incoming-1/bin/zelk-solen", root, InstallLocation::Kind::Elsewhere,
         ""},
        {"Deeper", root / "versions/1.0.0/x/bin/zelk-solen", root, InstallLocation::Kind::Elsewhere, ""},
        {"NoDataHome", root / "versions/1.0.0/bin/zelk-solen", "", InstallLocation::Kind::Elsewhere, ""},
    };
    // A location that is not PerUser must also come back with an empty version, which is why both
    // fields are compared for every case.
    for (const Case& c : cases) {
        const InstallLocation location = zs::plugins::updater::locate_install(c.executable, c.root);
        EXPECT_EQ(location.kind, c.kind) << c.name;
        EXPECT_EQ(location.version, c.version) << c.name;
    }
}

TEST(InstallLocation, RefusesCopiesThatAreNotTheUpdatersToReplace) {
    // Only `kind` is set, so the refusal has to follow from the kind alone. The complete texts are
    // compared below, so rewording either message means changing this test too.
    InstallLocation system{.kind = InstallLocation::Kind::System};
    InstallLocation elsewhere{.kind = InstallLocation::Kind::Elsewhere};
    EXPECT_EQ(zs::plugins::updater::check_updatable(system).error().message(),
              "this copy was installed by the system's package manager, which updates it");
    EXPECT_EQ(zs::plugins::updater::check_updatable(elsewhere).error().message(),
              "only a copy installed in the user's own directories updates itself, and this one runs from "
              "elsewhere");
}

// Version 1.0.0 installed and running, in a data home of its own.
class Installing : public ::testing::Test {
protected:
    // make_install returns the path of the program it installed, and locate_install then judges
    // that path against the root, as in the table test above. `location` is computed once and goes
    // on naming 1.0.0 as the running version even after a test has installed another.
    Installing()
        : executable(zs::testing::updater::make_install(data.path(), "1.0.0")), root(data / "zelk-solen"),
          location(zs::plugins::updater::locate_install(executable, root)) {}

    // The archive is handed over as an open descriptor, which `bytes` keeps open until
    // install_version has returned. open_bytes is given the data home and not `root`, so a file it
    // makes there does not show up in the snapshots of `root`. `version` is dereferenced straight
    // after parsing and so must be a valid semantic version.
    zs::Result<InstallOutcome> install(const std::string& archive, const std::string& version = "1.2.0",
                                       const InstallOptions& options = {}) {
        UniqueFd bytes(zs::testing::updater::open_bytes(data.path(), archive));
        return zs::plugins::updater::install_version(location, bytes.get(), *SemVer::parse(version), options);
    }

    // Goes through the `current` link on purpose: the answer shows both which version the link
    // leads to and that the program there can really be started.
    std::string current_version_output() {
        return zs::testing::run_command({(root / "current/bin/zelk-solen").string(), "--version"}).output;
    }

    // Members are initialized in this order, and the constructor relies on it: `executable` and
    // `root` need `data`, and `location` needs both of them. Moving one changes what the others
    // read.
    TempDir data;
    const fs::path executable;
    const fs::path root;
    const InstallLocation location;
};

TEST_F(Installing, SwitchesCurrentToTheNewVersionAndKeepsTheOld) {
    ASSERT_EQ(location.kind, InstallLocation::Kind::PerUser);
    auto installed = install(zs::testing::updater::release_archive("1.2.0"));
    ASSERT_TRUE(installed) << installed.error().message();
    EXPECT_EQ(*installed, InstallOutcome::Installed);
    // The link holds a relative target, so it is compared with `versions/1.2.0` and not with a
    // path below `root`. A relative target keeps leading to the right place when the tree is
    // reached by another path.
    EXPECT_EQ(fs::read_symlink(root / "current"), "versions/1.2.0");
    EXPECT_EQ(current_version_output(), "Zelk Solen 1.2.0\n");
    EXPECT_EQ(fs::status(root / "versions/1.2.0").permissions(), fs::perms(0755));
    EXPECT_TRUE(fs::exists(executable)) << "the running version stays until the new one has started";
    const auto record = nlohmann::json::parse(zs::testing::read_text(root / "pending-update"));
    // The record pairs the version just installed with the one it took over from. It is still
    // there after the install, and the last test shows when it goes.
    EXPECT_EQ(record, (nlohmann::json{{"version", "1.2.0"}, {"previous", "1.0.0"}}));
    // Comparing the complete set of names, rather than looking for single files, also catches
    // leftovers such as an unpacking directory. The set sorts them, as directory_iterator gives no
    // fixed order.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(root))
        names.insert(entry.path().filename());
    for (const auto& entry : fs::directory_iterator(root / "versions"))
        names.insert("versions/" + entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"current", "pending-update", "versions", "versions/1.0.0",
                                            "versions/1.2.0"}));
}

// `location` still says 1.0.0 is running here, so it is where `current` points that makes the
// second install a no-op. That counts as success with an outcome of its own, unlike asking for the
// running version, which is refused (TheRunningVersion below).
TEST_F(Installing, AVersionCurrentAlreadyChangesNothing) {
    ASSERT_TRUE(install(zs::testing::updater::release_archive("1.2.0")));
    const auto before = snapshot(root);
    auto again = install(zs::testing::updater::release_archive("1.2.0"));
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(*again, InstallOutcome::AlreadyCurrent);
    EXPECT_EQ(snapshot(root), before);
}

TEST_F(Installing, AnEarlierCopyOfTheVersionThatNothingRunsIsReplaced) {
    // The earlier copy holds nothing but `stale`, an entry the archive lacks. Unpacking over the
    // directory would leave it behind, so its absence proves that the directory was replaced as a
    // whole.
    fs::create_directories(root / "versions/1.2.0/stale");
    auto installed = install(zs::testing::updater::release_archive("1.2.0"));
    ASSERT_TRUE(installed) << installed.error().message();
    EXPECT_FALSE(fs::exists(root / "versions/1.2.0/stale"));
    EXPECT_EQ(current_version_output(), "Zelk Solen 1.2.0\n");
}

// `archive` is a plain function pointer, so an archive is built when its case runs and not when
// the cases are registered; the lambdas below can be used only because they capture nothing.
// `message` needs to be just a part of the error text. `version` is the version asked for, which
// may differ from the one the packed program reports.
struct Refusal {
    const char* name;
    std::string (*archive)();
    const char* message;
    InstallOptions options = {};
    const char* version = "1.2.0";
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter. Without it
// a struct like this one is printed as raw bytes.
void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

// The extra entries come after a complete, valid tree, so the added entry is the only thing in the
// archive to object to.
std::vector<TarEntry> tree_with(std::vector<TarEntry> extra) {
    auto entries = zs::testing::updater::install_tree("1.2.0");
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

// Relies on install_tree putting the program at index 1. If the order there changes, this alters
// some other entry and the cases built on it no longer test the program.
std::vector<TarEntry> tree_with_program(std::string script, unsigned mode = 0755) {
    auto entries = zs::testing::updater::install_tree("1.2.0");
    entries[1].data = std::move(script);
    entries[1].mode = mode;
    return entries;
}

// Installing is already a ::testing::Test, so only the parameter interface is added. Deriving from
// TestWithParam as well would bring in a second Test base.
class InstallRefusal : public Installing, public ::testing::WithParamInterface<Refusal> {};

TEST_P(InstallRefusal, LeavesTheInstallExactlyAsItWas) {
    const Refusal& refusal = GetParam();
    // Taken before the archive is made and installed, so the comparison covers everything a
    // refused install might leave behind: links, records and half-unpacked directories.
    const auto before = snapshot(root);
    auto installed = install(refusal.archive(), refusal.version, refusal.options);
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().message().find(refusal.message), std::string::npos)
        << installed.error().message();
    EXPECT_EQ(snapshot(root), before);
    // Beyond the unchanged tree, the old version must still start through `current`.
    EXPECT_EQ(current_version_output(), "Zelk Solen 1.0.0\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallRefusal,
    ::testing::Values(
        Refusal{"EntryLeadingOut",
                [] { return gzip(tar(tree_with({{.name = "../../escape", .data = "x"}}))); },
                "leads out of the install directory"},
        Refusal{"AbsoluteEntry",
                [] { return gzip(tar(tree_with({{.name = "/tmp/zs-escape", .data = "x"}}))); },
                "has an absolute name"},
        Refusal{
            "LinkOut",
            [] { return gzip(tar(tree_with({{.name = "share/home", .type = '2', .link = "../../../.."}}))); },
            "points out of its directory"},
        Refusal{"TruncatedArchive",
                [] {
                    const std::string bytes = zs::testing::updater::release_archive("1.2.0");
                    // A gzip stream ends in an 8-byte trailer, so cutting 20 bytes removes the
                    // trailer and also 12 bytes of compressed data before it.
                    return bytes.substr(0, bytes.size() - 20);
                },
                "truncated"},
        Refusal{"NoProgram",
                [] { return gzip(tar({{.name = "share/zelk-solen/version.txt", .data = "1.2.0\n"}})); },
                "holds no executable file bin/zelk-solen"},
        Refusal{"ProgramNotExecutable", [] { return gzip(tar(tree_with_program("#!/bin/sh\n", 0644))); },
                "holds no executable file bin/zelk-solen"},
        Refusal{"ProgramOfAnotherVersion", [] { return zs::testing::updater::release_archive("1.1.0"); },
                "reports another version than 1.2.0"},
        Refusal{"ProgramThatFails", [] { return gzip(tar(tree_with_program("#!/bin/sh\nexit 1\n"))); },
                "failed to answer --version"},
        Refusal{"ProgramThatCannotStart",
                [] { return gzip(tar(tree_with_program("#!/nonexistent/shell\n"))); }, "cannot be started"},
        Refusal{"ProgramThatHangs", [] { return gzip(tar(tree_with_program("#!/bin/sh\nexec sleep 60\n"))); },
                "did not answer --version within 300 ms",
                InstallOptions{.probe_timeout = std::chrono::milliseconds(300)}},
        Refusal{"LargerThanAllowed", [] { return zs::testing::updater::release_archive("1.2.0"); },
                "unpacks to more than 100 bytes", InstallOptions{.limits = {.max_total_bytes = 100}}},
        Refusal{"TheRunningVersion", [] { return zs::testing::updater::release_archive("1.0.0"); },
                "version 1.0.0 is the one running", InstallOptions{}, "1.0.0"}),
    [](const ::testing::TestParamInfo<Refusal>& c) { return std::string(c.param.name); });

TEST_F(Installing, ADiskThatFillsUpLeavesTheInstallAsItWas) {
    const auto before = snapshot(root);
    // One mebibyte of a single repeated byte packs down to far less than the 256 KiB limit set
    // below. The archive itself can therefore still be written in the child, and it is the
    // unpacked `share/big` that runs into the limit.
    const std::string archive =
        gzip(tar(tree_with({{.name = "share/big", .data = std::string(1 << 20, 'b')}})));
    // A file size limit stands in for a full disk: writes past it fail as writes to a full disk do.
    auto outcome = zs::testing::run_in_child([&] {
        // By default this signal ends the process when a write passes the limit. Once it is
        // ignored, the write fails with EFBIG instead, which is error 27 on Linux and the text
        // looked for below.
        std::signal(SIGXFSZ, SIG_IGN);
        // The hard limit is lowered as well, and an unprivileged process cannot raise it again.
        // That is a reason for a child process: the limit must not reach the tests that follow.
        rlimit limit{.rlim_cur = 256 * 1024, .rlim_max = 256 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto installed = install(archive);
        // Both results come back as text, so an install that wrongly succeeds shows up as
        // "installed" in the failure message.
        return installed ? std::string("installed") : installed.error().message();
    });
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_NE(outcome->find("File too large (os error 27)"), std::string::npos) << *outcome;
    EXPECT_EQ(snapshot(root), before);
}

TEST_F(Installing, OneInstallAtATime) {
    // An flock lock belongs to the open file description, not to the process, so this separate
    // open of `root` conflicts with the installer's lock even though both are in one process.
    UniqueFd held(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
    const auto before = snapshot(root);
    // The lock is held by this same thread, so the install has to give up at once. One that waited
    // for the lock would never return.
    auto installed = install(zs::testing::updater::release_archive("1.2.0"));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message(), "the update cannot be installed: another install is under way");
    EXPECT_EQ(snapshot(root), before);
}

TEST_F(Installing, TheOldVersionGoesOnceTheNewOneHasStarted) {
    ASSERT_TRUE(install(zs::testing::updater::release_archive("1.2.0")));
    // Stands for an unpacking directory left by an install that was interrupted before the switch.
    fs::create_directories(root / "versions/.incoming-cut-short/bin");

    // Still the old one running (the program was not restarted yet): nothing but leftovers goes.
    ASSERT_TRUE(zs::plugins::updater::note_started(location));
    // note_started is told that 1.0.0 is running, while the pending record names 1.2.0. The old
    // version and the record therefore stay, and only the unpacking directory goes.
    EXPECT_TRUE(fs::exists(root / "versions/1.0.0"));
    EXPECT_TRUE(fs::exists(root / "pending-update"));
    EXPECT_FALSE(fs::exists(root / "versions/.incoming-cut-short"));

    // `current/bin/zelk-solen` is not itself below `versions`, so the link is resolved first. That
    // gives `versions/1.2.0/bin/zelk-solen`, the form locate_install recognizes.
    const auto started =
        zs::plugins::updater::locate_install(fs::canonical(root / "current/bin/zelk-solen"), root);
    ASSERT_EQ(started.version, "1.2.0");
    // Now the running version is the one in the record, so the previous version it names can be
    // deleted, and the record with it. Deleting earlier would take away the program that is still
    // running.
    ASSERT_TRUE(zs::plugins::updater::note_started(started));
    EXPECT_FALSE(fs::exists(root / "versions/1.0.0"));
    EXPECT_FALSE(fs::exists(root / "pending-update"));
    EXPECT_EQ(current_version_output(), "Zelk Solen 1.2.0\n");
}

} // namespace
