/*
 * Unpacks a gzip-compressed tar archive into an open directory, in one forward pass and without
 * going through links. GzipSource inflates the bytes on demand, and Unpacker takes them block by
 * block: header, checks, then the entry's data and padding. Extended headers are kept in a Pending
 * until the entry they describe. Each step must consume exactly its own bytes, or the next header
 * is read from the wrong place. The first error ends the run, and what was unpacked by then stays
 * in the directory.
 */
#include "plugins/updater/archive.hpp"

#include "platform/core/unique_fd.hpp"
#include "platform/fs/fs.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <fmt/format.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace zs::plugins::updater {

namespace {

// Tar's unit: a header is one block, and data is padded to a whole number of them.
constexpr std::size_t kBlock = 512;
// The size of the input and output buffers, and the most that one inflate call is asked for.
constexpr std::size_t kChunk = std::size_t{1} << 16;
// Extended headers (pax records, GNU long names) are small; a large one is no archive of ours.
constexpr std::uint64_t kMaxExtendedHeader = std::uint64_t{1} << 16;
// Zero blocks after the end marker pad the archive to its record size (10,240 bytes by default).
constexpr std::uint64_t kMaxTrailingZeros = std::uint64_t{1} << 20;

// The unexpected type converts to a failed Result of any value type, so every function here can
// return it directly.
std::unexpected<Error> refused(std::string_view why) {
    return fail_message(fmt::format("the update archive is refused: {}", why));
}

// An entry's name as a message shows it: control characters as '?', long names cut short.
std::string shown(std::string_view name) {
    std::string out;
    for (char c : name.substr(0, 200))
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    if (name.size() > 200)
        out += "...";
    return out;
}

// For failures of the system, such as a full disk, as opposed to refused and bad_entry, which
// blame the archive's content.
std::unexpected<Error> cannot_unpack(std::string_view name, std::string_view why) {
    return fail_message(
        fmt::format("the update cannot be installed: cannot unpack \"{}\": {}", shown(name), why));
}

std::unexpected<Error> bad_entry(std::string_view name, std::string_view why) {
    return refused(fmt::format("entry \"{}\" {}", shown(name), why));
}

// The gzip stream of the archive file, inflated on demand.
class GzipSource {
public:
    // A constructor has no result to return, so a failed start is kept in m_ok and reported by the
    // first read. The descriptor is borrowed and never closed here.
    explicit GzipSource(int fd) : m_fd(fd), m_input(kChunk) {
        m_ok = inflateInit2(&m_stream, 16 + MAX_WBITS) == Z_OK; // gzip only, no raw or zlib streams
    }
    // A copy would share zlib's internal state, and both destructors would free it.
    GzipSource(const GzipSource&) = delete;
    GzipSource& operator=(const GzipSource&) = delete;
    ~GzipSource() {
        if (m_ok)
            inflateEnd(&m_stream);
    }

    // Fills `out` entirely, or fails: the archive never ends inside what the tar reader asks for.
    Result<void> read_exact(std::uint8_t* out, std::size_t size) {
        auto got = read(out, size);
        if (!got)
            return fail(got.error());
        // read comes back short only at the end of the stream, so here a short count means that
        // the tar data stops too early. A size of 0 succeeds without reading.
        if (*got < size)
            return refused("it is truncated");
        return {};
    }

