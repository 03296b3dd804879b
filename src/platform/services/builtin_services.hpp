#pragma once
// The platform's built-in services, which every application built by zs::Builder has: path, event, window,
// webview, app, resources, image, menu, tray, initialised in this fixed order before anything else (those
// served so far are listed). Main thread only.

#include "platform/runtime/plugin.hpp"

#include <memory>
#include <vector>

namespace zs {

std::vector<std::unique_ptr<Plugin>> builtin_services();

// The built-in services followed by `own`, the services a builder was given, in their order; one of `own`
// takes the place of the built-in service of its name, which is left out (a test's stand-in).
std::vector<std::unique_ptr<Plugin>> with_builtin_services(std::vector<std::unique_ptr<Plugin>> own);

} // namespace zs
