/*
 * Starts the logger at the configured level, with a directory only if it could be resolved and
 * created.
 */
#include "plugins/log/log_plugin.hpp"

#include "platform/fs/fs.hpp"

namespace zs::plugins {

Result<void> LogPlugin::init(const PluginContext& context) {
    log::Options options;
    options.level = m_options.level;
    std::string problem;
    if (auto dir = context.app.path().app_log_dir(); !dir) {
        problem = dir.error().message();
    } else if (auto created = fs::create_dir_all(*dir); !created) {
        problem = created.error().message();
    } else {
        options.directory = *dir;
    }
    log::init(options);
    // The problem is kept until now because the logger must be running to report it.
    if (!problem.empty())
        log::warn("zs::log", "no log file, standard output only: " + problem);
    return {};
}

} // namespace zs::plugins
