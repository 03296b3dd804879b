/*
 * Reads a whole image file into memory in two steps: fs::open_page_file opens the path against the
 * allowed directories and the size bound, then the open descriptor is read under the same bound,
 * so both steps concern one file even if the path changes meanwhile.
 */
#include "platform/services/image/image_file.hpp"

#include "platform/fs/fs.hpp"
#include "platform/fs/page_file.hpp"
#include "platform/services/image/page_image.hpp"

namespace zs {

Result<std::vector<std::uint8_t>> read_page_image_file(const std::string& path,
                                                       std::span<const std::filesystem::path> allowed_dirs) {
    auto file = fs::open_page_file(path, allowed_dirs, max_page_image_file_bytes, "file");
    if (!file)
        return fail(file.error());
    const std::string refused = "the file " + path + " ";
    // Read to the end, so a file that grew past the bound since it was opened is still refused.
    auto read = fs::read_regular(file->fd.get(), max_page_image_file_bytes);
    if (!read)
        return fail_message(refused + "cannot be read: " + read.error().message());
    // The read can succeed as a call and still carry a refusal, so the content is used only after
    // No.
    switch (read->refused) {
    case fs::RegularRead::Refused::No:
        break;
    case fs::RegularRead::Refused::NotRegular:
        return fail_message(refused + "is not a regular file");
    case fs::RegularRead::Refused::TooLarge:
        return fail_message(refused + "is larger than " + std::to_string(max_page_image_file_bytes) +
                            " bytes");
    }
    return std::vector<std::uint8_t>(read->content.begin(), read->content.end());
}

} // namespace zs
