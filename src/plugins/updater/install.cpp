/*
 * Installs an unpacked release as a directory under `versions` and makes it the one in use by
 * replacing the link `current`. install_version takes the lock on the root, unpacks and checks the
 * archive in a hidden directory, renames that to the version's name, writes the `pending-update`
 * record and switches the link last, so a failure before then leaves the old version in use.
 * note_started is the second half, called by a running copy: when the record names that copy, it
 * removes superseded versions and then the record. Both find the install through the
 * InstallLocation that locate_install derives from the executable's path.
 */
#include "plugins/updater/install.hpp"

#include "platform/core/logger.hpp"
#include "platform/core/unique_fd.hpp"
#include "platform/fs/fs.hpp"
#include "platform/fs/listing.hpp"
#include "platform/fs/remove_tree.hpp"
#include "plugins/updater/version_probe.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zs::plugins::updater {

namespace {

namespace stdfs = std::filesystem;

constexpr const char* kVersions = "versions";
constexpr const char* kCurrent = "current";
constexpr const char* kPending = "pending-update";
// Names of work in progress: never a version (a semantic version starts with a digit).
constexpr std::string_view kIncomingPrefix = ".incoming-";
// The prefix lets note_started recognize links that an interrupted switch left in the root.
constexpr std::string_view kLinkPrefix = ".current-";

std::unexpected<Error> install_failed(std::string_view what, int error) {
    return fail_message(fmt::format("the update cannot be installed: {}: {}", what, os_error_text(error)));
}

// 16 hex digits from two draws. A clash needs no handling of its own: mkdirat and symlinkat fail
// on a name that exists.
std::string random_suffix() {
    std::random_device random;
    return fmt::format("{:08x}{:08x}", random(), random());
}

// The install's root directory, locked for this install tree's one writer at a time.
struct LockedRoot {
    // Carries the lock: closing this descriptor releases it, so a LockedRoot must live until the
    // last change to the tree.
    UniqueFd root;
    UniqueFd versions;
};

// Three results: the locked root, none when someone else holds the lock, or an error. The lock
// belongs to this open of the directory, so it also keeps out a second caller in the same process.
Result<std::optional<LockedRoot>> lock_root(const stdfs::path& root) {
    LockedRoot locked;
    locked.root.reset(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!locked.root)
        return install_failed(fmt::format("cannot open {}", root.string()), errno);
    // Does not wait: install_version reports a busy tree as an error, while note_started simply
    // leaves its cleanup for another time.
    if (::flock(locked.root.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return std::nullopt;
        return install_failed(fmt::format("cannot lock {}", root.string()), errno);
    }
    // Opened relative to the locked root and not through a symbolic link, so the later changes
    // happen in this tree's own directory.
    locked.versions.reset(
        ::openat(locked.root.get(), kVersions, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!locked.versions)
        return install_failed(fmt::format("cannot open {}", (root / kVersions).string()), errno);
    return locked;
}

// The version directory `current` names ("versions/<name>"), or none.
std::optional<std::string> current_version_name(int root_fd) {
    char target[4096];
    const ssize_t length = ::readlinkat(root_fd, kCurrent, target, sizeof target - 1);
    if (length <= 0)
        return std::nullopt;
    // readlinkat writes no terminating zero, so the text is bounded by the returned length.
    const std::string_view text(target, static_cast<std::size_t>(length));
    const std::string_view prefix = "versions/";
    // Exactly one component may follow the prefix: "versions/1.2.3" gives "1.2.3", while
    // "versions/1.2.3/x" or an absolute target gives none.
    if (!text.starts_with(prefix) || text.substr(prefix.size()).find('/') != std::string_view::npos)
        return std::nullopt;
    return std::string(text.substr(prefix.size()));
}

// A symbolic link to a directory does not count, since the link itself is examined.
bool is_directory_at(int dir_fd, const char* name) {
    struct stat status {};
    return ::fstatat(dir_fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
}

// Removes an entry of a directory and everything in it; a failure is logged, not fatal: it is cleaning up.
void remove_quietly(int dir_fd, const std::string& name) {
    if (auto removed = fs::remove_tree_at(dir_fd, name.c_str()); !removed)
        log::warn("zs::updater", fmt::format("cannot remove {}: {}", name, removed.error().message()));
}

// The names in a directory, read at once so the directory can change while they are handled.
Result<std::vector<std::string>> names_in(int dir_fd) {
    // Opening "." anew gives the listing its own read position; a duplicated descriptor would
    // share it with `dir_fd`. fdopendir takes the descriptor over on success, hence the release
    // below, while on failure `copy` still closes it.
    UniqueFd copy(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!copy)
        return fail_errno(errno);
    UniqueDir dir(::fdopendir(copy.get()));
    if (!dir)
        return fail_errno(errno);
    (void)copy.release();
    std::vector<std::string> names;
    int error = 0;
    while (dirent* entry = fs::next_entry(dir.get(), error))
        names.emplace_back(entry->d_name);
    if (error != 0)
        return fail_errno(error);
    return names;
}

// Unpacks into a private directory beside the versions and checks the program there; the directory's name.
Result<std::string> unpack_checked(const LockedRoot& locked, const stdfs::path& root, int archive_fd,
                                   const SemVer& version, const InstallOptions& options) {
    // Lies in `versions` itself, so that install_version can move it into place with a single
    // rename on the same filesystem.
    const std::string incoming = std::string(kIncomingPrefix) + random_suffix();
    // 0700 keeps other users out of the half-unpacked tree; it is opened to them only once the
    // checks have passed.
    if (::mkdirat(locked.versions.get(), incoming.c_str(), 0700) != 0)
        return install_failed(fmt::format("cannot create a directory in {}", (root / kVersions).string()),
                              errno);
    // The directory's name when `step` succeeded; otherwise the directory goes and the failure is passed on.
    auto outcome = [&](Result<void> step) -> Result<std::string> {
        if (step)
            return incoming;
        remove_quietly(locked.versions.get(), incoming);
        return fail(step.error());
    };
    UniqueFd target(
        ::openat(locked.versions.get(), incoming.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!target)
        return outcome(install_failed("cannot open the new version's directory", errno));
    if (auto unpacked = unpack_archive(archive_fd, target.get(), options.limits); !unpacked)
        return outcome(unpacked);
    // The program must be a regular file that its owner may execute. Its last component is not
    // followed, so a symbolic link in its place is refused even if it points to a real program.
    struct stat program {};
    if (::fstatat(target.get(), std::string(kProgramPath).c_str(), &program, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(program.st_mode) || (program.st_mode & 0100) == 0)
        return outcome(fail_message(
            fmt::format("the update archive is refused: it holds no executable file {}", kProgramPath)));
    // Comes after the file test, and is given the version the caller expects, so a release that
    // fails the probe is dropped before it gets a version's name.
    if (auto probed =
            probe_version(root / kVersions / incoming / kProgramPath, version, options.probe_timeout);
        !probed)
        return outcome(probed);
    if (::fchmod(target.get(), 0755) != 0)
        return outcome(install_failed("cannot open the new version's directory to others", errno));
    // On disk before `current` names it, so that a crash after the switch cannot leave empty files.
    if (::syncfs(target.get()) != 0)
        return outcome(install_failed("cannot write the new version to disk", errno));
    return outcome({});
}

// Points `current` at `name` by renaming a new link over it.
Result<void> switch_current(int root_fd, const std::string& name) {
    // symlinkat cannot replace an existing link, so the new one is made under a temporary name.
    // The rename then replaces `current` in one step: whoever follows it finds the old version or
    // the new one, never a missing link.
    const std::string link = std::string(kLinkPrefix) + random_suffix();
    // Relative to the root, in the form current_version_name reads back, for example
    // "versions/1.3.0".
    const std::string target = std::string(kVersions) + "/" + name;
    if (::symlinkat(target.c_str(), root_fd, link.c_str()) != 0)
        return install_failed("cannot make the new link", errno);
    if (::renameat(root_fd, link.c_str(), root_fd, kCurrent) != 0) {
        // Saved first, because the unlinkat below may overwrite errno.
        const int error = errno;
        ::unlinkat(root_fd, link.c_str(), 0);
        return install_failed("cannot switch the link \"current\"", error);
    }
    // The switch is the commit: make it durable before answering.
    ::fsync(root_fd);
    return {};
}

} // namespace

// Decides from the path alone how this copy was installed. A program counts as per-user only if it
// lies at versions/<name>/ followed by kProgramPath under the root.
InstallLocation locate_install(const stdfs::path& executable, const stdfs::path& root) {
    InstallLocation location;
    std::error_code ignored;
    // lexically_relative compares text and resolves no links, so the root is resolved first and
    // `executable` should come resolved too. If resolving fails, the path is empty and the root is
    // used as given.
    location.root = stdfs::weakly_canonical(root, ignored);
    if (location.root.empty())
        location.root = root;
    const stdfs::path relative = executable.lexically_relative(location.root / kVersions);
    std::vector<std::string> parts;
    for (const auto& part : relative)
        parts.push_back(part.string());
    // Exactly three components: the version and the two of kProgramPath. A path through `current`
    // becomes "../current/..." with four components and does not match. Names with a leading dot
    // are left out, so a program in an ".incoming-" directory is not taken for an installed
    // version.
    if (executable.is_absolute() && parts.size() == 3 && parts[1] + "/" + parts[2] == kProgramPath &&
        parts[0] != ".." && !parts[0].starts_with('.')) {
        location.kind = InstallLocation::Kind::PerUser;
        location.version = parts[0];
    } else if (executable.string().starts_with("/usr/")) {
        location.kind = InstallLocation::Kind::System;
    }
    return location;
}

// Gives a path that stays valid across updates. The executable's own path names a version
// directory, which note_started removes once a newer version has started; the path through
// `current` follows the switch. Copies that are not per-user keep their own path.
stdfs::path stable_program_path(const stdfs::path& executable, const PathService& paths) {
    const auto data_home = paths.data_home();
    if (!data_home)
        return executable;
    const InstallLocation location = locate_install(executable, *data_home / kInstallDirectory);
    if (location.kind != InstallLocation::Kind::PerUser)
        return executable;
    return location.root / kCurrent / kProgramPath;
}

// Only PerUser passes, since the other kinds have no `versions` tree to install into.
Result<void> check_updatable(const InstallLocation& location) {
    switch (location.kind) {
    case InstallLocation::Kind::PerUser:
        return {};
    case InstallLocation::Kind::System:
        return fail_message("this copy was installed by the system's package manager, which updates it");
    case InstallLocation::Kind::Elsewhere:
        break;
    }
    return fail_message(
        "only a copy installed in the user's own directories updates itself, and this one runs "
        "from elsewhere");
}

Result<InstallOutcome> install_version(const InstallLocation& location, int archive_fd, const SemVer& version,
                                       const InstallOptions& options) {
    if (auto updatable = check_updatable(location); !updatable)
        return fail(updatable.error());
    const std::string name = version.to_string();
    // Installing the running version would mean replacing the directory this program runs from.
    if (name == location.version)
        return fail_message(
            fmt::format("the update cannot be installed: version {} is the one running", name));
    auto locked = lock_root(location.root);
    if (!locked)
        return fail(locked.error());
    if (!*locked)
        return fail_message("the update cannot be installed: another install is under way");
    const int root_fd = (*locked)->root.get();
    const int versions_fd = (*locked)->versions.get();
    // The update was installed earlier and waits for a restart, so the archive is not touched. The
    // directory is tested as well because a link whose target is gone must not count as installed.
    if (current_version_name(root_fd) == name && is_directory_at(versions_fd, name.c_str()))
        return InstallOutcome::AlreadyCurrent;

    auto incoming = unpack_checked(**locked, location.root, archive_fd, version, options);
    if (!incoming)
        return fail(incoming.error());
    // A directory of this version that `current` does not name is an earlier copy nothing runs from.
    if (is_directory_at(versions_fd, name.c_str()))
        remove_quietly(versions_fd, name);
    // remove_quietly only logs a failure, so an old directory may still be there. RENAME_NOREPLACE
    // then makes the move fail, where a plain rename would silently replace an empty directory.
    if (::renameat2(versions_fd, incoming->c_str(), versions_fd, name.c_str(), RENAME_NOREPLACE) != 0) {
        const int error = errno;
        remove_quietly(versions_fd, *incoming);
        return install_failed(
            fmt::format("cannot move the new version to {}", (location.root / kVersions / name).string()),
            error);
    }
    // The record of an earlier update that has not started yet goes back if the switch fails.
    const stdfs::path pending = location.root / kPending;
    const auto earlier = fs::read_file(pending, 4096);
    // `previous` is the version running now. note_started reads back only `version`.
    const std::string record =
        nlohmann::json{{"version", name}, {"previous", location.version}}.dump() + "\n";
    // Recorded before the switch. After a crash between the two, the old version starts, finds
    // another version in the record and removes no version. In the opposite order a crash could
    // leave the new version in use without a record, and the superseded ones would stay.
    Result<void> switched = fs::write_file_atomic(pending, record);
    if (!switched)
        switched =
            fail_message("the update cannot be installed: cannot record it: " + switched.error().message());
    else
        switched = switch_current(root_fd, name);
    // Undoes both steps: the record returns to what it was, or goes if there was none, and the new
    // directory is removed. `current` was not switched on this path, so it still names what it
    // named before.
    if (!switched) {
        if (earlier)
            (void)fs::write_file_atomic(pending, *earlier);
        else
            ::unlinkat(root_fd, kPending, 0);
        remove_quietly(versions_fd, name);
        return fail(switched.error());
    }
    return InstallOutcome::Installed;
}

// Cleans up after updates. The old version stays on disk until the new one has run far enough to
// call this.
Result<void> note_started(const InstallLocation& location) {
    if (location.kind != InstallLocation::Kind::PerUser)
        return {};
    auto locked = lock_root(location.root);
    if (!locked)
        return fail(locked.error());
    if (!*locked)
        return {}; // an install is under way: its leftovers are its own
    const int root_fd = (*locked)->root.get();
    const int versions_fd = (*locked)->versions.get();

    bool started_once = false;
    if (auto record = fs::read_file(location.root / kPending, 4096)) {
        // With exceptions turned off, text that is not JSON gives a discarded value, which is not
        // an object. A damaged record thus counts as no record, and only leftovers are removed.
        const auto json = nlohmann::json::parse(*record, nullptr, false);
        started_once = json.is_object() && json.value("version", std::string()) == location.version;
    }
    // Spared below along with the running version, because the two can differ: an older copy may
    // still run after `current` has moved on.
    const std::optional<std::string> current = current_version_name(root_fd);
    auto versions = names_in(versions_fd);
    if (!versions)
        return fail(versions.error());
    for (const std::string& name : *versions) {
        // Safe to judge by name because the lock is held: no install can be filling such a
        // directory now.
        const bool leftover = name.starts_with(kIncomingPrefix);
        // With 1.3.0 running and recorded, and `current` naming it, 1.2.0 is removed and 1.3.0
        // stays. Without a matching record no version directory counts as superseded.
        const bool superseded = started_once && name != location.version && name != current;
        if (leftover || superseded)
            remove_quietly(versions_fd, name);
    }
    if (auto entries = names_in(root_fd))
        for (const std::string& name : *entries)
            if (name.starts_with(kLinkPrefix))
                ::unlinkat(root_fd, name.c_str(), 0);
    // The record goes last, so a cleanup cut short is repeated at the next start. A record that is
    // already gone is no error.
    if (started_once && ::unlinkat(root_fd, kPending, 0) != 0 && errno != ENOENT)
        return fail_errno(errno);
    return {};
}

} // namespace zs::plugins::updater
