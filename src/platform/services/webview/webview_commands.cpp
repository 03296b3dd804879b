/*
 * Registers the page's web view commands, each run on the main thread and answered through the
 * call's resolver. Commands that act on one view take a Target, settle its label through
 * target_view and then ask the WebViewService under that label; the two geometry queries share one
 * handler that differs only in how it writes the answer. When target_view finds no view it has
 * rejected the call already, so a handler just returns.
 */
#include "platform/services/webview/webview_commands.hpp"

#include "platform/core/geometry.hpp"
#include "platform/services/webview/web_view_service.hpp"

#include <algorithm>

namespace zs {

namespace {

struct Target {
    std::optional<std::string> label;
    static Target read(ArgumentReader& args) { return {.label = args.optional<std::string>("label")}; }
};

// The web view a call acts on, or the rejection when none has that label (the page's label is not
// repeated: it may be anything).
std::optional<std::string> target_view(const CommandCall& call, const Target& target) {
    // An absent `label` falls back to the caller's own view, and that label must pass the same
    // check: a call from "main" without the argument looks for "main" among the current labels.
    const std::string label = target.label.value_or(call.webview_label);
    const auto labels = call.app.services().get<WebViewService>().web_view_labels();
    if (std::find(labels.begin(), labels.end(), label) == labels.end()) {
        call.resolver.reject("argument 'label' names no web view");
        return std::nullopt;
    }
    return label;
}

using GeometryAnswer = nlohmann::json (*)(const WebViewGeometry&);

// The returned handler holds just a plain function pointer, so it can outlive this call; the
// lambdas passed in init convert to one because they capture nothing.
CommandRegistry::RecordHandler<Target> geometry(GeometryAnswer answer) {
    return [answer](const CommandCall& call, Target target) {
        auto label = target_view(call, target);
        if (!label)
            return;
        // The geometry is a second lookup and may come back empty too, which gets the same
        // rejection as an unknown label.
        auto found = call.app.services().get<WebViewService>().web_view_geometry(*label);
        if (!found)
            return call.resolver.reject("argument 'label' names no web view");
        call.resolver.resolve(answer(*found));
    };
}

} // namespace

Result<void> WebViewCommands::init(const PluginContext& context) {
    CommandRegistry& commands = context.commands;
    // Results are gathered and checked at the end, so one failed registration does not keep the
    // later ones from being tried; init then returns the first failure.
    std::vector<Result<void>> added;
    added.push_back(
        commands.add(context.key("get_all_webviews"), CommandThread::Main, [](const CommandCall& call) {
            // Every web view here fills a window of its own label.
            nlohmann::json all = nlohmann::json::array();
            for (const std::string& label : call.app.services().get<WebViewService>().web_view_labels())
                all.push_back({{"label", label}, {"window_label", label}});
            call.resolver.resolve(all);
        }));
    added.push_back(
        commands.add<Target>(context.key("webview_position"), CommandThread::Main,
                             geometry([](const WebViewGeometry& g) { return position_json(g.position); })));
    added.push_back(
        commands.add<Target>(context.key("webview_size"), CommandThread::Main,
                             geometry([](const WebViewGeometry& g) { return size_json(g.size); })));
    added.push_back(commands.add<Target>(
        context.key("internal_toggle_devtools"), CommandThread::Main,
        [](const CommandCall& call, Target target) {
            auto label = target_view(call, target);
            if (!label)
                return;
            if (auto done = call.app.services().get<WebViewService>().toggle_devtools(*label); !done)
                return call.resolver.reject(done.error().message());
            call.resolver.resolve(nullptr);
        }));
    added.push_back(commands.add<Target>(
        context.key("clear_all_browsing_data"), CommandThread::Main,
        [](const CommandCall& call, Target target) {
            auto label = target_view(call, target);
            if (!label)
                return;
            // Answered once the request is queued for the web view, before the data is gone.
            if (auto done = call.app.services().get<WebViewService>().clear_all_browsing_data(*label); !done)
                return call.resolver.reject(done.error().message());
            call.resolver.resolve(nullptr);
        }));
    for (auto& result : added)
        if (!result)
            return result;
    return {};
}

} // namespace zs
