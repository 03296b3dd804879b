#pragma once
// "dialog": native message and file dialogs for the hosted page.

#include "plugins/page_service_plugin.hpp"

#include <memory>

namespace zs::plugins {

inline std::unique_ptr<Plugin> dialog_plugin() {
    return std::make_unique<PageServicePlugin>("dialog");
}

} // namespace zs::plugins
