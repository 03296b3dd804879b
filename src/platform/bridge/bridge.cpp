#include "platform/bridge/bridge.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <fmt/format.h>

namespace zs {

// Rides in a call's resolver and carries its one answer to the main thread. If every copy of the resolver
// is dropped unanswered, it answers for the handler, so the page's promise still settles.
class CommandBridge::AnswerGuard {
public:
    AnswerGuard(std::weak_ptr<CommandBridge> bridge, AppHandle app, std::uint64_t id, std::string key)
        : m_bridge(std::move(bridge)), m_app(std::move(app)), m_id(id), m_key(std::move(key)) {}
    AnswerGuard(const AnswerGuard&) = delete;
    AnswerGuard& operator=(const AnswerGuard&) = delete;
    ~AnswerGuard() {
        deliver(InvokeResponse::error(fmt::format("Command {} ended without an answer", m_key)));
    }

    void deliver(InvokeResponse response) {
        if (m_delivered.exchange(true))
            return;
        if (m_app.is_main_thread()) {
            if (auto bridge = m_bridge.lock())
                bridge->complete(m_id, response);
            return;
        }
        // Only the main thread locks the bridge, so it is never released elsewhere. When the event loop
        // takes no more messages (the process is ending) the answer is dropped.
        (void)m_app.post([bridge = m_bridge, id = m_id, response = std::move(response)] {
            if (auto alive = bridge.lock())
                alive->complete(id, response);
        });
    }

private:
    std::weak_ptr<CommandBridge> m_bridge;
    AppHandle m_app;
    std::uint64_t m_id;
    std::string m_key;
    std::atomic<bool> m_delivered{false};
};

CommandBridge::CommandBridge(AppHandle app, BridgeRules rules, CommandHandler program_commands,
                             std::shared_ptr<const CommandRegistry> commands)
    : m_app(std::move(app)), m_rules(std::move(rules)), m_program_commands(std::move(program_commands)),
      m_commands(commands ? std::move(commands) : std::make_shared<const CommandRegistry>()) {}

std::shared_ptr<CommandBridge> CommandBridge::create(AppHandle app, BridgeRules rules,
                                                     CommandHandler program_commands,
                                                     std::shared_ptr<const CommandRegistry> commands) {
    return std::shared_ptr<CommandBridge>(new CommandBridge(
        std::move(app), std::move(rules), std::move(program_commands), std::move(commands)));
}

ContentResponse CommandBridge::serve_content(std::string_view path) const {
    static const AssetTable no_assets;
    return zs::serve_content(m_rules.assets ? *m_rules.assets : no_assets, m_rules.content_security_policy,
                             path);
}

Resolver CommandBridge::track(std::string_view key, CallCompletion complete) {
    const std::uint64_t id = ++m_next_id;
    m_pending.emplace(id, std::move(complete));
    auto guard = std::make_shared<AnswerGuard>(weak_from_this(), m_app, id, std::string(key));
    return Resolver([guard](InvokeResponse response) { guard->deliver(std::move(response)); });
}

void CommandBridge::complete(std::uint64_t id, const InvokeResponse& response) {
    auto found = m_pending.find(id);
    if (found == m_pending.end())
        return;
    CallCompletion completion = std::move(found->second);
    m_pending.erase(found);
    if (completion)
        completion(response);
}

void CommandBridge::invoke(BridgeCall call, CallCompletion complete) {
    if (call.key.size() > max_command_key_bytes) {
        // No command has a key that long: it is not judged, nor echoed back.
        track("(oversized)", std::move(complete))
            .reject(fmt::format("The command key is longer than {} bytes", max_command_key_bytes));
        return;
    }
    Resolver resolver = track(call.key, std::move(complete));
    InvokeRequest request;
    const CommandAuthority& authority = *m_rules.authority;
    if (!authority.resolve_access(call.key, call.window_label, call.webview_label, call.origin,
                                  request.grants)) {
        resolver.reject(not_allowed_message(call.key));
        return;
    }
    auto args = decode_arguments(call.key, call.read_arguments ? call.read_arguments() : std::string());
    if (!args) {
        resolver.reject(args.error().message());
        return;
    }
    request.args = std::move(*args);
    for (const CommandGrant* grant : request.grants) {
        const GrantScope* scope = grant->scope_id ? authority.command_scope(*grant->scope_id) : nullptr;
        if (scope && std::find(request.scopes.begin(), request.scopes.end(), scope) == request.scopes.end())
            request.scopes.push_back(scope);
    }
    request.command = std::move(call.key);
    request.window_label = std::move(call.window_label);
    request.webview_label = std::move(call.webview_label);
    request.caller = call.caller;
    request.origin = call.origin.text();
    try {
        route(request, resolver);
    } catch (const std::exception& failure) {
        // Handlers answer with errors, not exceptions; one that throws still answers its call.
        resolver.reject(fmt::format("Command {} failed: {}", request.command, failure.what()));
    }
}

void CommandBridge::route(const InvokeRequest& request, const Resolver& resolver) {
    if (request.command.starts_with(plugin_key_prefix)) {
        if (!m_commands->dispatch(m_app, request, resolver))
            resolver.reject(not_found_message(request.command));
        return;
    }
    if (!m_program_commands || !m_program_commands(m_app, request, resolver))
        resolver.reject(not_found_message(request.command));
}

} // namespace zs
