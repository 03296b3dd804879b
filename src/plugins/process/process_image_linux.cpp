#include "platform/fs/fs.hpp"
#include "plugins/process/process_plugin.hpp"

#include <cerrno>
#include <climits>
#include <unistd.h>

namespace zs::plugins {

Result<ProcessImage> current_process_image() {
    std::string program(PATH_MAX, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", program.data(), program.size());
    if (length < 0)
        return fail_message("cannot read /proc/self/exe: " + os_error_text(errno));
    if (static_cast<std::size_t>(length) >= program.size())
        return fail_message("cannot read /proc/self/exe: " + os_error_text(ENAMETOOLONG));
    program.resize(static_cast<std::size_t>(length));
    // A file replaced or removed since the start reads "<path> (deleted)" and cannot be run by its name.
    if (::access(program.c_str(), X_OK) != 0)
        return fail_message("cannot run " + program + ": " + os_error_text(errno));

    // The arguments as the process got them: NUL-terminated, one after the other.
    auto cmdline = fs::read_file("/proc/self/cmdline");
    if (!cmdline)
        return fail_message("cannot read /proc/self/cmdline: " + cmdline.error().message());
    ProcessImage image{.program = std::move(program), .argv = {}};
    std::string_view rest = *cmdline;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\0');
        image.argv.emplace_back(rest.substr(0, end));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    if (image.argv.empty())
        image.argv.push_back(image.program);
    return image;
}

} // namespace zs::plugins
