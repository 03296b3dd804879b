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

CommandBridge::Decoded CommandBridge::decode(const CommandRegistry& commands, std::string_view key,
                                             std::string_view text) {
    Decoded decoded{.args = decode_arguments(key, text), .prepared = std::nullopt};
    if (decoded.args && key.starts_with(plugin_key_prefix)) {
        try {
            decoded.prepared = commands.prepare(key, *decoded.args);
        } catch (const std::exception& failure) {
            decoded.prepared = Result<CommandRegistry::Prepared>(
                fail_message(fmt::format("Command {} failed: {}", key, failure.what())));
        }
        // Read into the command's record: the value goes here, on whichever thread read it.
        decoded.args = nlohmann::json();
    }
    return decoded;
}

void CommandBridge::invoke(BridgeCall call, CallCompletion complete) {
    if (call.key.size() > max_command_key_bytes) {
        // No command has a key that long: it is not judged, nor echoed back.
        track("(oversized)", std::move(complete))
            .reject(fmt::format("The command key is longer than {} bytes", max_command_key_bytes));
        return;
    }
    auto admitted = std::make_shared<Admitted>();
    admitted->resolver = track(call.key, std::move(complete));
    InvokeRequest& request = admitted->request;
    const CommandAuthority& authority = *m_rules.authority;
    if (!authority.resolve_access(call.key, call.window_label, call.webview_label, call.origin,
                                  request.grants)) {
        admitted->resolver.reject(not_allowed_message(call.key));
        return;
    }
    // A text known to be long is read where it is decoded, on the pool.
    std::function<std::string()> read_later;
    std::string text;
    if (call.arguments_bytes > max_inline_arguments_bytes)
        read_later = std::move(call.read_arguments);
    else if (call.read_arguments)
        text = call.read_arguments();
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
    m_waiting.push_back(admitted);
    if (!read_later && text.size() <= max_inline_arguments_bytes) {
        admitted->decoded = decode(*m_commands, request.command, text);
        start_ready();
        return;
    }
    admitted->large = true;
    // The text and what is read from it stay with the pool task; only the result comes back.
    m_app.spawn([bridge = weak_from_this(), app = m_app, commands = m_commands, admitted_call = admitted,
                 key = request.command, read = std::move(read_later), text = std::move(text)]() mutable {
        if (read)
            text = read();
        auto decoded = std::make_shared<Decoded>(decode(*commands, key, text));
        std::string().swap(text);
        // When the event loop takes no more messages (the process is ending) the call goes unanswered with
        // the bridge.
        (void)app.post([bridge = std::move(bridge), admitted_call = std::move(admitted_call),
                        decoded = std::move(decoded)] {
            if (auto alive = bridge.lock()) {
                admitted_call->decoded = std::move(*decoded);
                alive->start_ready();
            }
        });
    });
}

void CommandBridge::start_ready() {
    while (!m_waiting.empty() && m_waiting.front()->decoded) {
        std::shared_ptr<Admitted> next = std::move(m_waiting.front());
        m_waiting.pop_front();
        start(*next);
        if (next->large)
            // A large value is let go of on the pool, not here.
            m_app.spawn([doomed = std::move(next->request.args)] {});
    }
}

void CommandBridge::start(Admitted& admitted) {
    InvokeRequest& request = admitted.request;
    const Resolver& resolver = admitted.resolver;
    Decoded& decoded = *admitted.decoded;
    if (!decoded.args) {
        resolver.reject(decoded.args.error().message());
        return;
    }
    request.args = std::move(*decoded.args);
    try {
        if (!request.command.starts_with(plugin_key_prefix)) {
            if (!m_program_commands || !m_program_commands(m_app, request, resolver))
                resolver.reject(not_found_message(request.command));
        } else if (!decoded.prepared) {
            resolver.reject(not_found_message(request.command));
        } else if (!*decoded.prepared) {
            resolver.reject(decoded.prepared->error().message());
        } else {
            m_commands->run(m_app, request, std::move(**decoded.prepared), resolver);
        }
    } catch (const std::exception& failure) {
        // Handlers answer with errors, not exceptions; one that throws still answers its call.
        resolver.reject(fmt::format("Command {} failed: {}", request.command, failure.what()));
    }
}

} // namespace zs