    // Up to `size` bytes; fewer only at the end of the stream.
    Result<std::size_t> read(std::uint8_t* out, std::size_t size) {
        if (!m_ok)
            return refused("the decompressor cannot start");
        std::size_t done = 0;
        while (done < size && !m_ended) {
            // Refilled only when used up, because fill overwrites the buffer from its start and
            // would destroy unread input.
            if (m_stream.avail_in == 0) {
                auto filled = fill();
                if (!filled)
                    return fail(filled.error());
                // The file is over but the gzip stream has not reported its end.
                if (*filled == 0)
                    return refused("it is truncated");
            }
            m_stream.next_out = out + done;
            // zlib counts in uInt, which can be narrower than size_t; the cap makes the cast
            // lossless, and the loop comes back for the rest.
            m_stream.avail_out = static_cast<uInt>(std::min<std::size_t>(size - done, kChunk));
            const uInt before = m_stream.avail_out;
            const int status = inflate(&m_stream, Z_NO_FLUSH);
            // inflate lowers avail_out by what it wrote: from 512 to 100 means 412 new bytes.
            done += before - m_stream.avail_out;
            // For gzip, zlib reports the end only after the checksum and length in the trailer
            // have matched.
            if (status == Z_STREAM_END) {
                m_ended = true;
                if (auto rest = nothing_after(); !rest)
                    return fail(rest.error());
            } else if (status != Z_OK && !(status == Z_BUF_ERROR && m_stream.avail_in == 0)) {
                // A buffer error with no input left is let through above, since it only means that
                // the next round must refill.
                return refused("it is not valid gzip data");
            }
        }
        return done;
    }

    bool ended() const { return m_ended; }

private:
    Result<std::size_t> fill() {
        for (;;) {
            // Reads at an offset of its own, so the descriptor's position neither matters nor
            // moves.
            const ssize_t count = ::pread(m_fd, m_input.data(), m_input.size(), m_offset);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                return fail_errno(errno);
            // At the end of the file the count is 0, which leaves avail_in at 0 and is how callers
            // notice it.
            m_offset += count;
            m_stream.next_in = m_input.data();
            m_stream.avail_in = static_cast<uInt>(count);
            return static_cast<std::size_t>(count);
        }
    }

    // One gzip member and nothing after it: anything else was not made by our release build.
    Result<void> nothing_after() {
        // Extra bytes may already be in the buffer or still in the file, so both are looked at.
        if (m_stream.avail_in != 0)
            return refused("data follows the compressed stream");
        auto more = fill();
        if (!more)
            return fail(more.error());
        if (*more != 0)
            return refused("data follows the compressed stream");
        return {};
    }

