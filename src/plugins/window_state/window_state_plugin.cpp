#include "plugins/window_state/window_state_plugin.hpp"

#include "platform/core/logger.hpp"
#include "platform/fs/fs.hpp"

namespace zs::plugins {

Result<void> WindowStatePlugin::init(const PluginContext&) {
    if (m_options.flags != 0)
        return fail_message("recording window properties is not supported yet; register with no state flags");
    return {};
}

void WindowStatePlugin::save(const std::string& label, nlohmann::json state) {
    std::lock_guard lock(m_mutex);
    m_saved[label] = std::move(state);
}

void WindowStatePlugin::on_exit(const AppHandle& app) {
    std::string content;
    {
        std::lock_guard lock(m_mutex);
        content = m_saved.dump();
    }
    auto dir = app.path().app_data_dir();
    Result<void> written = dir ? fs::create_dir_all(*dir) : fail(dir.error());
    if (written)
        written = fs::write_file_atomic(*dir / kFileName, content);
    if (!written)
        log::error("zs::window_state", "failed to save window state: " + written.error().message());
}

} // namespace zs::plugins
