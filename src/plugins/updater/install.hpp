#pragma once
// The per-user install that updates go into (docs/updates.md), under <data home>/zelk-solen:
//   versions/<version>/   one install tree per version: bin/zelk-solen, lib/..., share/...
//   current               a symbolic link to versions/<version>, the path launchers and entries name
//   pending-update        the version installed last, kept until that version has started once
// A new version is unpacked beside the others, checked, renamed into place, and `current` is switched to
// it by renaming a new link over the old one, so `current` always names a whole version. The version that
// ran before stays until the new one has started; then the older ones go. Safe from any thread; installs
// of one install tree take turns (a lock on its directory), also across processes.

#include "platform/core/error.hpp"
#include "platform/core/semver.hpp"
#include "platform/fs/paths.hpp"
#include "plugins/updater/archive.hpp"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace zs::plugins::updater {

// The install's directory in the data home, and the program in an install tree.
inline constexpr std::string_view kInstallDirectory = "zelk-solen";
inline constexpr std::string_view kProgramPath = "bin/zelk-solen";

struct InstallLocation {
    enum class Kind {
        PerUser,   // runs from versions/<version>/bin/zelk-solen of the per-user install
        System,    // runs from the system's directories (/usr): the package manager's to update
        Elsewhere, // a build directory, a copy unpacked by hand
    };
    Kind kind = Kind::Elsewhere;
    std::filesystem::path root = {}; // <data home>/zelk-solen
    std::string version = {};        // the version directory it runs from (PerUser only)
};

// Where the program at `executable` (as /proc/self/exe resolves) runs from, for the per-user install at
// `root`.
InstallLocation locate_install(const std::filesystem::path& executable, const std::filesystem::path& root);

// The program path that outlives updates, for the program at `executable` (as /proc/self/exe resolves):
// <data home>/zelk-solen/current/bin/zelk-solen when it runs from a version of the per-user install, which
// an update removes; `executable` itself for any other copy, or when there is no data home. For whatever
// starts the program later: the launch-at-login entry, a restart.
std::filesystem::path stable_program_path(const std::filesystem::path& executable, const PathService& paths);

// Succeeds for the per-user install; otherwise the readable refusal of an update.
Result<void> check_updatable(const InstallLocation& location);

struct InstallOptions {
    UnpackLimits limits = {};
    std::chrono::milliseconds probe_timeout{20'000}; // for `bin/zelk-solen --version`
};

enum class InstallOutcome {
    Installed,      // the version is in place and `current` names it
    AlreadyCurrent, // `current` named the version already; nothing changed
};

// Installs the release archive open at `archive_fd`, whose signature has been verified, as `version` of
// the per-user install `location`, and switches `current` to it. Any failure leaves the install as it was
// (the partly unpacked directory is removed) and says why.
Result<InstallOutcome> install_version(const InstallLocation& location, int archive_fd, const SemVer& version,
                                       const InstallOptions& options = {});

// Called once the program runs: when the install's last update is the running version, that version has
// started once, so the other versions (but the one `current` names) and the record go. Leftovers of
// installs that were cut short go too. Does nothing for other locations or while an install runs.
Result<void> note_started(const InstallLocation& location);

} // namespace zs::plugins::updater