    int m_fd;
    off_t m_offset = 0;
    // The stream's next_in points into this buffer, so it must keep its size and place while the
    // object lives.
    std::vector<std::uint8_t> m_input;
    z_stream m_stream{};
    bool m_ok = false;
    bool m_ended = false;
};

using Block = std::array<std::uint8_t, kBlock>;

// A view into the block, valid only as long as the block is. A value that fills its field has no
// NUL, and then the whole field counts.
std::string_view field(const Block& block, std::size_t offset, std::size_t size) {
    const char* start = reinterpret_cast<const char*>(block.data()) + offset;
    return {start, static_cast<std::size_t>(std::find(start, start + size, '\0') - start)};
}

// An octal number field: digits, optionally led by spaces and ended by NUL or spaces.
std::optional<std::uint64_t> octal(const Block& block, std::size_t offset, std::size_t size) {
    // The field "0000644" with its closing NUL gives 420, which is 0644.
    std::string_view text(reinterpret_cast<const char*>(block.data()) + offset, size);
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return std::nullopt;
    text.remove_prefix(first);
    // The length 2 is spelled out because a plain literal would end at its NUL and leave only the
    // space.
    const auto end = text.find_first_of(std::string_view(" \0", 2));
    const std::string_view digits = text.substr(0, end);
    if (end != std::string_view::npos &&
        text.substr(end).find_first_not_of(std::string_view(" \0", 2)) != std::string_view::npos)
        return std::nullopt;
    std::uint64_t value = 0;
    auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 8);
    // Parsing must use up all digits, so "0819" fails at the 8. A value that overflows and a
    // binary size field fail here too.
    if (digits.empty() || error != std::errc() || stop != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// The sum covers all 512 bytes, with the eight bytes of the checksum field counted as spaces, as
// they were when the sum was made. Those spaces alone add 8 * 32 = 256.
bool checksum_matches(const Block& block) {
    const auto stored = octal(block, 148, 8);
    if (!stored)
        return false;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < kBlock; ++i)
        sum += (i >= 148 && i < 156) ? std::uint8_t{' '} : block[i];
    return sum == *stored;
}

bool has_control_characters(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// The components of an entry's name inside the target directory; "." and empty components dropped.
Result<std::vector<std::string>> components_of(std::string_view name, const UnpackLimits& limits) {
    if (name.empty())
        return bad_entry(name, "has no name");
    if (name.size() > limits.max_name_bytes)
        return bad_entry(name, fmt::format("has a name longer than {} bytes", limits.max_name_bytes));
    if (has_control_characters(name))
        return bad_entry(name, "has a control character in its name");
    if (name.front() == '/')
        return bad_entry(name, "has an absolute name");
    std::vector<std::string> parts;
    // The bound includes name.size() so that the part after a final slash is visited too. For
    // "./bin//app" the result is "bin" and "app". For "bin/" the last round sees an empty part at
    // 4, and the next start of 5 ends the loop.
    for (std::size_t start = 0; start <= name.size();) {
        const auto slash = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, slash - start);
        // Refused wherever it stands, even in "a/../b", which would stay inside.
        if (part == "..")
            return bad_entry(name, "leads out of the install directory");
        if (!part.empty() && part != ".")
            parts.emplace_back(part);
        start = slash + 1;
    }
    // Dropped parts do not count towards the depth. The list can be empty, as for "./", and each
    // entry type decides what that means.
    if (parts.size() > limits.max_depth)
        return bad_entry(name, fmt::format("is nested deeper than {} levels", limits.max_depth));
    return parts;
}

// A link may point only at its own directory or below it: with no ".." anywhere, no chain of links can
// lead above the directory the archive is unpacked into.
Result<void> check_link_target(std::string_view name, std::string_view target, const UnpackLimits& limits) {
    if (target.empty() || target.size() > limits.max_name_bytes || has_control_characters(target))
        return bad_entry(name, "is a link with an unusable target");
    if (target.front() == '/')
        return bad_entry(name, "is a link to an absolute path");
    for (std::size_t start = 0; start <= target.size();) {
        const auto slash = std::min(target.find('/', start), target.size());
        // Only a whole component counts, so a target such as "..data" is allowed.
        if (target.substr(start, slash - start) == "..")
            return bad_entry(name, "is a link that points out of its directory");
        start = slash + 1;
    }
    return {};
}

// Extended header fields that apply to the next entry.
struct Pending {
    // Optional, so that an empty value from a header stays distinct from none: an empty path
    // replaces the header's name and is then refused.
    std::optional<std::string> path;
    std::optional<std::string> link;
    std::optional<std::uint64_t> size;
};

// Records "<length> <key>=<value>\n"; path, linkpath and size are read, the rest ignored.
Result<void> read_pax(std::string_view data, Pending& pending) {
    while (!data.empty()) {
        const auto space = data.find(' ');
        std::size_t length = 0;
        auto [stop, error] = std::from_chars(data.data(), data.data() + std::min(space, data.size()), length);
        // The length counts the whole record: its own digits, the space and the newline. The order
        // of the tests matters, since `space` is used only once it is known to be found, and the
        // last byte is read only once the length is known to lie within the data.
        if (space == std::string_view::npos || error != std::errc() || stop != data.data() + space ||
            length <= space + 1 || length > data.size() || data[length - 1] != '\n')
            return refused("an extended header is malformed");
        // In "12 path=abc" with its newline, the space is at 2, so 12 - 2 - 2 = 8 characters from
        // 3 on remain: "path=abc".
        const std::string_view record = data.substr(space + 1, length - space - 2);
        data.remove_prefix(length);
        const auto equals = record.find('=');
        if (equals == std::string_view::npos)
            return refused("an extended header is malformed");
        const std::string_view key = record.substr(0, equals), value = record.substr(equals + 1);
        // The system calls take C strings, which a NUL would cut short, so the name used would
        // differ from the one checked.
        if (value.find('\0') != std::string_view::npos)
            return refused("an extended header holds a NUL");
        // A key that is repeated overwrites its earlier value.
        if (key == "path") {
            pending.path = std::string(value);
        } else if (key == "linkpath") {
            pending.link = std::string(value);
        } else if (key == "size") {
            // Decimal, unlike the octal size in the header block.
            std::uint64_t size = 0;
            auto [end, bad] = std::from_chars(value.data(), value.data() + value.size(), size);
            if (value.empty() || bad != std::errc() || end != value.data() + value.size())
                return refused("an extended header has a malformed size");
            pending.size = size;
        }
    }
    return {};
}

// One run over one archive. Everything is created relative to m_dir_fd, one component at a time.
class Unpacker {
public:
    Unpacker(int archive_fd, int dir_fd, const UnpackLimits& limits)
        : m_source(archive_fd), m_dir_fd(dir_fd), m_limits(limits), m_buffer(kChunk) {}

