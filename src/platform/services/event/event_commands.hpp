#pragma once
// The built-in service "event": the page listens (by event name and target), stops listening, and emits
// to every listener or to those of one window. It makes the application's event service, which native
// emitters reach through the services registry.

#include "platform/runtime/plugin.hpp"

namespace zs {

class EventCommands final : public Plugin {
public:
    std::string_view name() const override { return "event"; }
    Result<void> init(const PluginContext& context) override;
};

} // namespace zs
