/*
 * Reads, examines and replaces a store's file by name inside an opened directory, without
 * following a link at that name. Each look yields a stamp made from the file's kind, identity,
 * size and times, which a caller can keep and compare later to notice that someone else changed
 * the file. Writing goes to a temporary file that is synced and then renamed over the name, so a
 * reader sees either the old content or the new, not a part. A missing directory or file is an
 * ordinary result when looking or reading, not an error.
 */
#include "plugins/store/store_file.hpp"

#include "platform/core/unique_fd.hpp"
#include "platform/fs/fs.hpp"

#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace zs::plugins::store {

namespace {

// Tries again when a signal interrupts the call, and keeps the descriptor from being inherited by
// programs this process executes.
Result<UniqueFd> open_at(int directory, const char* name, int flags, mode_t mode = 0) {
    for (;;) {
        const int fd = ::openat(directory, name, flags | O_CLOEXEC, mode);
        if (fd >= 0)
            return UniqueFd(fd);
        if (errno != EINTR)
            return fail_errno(errno);
    }
}

// The directory itself may be a link the user made: it is ours either way, only names in it are judged.
Result<UniqueFd> open_directory(const std::filesystem::path& directory) {
    return open_at(AT_FDCWD, directory.c_str(), O_RDONLY | O_DIRECTORY);
}

bool missing(const Error& error) {
    return error.kind() == Error::Kind::Os && error.os_code() == ENOENT;
}

// Puts seconds and fraction into one number, so 3 s and 250 ns become 3000000250.
std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileStamp stamp_of(const struct stat& info) {
    FileStamp stamp;
    if (S_ISREG(info.st_mode))
        stamp.kind = FileStamp::Kind::Regular;
    else if (S_ISLNK(info.st_mode))
        stamp.kind = FileStamp::Kind::Link;
    else
        stamp.kind = FileStamp::Kind::Other;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modified_ns = nanoseconds(info.st_mtim);
    stamp.changed_ns = nanoseconds(info.st_ctim);
    return stamp;
}

// Describes a link itself rather than its target. A missing name gives a default FileStamp.
Result<FileStamp> look_in(int directory, const std::string& name) {
    struct stat info {};
    if (::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Result<FileStamp>(FileStamp{}) : fail_errno(errno);
    return stamp_of(info);
}

// Hidden and not ".json": never a store's name, and left alone by the stored-data clearing.
std::string temporary_name() {
    // One generator for each thread, so no lock is needed. The number is padded to 16 hex digits:
    // 255 gives ".store-00000000000000ff.tmp".
    thread_local std::mt19937_64 generator{std::random_device{}()};
    return fmt::format(".store-{:016x}.tmp", generator());
}

} // namespace

Result<FileStamp> look_at_store_file(const std::filesystem::path& directory, std::string_view name) {
    auto dir = open_directory(directory);
    if (!dir)
        return missing(dir.error()) ? Result<FileStamp>(FileStamp{}) : fail(dir.error());
    return look_in(dir->get(), std::string(name));
}

Result<FileContent> read_store_file(const std::filesystem::path& directory, std::string_view name,
                                    std::size_t limit) {
    auto dir = open_directory(directory);
    if (!dir)
        return missing(dir.error()) ? Result<FileContent>(FileContent{}) : fail(dir.error());
    const std::string file_name(name);
    // O_NONBLOCK: a FIFO planted at the name must not hold the read.
    auto file = open_at(dir->get(), file_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (!file) {
        if (missing(file.error()))
            return FileContent{};
        // O_NOFOLLOW makes opening a link fail with ELOOP. The link's stamp is returned without
        // text, which Store takes as having no file.
        if (file.error().os_code() == ELOOP) {
            auto stamp = look_in(dir->get(), file_name);
            if (!stamp)
                return fail(stamp.error());
            return FileContent{.stamp = *stamp, .text = std::nullopt};
        }
        return fail(file.error());
    }
    auto read = fs::read_regular(file->get(), limit);
    if (!read)
        return fail(read.error());
    switch (read->refused) {
    case fs::RegularRead::Refused::No:
        break;
    // Reached by a directory, for one, since that can be opened for reading.
    case fs::RegularRead::Refused::NotRegular:
        return fail_message("the name holds no regular file");
    case fs::RegularRead::Refused::TooLarge:
        return fail_message(fmt::format("the file is larger than {} bytes", limit));
    }
    return FileContent{.stamp = stamp_of(read->info), .text = std::move(read->content)};
}

Result<std::optional<FileStamp>> write_store_file(const std::filesystem::path& directory,
                                                  std::string_view name, std::string_view text,
                                                  const FileStamp* expected) {
    if (auto created = fs::create_dir_all(directory); !created)
        return fail(created.error());
    auto dir = open_directory(directory);
    if (!dir)
        return fail(dir.error());
    const std::string file_name(name);

    std::string temporary;
    // Starts out as the "name taken" error so that the loop runs at all; it then tries up to 16
    // names and stops at once on any other error.
    Result<UniqueFd> file = fail_errno(EEXIST);
    for (int attempt = 0; attempt < 16 && !file && file.error().os_code() == EEXIST; ++attempt) {
        temporary = temporary_name();
        // O_EXCL refuses a name already in use. The file lies in the same directory as its target,
        // so the rename stays within one filesystem, and its owner-only mode becomes the store
        // file's mode.
        file = open_at(dir->get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    }
    if (!file)
        return fail(file.error());
    auto discard = [&] { ::unlinkat(dir->get(), temporary.c_str(), 0); };

    auto written = fs::write_all(file->get(), text);
    // Synced before the rename, or a crash could leave the store's name on content that never
    // reached the disk.
    if (written && ::fsync(file->get()) != 0)
        written = fail_errno(errno);
    if (!written) {
        discard();
        return fail(written.error());
    }
    // The write and sync took a while: someone may have rewritten the file meanwhile.
    if (expected) {
        auto now = look_in(dir->get(), file_name);
        if (!now || *now != *expected) {
            discard();
            if (!now)
                return fail(now.error());
            // An empty optional means nothing was replaced because the file no longer matches
            // `expected`; the caller should look again.
            return std::optional<FileStamp>();
        }
    }
    // renameat replaces a link at the name itself, never what it points to.
    if (::renameat(dir->get(), temporary.c_str(), dir->get(), file_name.c_str()) != 0) {
        // Kept because the unlink in discard may overwrite errno.
        const int error = errno;
        discard();
        return fail_errno(error);
    }
    // After the rename, which may change the file's times.
    struct stat info {};
    // The descriptor still refers to the renamed file, so this describes what was written here
    // even if the name has since been replaced.
    if (::fstat(file->get(), &info) != 0)
        return fail_errno(errno);
    ::fsync(dir->get());
    return std::optional<FileStamp>(stamp_of(info));
}

} // namespace zs::plugins::store
