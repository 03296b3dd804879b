/*
 * Writes the embedded setup page into the application data directory and opens it from there in a
 * window of its own. The directory has to exist before the page can be written and before its real
 * path can be resolved, and the page has to be on disk before a window loads it, so the steps run
 * in that order. Apart from hiding the main window and attaching the event handler, a step that
 * fails ends the sequence with its error.
 */
#include "app/setup/setup.hpp"

#include "platform/fs/fs.hpp"
#include "platform/services/window/window_handle.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace app::setup {

namespace {

// Spelled-out ASCII ranges do not vary with the locale as std::isalnum does, so the bytes of a
// multibyte UTF-8 character always count as reserved.
bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// A URL parser would resolve "." and ".." segments lexically, which differs from the file system when a
// link is involved, and a relative path has no file URL at all: such a directory is named by its real path.
zs::Result<std::filesystem::path> url_ready(const std::filesystem::path& dir) {
    bool plain = dir.is_absolute() &&
                 std::none_of(dir.begin(), dir.end(),
                              [](const std::filesystem::path& part) { return part == "." || part == ".."; });
    if (plain)
        return dir;
    // Given a null buffer, realpath allocates the result with malloc, hence free as the deleter.
    // It fails for a directory that does not exist, so callers create it first.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(dir.c_str(), nullptr), &std::free);
    if (!resolved)
        return zs::fail_errno(errno);
    return std::filesystem::path(resolved.get());
}

} // namespace

std::string file_url(const std::filesystem::path& absolute_path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    char previous = '\0';
    for (char ch : absolute_path.native()) {
        // Unsigned, because a negative char would make the shift below index outside the table.
        auto byte = static_cast<unsigned char>(ch);
        if (ch == '/') {
            if (previous != '/') // "//" would be read as an empty segment
                url += '/';
        } else if (is_unreserved(byte)) {
            url += ch;
        } else {
            // One escape per byte, high half first: a space (0x20) becomes "%20", and "é" in UTF-8
            // (C3 A9) becomes "%C3%A9".
            url += '%';
            url += hex[byte >> 4];
            url += hex[byte & 0xF];
        }
        previous = ch;
    }
    return url;
}

zs::Result<void> show_setup_window(const zs::AppHandle& app) {
    // A missing main window, or one that cannot be hidden, does not keep the setup window from
    // opening.
    if (auto main = zs::get_window(app, "main"))
        (void)main->hide();

    auto dir = app.path().app_data_dir();
    if (!dir)
        return zs::fail(dir.error());
    if (auto created = zs::fs::create_dir_all(*dir); !created)
        return created;
    if (auto written = zs::fs::write_file(*dir / page_file_name, setup_page()); !written)
        return written;
    auto url_dir = url_ready(*dir);
    if (!url_dir)
        return zs::fail(url_dir.error());

    auto window = zs::create_window(app, zs::WindowConfig{
                                             .label = std::string(window_label),
                                             .url = file_url(*url_dir / page_file_name),
                                             .title = std::string(window_title),
                                             .width = window_width,
                                             .height = window_height,
                                             .resizable = false,
                                             .centered = true,
                                             .visible = true,
                                             .focused = true,
                                         });
    if (!window)
        return zs::fail(window.error());
    (void)window->on_window_event([app](zs::WindowEvent& event) { handle_setup_window_event(app, event); });
    return {};
}

} // namespace app::setup