    Result<void> run() {
        // Lives outside the loop, since an extended header ends its round with `continue` and its
        // values are needed in a later one.
        Pending pending;
        for (;;) {
            Block header{};
            if (auto read = m_source.read_exact(header.data(), kBlock); !read)
                return read;
            // Must come before the checksum test, which a block of zeros fails because its
            // checksum field holds no digits.
            if (std::all_of(header.begin(), header.end(), [](std::uint8_t b) { return b == 0; }))
                return finish();
            if (!checksum_matches(header))
                return refused("a header's checksum does not match");
            // The literal's own NUL is part of each comparison: eight bytes for the GNU form, six
            // for the other.
            const bool gnu = std::equal(header.begin() + 257, header.begin() + 265, "ustar  ");
            if (!gnu && !std::equal(header.begin() + 257, header.begin() + 263, "ustar"))
                return refused("a header is not of the ustar family");
            const char type = static_cast<char>(header[156]);
            const auto header_size = octal(header, 124, 12);
            if (!header_size)
                return refused("a header's size is not an octal number");

            if (type == 'x' || type == 'g' || type == 'L' || type == 'K') {
                // Checked before read_data allocates that many bytes.
                if (*header_size > kMaxExtendedHeader)
                    return refused("an extended header is too large");
                // Read for a global header as well, so that the source stands at the next header
                // afterwards.
                auto data = read_data(*header_size);
                if (!data)
                    return fail(data.error());
                if (type == 'x') {
                    if (auto read = read_pax(*data, pending); !read)
                        return read;
                } else if (type == 'L') {
                    // The name ends at its first NUL, or with the data when there is none.
                    pending.path = std::string(data->substr(0, data->find('\0')));
                } else if (type == 'K') {
                    pending.link = std::string(data->substr(0, data->find('\0')));
                }
                continue; // a global header ('g') changes nothing we use
            }

            std::string name = pending.path ? *pending.path : std::string(field(header, 0, 100));
            // Long names may be split: the prefix "share/app" and the name "icon.png" give
            // "share/app/icon.png". GNU headers use these bytes for other things, and a name from
            // an extended header is complete already.
            if (!pending.path && !gnu) {
                const std::string_view prefix = field(header, 345, 155);
                if (!prefix.empty())
                    name = std::string(prefix) + "/" + name;
            }
            const std::string link = pending.link ? *pending.link : std::string(field(header, 157, 100));
            const std::uint64_t size = pending.size.value_or(*header_size);
            // Cleared once the values are copied out, or this entry's name and size would be
            // applied to the next one as well.
            pending = {};
            if (++m_entries > m_limits.max_entries)
                return refused(fmt::format("it holds more than {} entries", m_limits.max_entries));

            const auto mode = octal(header, 100, 8);
            if (!mode)
                return bad_entry(name, "has a malformed mode");
            // Of the mode only the execute bits matter, and one of them is enough: 0755 and 0700
            // both count as executable, 0644 does not.
            auto placed = entry(type, name, link, size, (*mode & 0111) != 0);
            if (!placed)
                return placed;
        }
    }

private:
    // The name is checked here, before anything is created, for every type of entry.
    Result<void> entry(char type, const std::string& name, const std::string& link, std::uint64_t size,
                       bool executable) {
        auto parts = components_of(name, m_limits);
        if (!parts)
            return fail(parts.error());
        switch (type) {
        case '0':
        // Older tar archives mark a regular file with a NUL instead of '0'.
        case '\0':
            if (parts->empty())
                return bad_entry(name, "names the install directory itself");
            return file(name, *parts, size, executable);
        case '5':
            // directory and symlink read no data, so bytes left in the stream would be taken for
            // the next header.
            if (size != 0)
                return bad_entry(name, "is a directory with data");
            return directory(name, *parts);
        case '2':
            if (size != 0)
                return bad_entry(name, "is a link with data");
            if (parts->empty())
                return bad_entry(name, "names the install directory itself");
            // Must pass before the link is made, because symlink stores the target exactly as
            // given.
            if (auto target = check_link_target(name, link, m_limits); !target)
                return target;
            return symlink(name, *parts, link);
        case '1':
            return bad_entry(name, "is a hard link");
        case '3':
        case '4':
            return bad_entry(name, "is a device");
        case '6':
            return bad_entry(name, "is a FIFO");
        default:
            return bad_entry(name, fmt::format("is of unknown type '{}'", shown(std::string_view(&type, 1))));
        }
    }

