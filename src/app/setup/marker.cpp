#include "app/setup/setup.hpp"

#include "platform/fs/fs.hpp"

#include <sys/stat.h>

namespace app::setup {

bool is_setup_complete(const zs::AppHandle& app) {
    auto dir = app.path().app_data_dir();
    // No home directory: a launch that cannot record completion must not ask again on every start.
    if (!dir)
        return true;
    struct stat info {};
    return ::stat((*dir / marker_file_name).c_str(), &info) == 0;
}

zs::Result<void> mark_complete(const zs::AppHandle& app) {
    auto dir = app.path().app_data_dir();
    if (!dir)
        return zs::fail(dir.error());
    if (auto created = zs::fs::create_dir_all(*dir); !created)
        return created;
    return zs::fs::write_file(*dir / marker_file_name, "1");
}

} // namespace app::setup
