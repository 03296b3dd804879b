#pragma once
// "notification": the hosted page's system notifications (the page's Notification API itself goes through the
// web view's permission prompt).

#include "plugins/page_service_plugin.hpp"

#include <memory>

namespace zs::plugins {

inline std::unique_ptr<Plugin> notification_plugin() {
    return std::make_unique<PageServicePlugin>("notification");
}

} // namespace zs::plugins