    // The directory that holds the entry's last component, made as needed, never through a link.
    Result<UniqueFd> parent_of(const std::string& name, const std::vector<std::string>& parts) {
        // A duplicate, so that `current` can close each directory as it moves down while m_dir_fd
        // stays open for the next entry.
        UniqueFd current(::fcntl(m_dir_fd, F_DUPFD_CLOEXEC, 0));
        if (!current)
            return fail_errno(errno);
        // Stops before the last component, which the caller creates. With a single component the
        // duplicate itself is returned.
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            const char* part = parts[i].c_str();
            // O_NOFOLLOW guards only the last component of a path, which is why the path is opened
            // step by step and not in one call.
            int fd = ::openat(current.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0 && errno == ENOENT) {
                // EEXIST is no failure: the name appeared in the meantime, and the second open,
                // with the same flags, decides whether it is a directory.
                if (::mkdirat(current.get(), part, 0755) != 0 && errno != EEXIST)
                    return cannot_unpack(name, os_error_text(errno));
                fd = ::openat(current.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            }
            // These two errors mean that the name is there but is a link or not a directory, which
            // is the archive's doing and no fault of the system.
            if (fd < 0 && (errno == ELOOP || errno == ENOTDIR))
                return bad_entry(name, "lies under a link or a file");
            if (fd < 0)
                return cannot_unpack(name, os_error_text(errno));
            current.reset(fd);
        }
        return current;
    }

    Result<void> file(const std::string& name, const std::vector<std::string>& parts, std::uint64_t size,
                      bool executable) {
        // Compares with what is left, because m_total + size could wrap around. With a limit of
        // 100 and 70 used, 30 is accepted and 31 refused. The declared size is charged before any
        // byte is written.
        if (size > m_limits.max_total_bytes - std::min(m_total, m_limits.max_total_bytes))
            return refused(fmt::format("it unpacks to more than {} bytes", m_limits.max_total_bytes));
        m_total += size;
        auto parent = parent_of(name, parts);
        if (!parent)
            return fail(parent.error());
        // O_EXCL fails on any existing name, a link included, so no entry can overwrite an earlier
        // one. Only the owner has access until the content is complete.
        UniqueFd out(::openat(parent->get(), parts.back().c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out && errno == EEXIST)
            return bad_entry(name, "appears twice");
        if (!out)
            return cannot_unpack(name, os_error_text(errno));
        // Goes through the buffer in pieces: 150,000 bytes are copied as 65,536, 65,536 and
        // 18,928.
        for (std::uint64_t left = size; left > 0;) {
            const std::size_t count =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, m_buffer.size()));
            if (auto read = m_source.read_exact(m_buffer.data(), count); !read)
                return read;
            auto written = fs::write_all(
                out.get(), std::string_view(reinterpret_cast<const char*>(m_buffer.data()), count));
            if (!written)
                return cannot_unpack(name, written.error().message());
            left -= count;
        }
        if (auto padding = skip_padding(size); !padding)
            return padding;
        // Sets the final mode regardless of the umask. Only these two modes are given, so
        // set-user-id and similar bits in the archive have no effect.
        if (::fchmod(out.get(), executable ? 0755 : 0644) != 0)
            return cannot_unpack(name, os_error_text(errno));
        return {};
    }

