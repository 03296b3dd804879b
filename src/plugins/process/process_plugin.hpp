#pragma once
// "process": exit and restart at the hosted page's request.

#include "plugins/page_service_plugin.hpp"

#include <memory>

namespace zs::plugins {

inline std::unique_ptr<Plugin> process_plugin() {
    return std::make_unique<PageServicePlugin>("process");
}

} // namespace zs::plugins
