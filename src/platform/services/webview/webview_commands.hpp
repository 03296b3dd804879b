#pragma once
// The built-in service "webview": the page's queries of the web views, their inspector, and clearing a web
// view's website data. Each command acts on the calling web view, or on the one its optional argument
// `label` names.

#include "platform/runtime/plugin.hpp"

namespace zs {

class WebViewCommands final : public Plugin {
public:
    std::string_view name() const override { return "webview"; }
    Result<void> init(const PluginContext& context) override;
};

} // namespace zs
