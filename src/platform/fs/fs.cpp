#include "platform/fs/fs.hpp"

#include "platform/core/unique_fd.hpp"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <fmt/format.h>
#include <random>
#include <sys/stat.h>

namespace zs::fs {

namespace {

Result<UniqueFd> open_retrying(const std::filesystem::path& path, int flags, mode_t mode = 0) {
    for (;;) {
        int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
        if (fd >= 0)
            return UniqueFd(fd);
        if (errno != EINTR)
            return fail_errno(errno);
    }
}

// What a file that is not regular is, for the error that refuses it.
std::string_view file_kind(mode_t mode) {
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a special file";
}

std::string temporary_name(const std::filesystem::path& target) {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    return fmt::format(".{}.{:016x}.tmp", target.filename().native(), generator());
}

} // namespace

Result<void> write_file(const std::filesystem::path& path, std::string_view content) {
    auto file = open_retrying(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (!file)
        return fail(file.error());
    return write_all(file->get(), content);
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view content) {
    if (path.filename().empty())
        return fail_errno(EISDIR);
    auto directory = path.parent_path();
    std::filesystem::path temporary;
    Result<UniqueFd> file = fail_errno(EEXIST);
    // O_EXCL never reuses an existing entry; a clash with a random name is retried a few times.
    for (int attempt = 0; attempt < 16 && !file && file.error().os_code() == EEXIST; ++attempt) {
        temporary = directory / temporary_name(path);
        file = open_retrying(temporary, O_WRONLY | O_CREAT | O_EXCL, 0666);
    }
    if (!file)
        return fail(file.error());

    auto written = write_all(file->get(), content);
    if (written && ::fsync(file->get()) != 0)
        written = fail_errno(errno);
    // Linux closes the descriptor even when close reports EINTR.
    if (written && ::close(file->release()) != 0 && errno != EINTR)
        written = fail_errno(errno);
    if (written && ::rename(temporary.c_str(), path.c_str()) != 0)
        written = fail_errno(errno);
    if (!written) {
        ::unlink(temporary.c_str());
        return written;
    }
    // Make the rename itself durable; the content is already safe either way.
    if (auto dir = open_retrying(directory.empty() ? "." : directory, O_RDONLY | O_DIRECTORY))
        ::fsync(dir->get());
    return {};
}

Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_size) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer. O_NOCTTY: a terminal never becomes ours.
    auto file = open_retrying(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!file)
        return fail(file.error());
    auto read = read_regular(file->get(), max_size);
    if (!read)
        return fail(read.error());
    switch (read->refused) {
    case RegularRead::Refused::No:
        break;
    case RegularRead::Refused::NotRegular:
        return fail_message(fmt::format("{}, not a regular file", file_kind(read->info.st_mode)));
    case RegularRead::Refused::TooLarge:
        return fail_message(fmt::format("larger than {} bytes", max_size));
    }
    return std::move(read->content);
}

Result<RegularRead> read_regular(int fd, std::size_t max_size) {
    RegularRead read;
    if (::fstat(fd, &read.info) != 0)
        return fail_errno(errno);
    if (S_ISDIR(read.info.st_mode))
        return fail_errno(EISDIR);
    if (!S_ISREG(read.info.st_mode)) {
        read.refused = RegularRead::Refused::NotRegular;
        return read;
    }
    // Some file systems pass O_NONBLOCK on to their server; a regular file is read the ordinary way.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return fail_errno(errno);
    auto reported = static_cast<std::uintmax_t>(read.info.st_size);
    if (reported > max_size) {
        read.refused = RegularRead::Refused::TooLarge;
        return read;
    }
    read.content.reserve(static_cast<std::size_t>(reported));
    // The size is only a hint (/proc reports 0, a file may grow): read to the end, or stop one byte past
    // the limit.
    auto complete = read_rest(fd, read.content, max_size);
    if (!complete)
        return fail(complete.error());
    if (!*complete) {
        read.refused = RegularRead::Refused::TooLarge;
        read.content.clear();
    }
    return read;
}

Result<bool> read_rest(int fd, std::string& content, std::size_t max_size) {
    char buffer[16384];
    for (;;) {
        if (content.size() > max_size)
            return false;
        std::size_t left = max_size - content.size();
        std::size_t wanted = left < sizeof buffer ? left + 1 : sizeof buffer;
        ssize_t count = ::read(fd, buffer, wanted);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return fail_errno(errno);
        }
        if (count == 0)
            return true;
        content.append(buffer, static_cast<std::size_t>(count));
    }
}

} // namespace zs::fs
