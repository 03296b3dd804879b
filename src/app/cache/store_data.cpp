#include "app/cache/store_data.hpp"

#include "platform/fs/listing.hpp"

#include <unistd.h>

namespace app::cache {

bool has_json_extension(std::string_view name) {
    std::size_t dot = name.rfind('.');
    return dot != name.npos && dot != 0 && name.substr(dot + 1) == "json";
}

zs::Result<void> clear_app_store_data(const zs::AppHandle& app) {
    auto data_dir = app.path().app_data_dir();
    if (!data_dir)
        return zs::fail(data_dir.error());
    return clear_app_store_data_in(*data_dir);
}

zs::Result<void> clear_app_store_data_in(const std::filesystem::path& data_dir) {
    return zs::fs::for_each_entry_if_present(data_dir, [](int dir_fd, const dirent& entry) {
        // Without AT_REMOVEDIR the removal refuses directories, so one named "*.json" stays; the outcome
        // is ignored either way.
        if (has_json_extension(entry.d_name))
            (void)::unlinkat(dir_fd, entry.d_name, 0);
    });
}

} // namespace app::cache