    Result<void> directory(const std::string& name, const std::vector<std::string>& parts) {
        if (parts.empty())
            return {}; // "./": the directory itself
        auto parent = parent_of(name, parts);
        if (!parent)
            return fail(parent.error());
        if (::mkdirat(parent->get(), parts.back().c_str(), 0755) == 0)
            return {};
        if (errno != EEXIST)
            return cannot_unpack(name, os_error_text(errno));
        // Made already for an entry below it, or listed twice: fine while it is a real directory.
        struct stat status {};
        // Looks at the name itself and not through a link, so a link to a directory is still
        // refused as a duplicate.
        if (::fstatat(parent->get(), parts.back().c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(status.st_mode))
            return {};
        return bad_entry(name, "appears twice");
    }

    Result<void> symlink(const std::string& name, const std::vector<std::string>& parts,
                         const std::string& target) {
        // Intermediate directories are made for a link as for a file; the target need not exist
        // yet.
        auto parent = parent_of(name, parts);
        if (!parent)
            return fail(parent.error());
        if (::symlinkat(target.c_str(), parent->get(), parts.back().c_str()) == 0)
            return {};
        if (errno == EEXIST)
            return bad_entry(name, "appears twice");
        return cannot_unpack(name, os_error_text(errno));
    }

    Result<std::string> read_data(std::uint64_t size) {
        // The caller has limited the size to kMaxExtendedHeader, so the cast loses nothing and the
        // allocation stays small.
        std::string data(static_cast<std::size_t>(size), '\0');
        if (auto read = m_source.read_exact(reinterpret_cast<std::uint8_t*>(data.data()), data.size()); !read)
            return fail(read.error());
        if (auto padding = skip_padding(size); !padding)
            return fail(padding.error());
        return data;
    }

    Result<void> skip_padding(std::uint64_t size) {
        // After 1000 bytes, 1000 % 512 = 488 and 24 bytes are skipped. After 1024 or 0 bytes the
        // outer remainder turns 512 into 0.
        const std::size_t padding = static_cast<std::size_t>((kBlock - size % kBlock) % kBlock);
        Block ignored{};
        return m_source.read_exact(ignored.data(), padding);
    }

    // After the first zero block: only zeros up to the end of the stream.
    Result<void> finish() {
        std::uint64_t trailing = 0;
        // Reading on to the end matters even though the entries are complete: only there does zlib
        // check the trailer, and only there is the file tested for extra data.
        while (!m_source.ended()) {
            auto got = m_source.read(m_buffer.data(), m_buffer.size());
            if (!got)
                return fail(got.error());
            trailing += *got;
            // Only the first *got bytes are new; the rest of the buffer may still hold data from
            // an earlier read.
            if (trailing > kMaxTrailingZeros ||
                !std::all_of(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(*got),
                             [](std::uint8_t b) { return b == 0; }))
                return refused("data follows the end of the archive");
        }
        return {};
    }

    GzipSource m_source;
    // Borrowed from the caller, like the archive's descriptor, and not closed here.
    int m_dir_fd;
    UnpackLimits m_limits;
    // Shared by file and finish, which never run at the same time; nothing in it is kept between
    // calls.
    std::vector<std::uint8_t> m_buffer;
    std::uint64_t m_entries = 0;
    // The sum of the declared sizes of regular files, never above max_total_bytes.
    std::uint64_t m_total = 0;
};

} // namespace

// Both descriptors stay open and remain the caller's. The archive is read from its beginning,
// wherever its descriptor stands.
Result<void> unpack_archive(int archive_fd, int dir_fd, const UnpackLimits& limits) {
    return Unpacker(archive_fd, dir_fd, limits).run();
}

} // namespace zs::plugins::updater
