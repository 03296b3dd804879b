#pragma once
// "store": a JSON key-value store whose files live in the application data directory.

#include "plugins/page_service_plugin.hpp"

#include <memory>

namespace zs::plugins {

inline std::unique_ptr<Plugin> store_plugin() {
    return std::make_unique<PageServicePlugin>("store");
}

} // namespace zs::plugins
