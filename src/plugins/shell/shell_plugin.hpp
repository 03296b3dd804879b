#pragma once
// "shell": opening addresses and running the scoped programs for the hosted page.

#include "plugins/page_service_plugin.hpp"

#include <memory>

namespace zs::plugins {

inline std::unique_ptr<Plugin> shell_plugin() {
    return std::make_unique<PageServicePlugin>("shell");
}

} // namespace zs::plugins
