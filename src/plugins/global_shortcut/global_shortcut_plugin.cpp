/*
 * Serves the page's four shortcut commands through one shared PageShortcuts, and carries key
 * presses the other way, as events to the web view that holds the shortcut. Arguments are checked
 * for shape as they are read; each handler then calls follow before its own work, so what an
 * earlier document of the same frame left behind is let go before the new request is judged. The
 * command handlers share ownership of the PageShortcuts, while the observer of departed documents
 * holds it weakly. Everything registered here runs its command on the main thread, and the code
 * takes no lock.
 */
#include "plugins/global_shortcut/global_shortcut_plugin.hpp"

#include "platform/services/event/event_service.hpp"
#include "platform/services/webview/web_view_service.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace zs::plugins {

namespace {

// One shortcut or a list of them.
struct ShortcutsArguments {
    std::vector<std::string> shortcuts;
    // A lone string becomes a list of one, so the handlers see a single form. The text itself is
    // not parsed here: PageShortcuts refuses what is no usable shortcut.
    static ShortcutsArguments read(ArgumentReader& args) {
        ShortcutsArguments read;
        const nlohmann::json given = args.required<nlohmann::json>("shortcuts");
        if (given.is_string()) {
            read.shortcuts.push_back(given.get<std::string>());
        } else if (!given.is_array() || given.empty() ||
                   !std::all_of(given.begin(), given.end(), [](const auto& v) { return v.is_string(); })) {
            // When required has already failed, its own refusal stands and no second one is added.
            if (!args.failed())
                args.refuse("shortcuts", "must be a shortcut or a non-empty array of shortcuts");
        } else if (given.size() > max_shortcuts_per_page) {
            // Bounds one request; PageShortcuts::add holds the page's total to the same limit.
            args.refuse("shortcuts", fmt::format("must hold at most {} shortcuts", max_shortcuts_per_page));
        } else {
            for (const auto& shortcut : given)
                read.shortcuts.push_back(shortcut.get<std::string>());
        }
        return read;
    }
};

struct ShortcutArguments {
    std::string shortcut;
    static ShortcutArguments read(ArgumentReader& args) {
        return {.shortcut = args.required<std::string>("shortcut")};
    }
};

ShortcutPage page_of(const CommandCall& call) {
    return {call.window_label, call.webview_label, call.caller};
}

std::string_view state_name(ShortcutState state) {
    return state == ShortcutState::Pressed ? "Pressed" : "Released";
}

} // namespace

Result<void> GlobalShortcutPlugin::init(const PluginContext& context) {
    AppHandle app = context.app;
    m_shortcuts = PageShortcuts::create(m_grabber, [app](const ShortcutPress& press) {
        // Until the application has an event service, nobody listens.
        if (auto events = app.service<EventService>())
            (void)events->emit_to(
                EventTarget::labeled(press.webview), global_shortcut_event,
                {{"shortcut", press.shortcut}, {"id", press.id}, {"state", state_name(press.state)}});
    });
    auto shortcuts = m_shortcuts;
    // A page's keys go back to the desktop as soon as it goes, not at the next call of another document.
    if (auto web_views = app.services().find<WebViewService>())
        web_views->observe_documents_gone([weak = std::weak_ptr(shortcuts)](std::string_view label) {
            // The web view service may keep this observer longer than the shortcuts live, so a
            // call after that does nothing.
            if (auto live = weak.lock())
                live->page_gone(label);
        });

    auto reject = [](const CommandCall& call, const Error& error) { call.resolver.reject(error.message()); };
    if (auto added = context.commands.add<ShortcutsArguments>(
            context.key("register"), CommandThread::Main,
            [shortcuts](const CommandCall& call, ShortcutsArguments args) {
                shortcuts->follow(page_of(call));
                // The desktop may ask the user first: the answer waits for it.
                shortcuts->add(page_of(call), args.shortcuts, [resolver = call.resolver](auto ids) {
                    // May run after the handler has returned, so it answers through its own copy
                    // of the resolver and not through `call`. The ids stand in the order of the
                    // shortcuts given.
                    if (!ids)
                        return resolver.reject(ids.error().message());
                    resolver.resolve(*ids);
                });
            });
        !added)
        return added;
    if (auto added = context.commands.add<ShortcutsArguments>(
            context.key("unregister"), CommandThread::Main,
            [shortcuts, reject](const CommandCall& call, ShortcutsArguments args) {
                shortcuts->follow(page_of(call));
                // One shortcut that is malformed or not held rejects the whole call, and none of
                // the others is released.
                if (auto removed = shortcuts->remove(page_of(call), args.shortcuts); !removed)
                    return reject(call, removed.error());
                call.resolver.resolve(nullptr);
            });
        !added)
        return added;
    if (auto added = context.commands.add<ShortcutArguments>(
            context.key("is_registered"), CommandThread::Main,
            [shortcuts, reject](const CommandCall& call, ShortcutArguments args) {
                shortcuts->follow(page_of(call));
                auto held = shortcuts->contains(page_of(call), args.shortcut);
                // Text that does not parse rejects; a valid shortcut that the page does not hold
                // resolves to false.
                if (!held)
                    return reject(call, held.error());
                call.resolver.resolve(*held);
            });
        !added)
        return added;
    return context.commands.add(context.key("unregister_all"), CommandThread::Main,
                                [shortcuts](const CommandCall& call) {
                                    shortcuts->follow(page_of(call));
                                    // Cannot fail: a page that holds nothing gets the same answer.
                                    shortcuts->remove_all(page_of(call));
                                    call.resolver.resolve(nullptr);
                                });
}

} // namespace zs::plugins
