#pragma once
// A store's file, reached only relative to the open application data directory by a name of one
// component (see store_name.hpp). A symbolic link at the name is never followed: it counts as no file and
// a save replaces it. Saves are atomic: a temporary file in the same directory, synced, renamed over the
// name. Safe from any thread; nothing here is shared.

#include "platform/core/error.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace zs::plugins::store {

// What a name held when looked at. Two looks that agree mean that nobody has replaced or rewritten the
// file in between.
struct FileStamp {
    enum class Kind { Missing, Link, Regular, Other };
    Kind kind = Kind::Missing;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;

    bool operator==(const FileStamp&) const = default;
};

struct FileContent {
    FileStamp stamp;
    std::optional<std::string> text; // none when the name holds no file (missing, or a link)
};

// What `name` in `directory` holds now; a missing directory holds nothing.
Result<FileStamp> look_at_store_file(const std::filesystem::path& directory, std::string_view name);

// Reads the file `name` in `directory`, with the stamp it had when opened. A missing directory or file, and
// a link, give no text. Fails with the OS error, or with a message (Error::Kind::Message) when the name
// holds something other than a regular file or a file larger than `limit` bytes.
Result<FileContent> read_store_file(const std::filesystem::path& directory, std::string_view name,
                                    std::size_t limit);

// Writes `text` as the file `name` in `directory`, creating the directory when missing, and gives the new
// file's stamp. With `expected`, the name is looked at once more just before the rename: when it no longer
// holds what `expected` says, nothing is written and the answer is none.
Result<std::optional<FileStamp>> write_store_file(const std::filesystem::path& directory,
                                                  std::string_view name, std::string_view text,
                                                  const FileStamp* expected);

} // namespace zs::plugins::store
