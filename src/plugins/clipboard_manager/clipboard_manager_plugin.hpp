#pragma once
// "clipboard-manager": reading and writing clipboard text for the hosted page.

#include "plugins/page_service_plugin.hpp"

#include <memory>

namespace zs::plugins {

inline std::unique_ptr<Plugin> clipboard_manager_plugin() {
    return std::make_unique<PageServicePlugin>("clipboard-manager");
}

} // namespace zs::plugins
