/*
 * Each registration, with or without an argument record, ends in insert, which keeps a thread and
 * a prepare function under the key. A call then takes two steps: prepare looks the key up and
 * turns the JSON arguments into an action, and run builds the CommandCall and starts that action
 * on the entry's thread. dispatch does both in one go. No lock guards the entries, so reading them
 * from several threads relies on close having ended registration first.
 */
#include "platform/runtime/command_registry.hpp"

#include <exception>
#include <fmt/format.h>

namespace zs {

namespace {

// Neither ':' nor '|' is a name character, so a bare command can never look like a plugin's key.
// Capitals, dots and the empty name are refused too.
bool is_name(std::string_view name) {
    if (name.empty())
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

bool is_plugin_key(std::string_view key) {
    if (!key.starts_with(plugin_key_prefix))
        return false;
    // "plugin:app|version" leaves "app|version": the bar is at 3 and the halves are "app" and
    // "version". The search stops at the first bar, so in "plugin:a|b|c" the second half is "b|c",
    // which is_name refuses.
    key.remove_prefix(plugin_key_prefix.size());
    const std::size_t bar = key.find('|');
    return bar != key.npos && is_name(key.substr(0, bar)) && is_name(key.substr(bar + 1));
}

// The call's resolver (the same one answer) whose rejections read "Command <key>: <why>": every service's
// and plugin's refusals take one shape without each writing its key. Both are JSON strings already: the
// prefix's closing quote and the message's opening one are dropped.
Resolver naming(const Resolver& resolver, const std::string& key) {
    std::string open = InvokeResponse::error("Command " + key + ": ").json;
    open.pop_back();
    return Resolver([resolver, open = std::move(open)](InvokeResponse response) {
        // With the key "plugin:app|version", a rejection "no" becomes "Command plugin:app|version:
        // no". Successful answers, and errors whose JSON is not a string, pass unchanged.
        if (!response.ok && response.json.size() > 1 && response.json[0] == '"')
            response.json.replace(0, 1, open);
        resolver.respond(std::move(response));
    });
}

} // namespace

std::string plugin_command_key(std::string_view name, std::string_view command) {
    return fmt::format("{}{}|{}", plugin_key_prefix, name, command);
}

Result<void> CommandRegistry::add(std::string_view key, CommandThread thread, Handler handler) {
    // An empty handler is passed on as null for insert to refuse. Wrapped in the lambda below it
    // would count as present, and fail only when a page called it.
    if (!handler)
        return insert(key, thread, nullptr);
    return insert(key, thread, [handler = std::move(handler)](std::string_view, const nlohmann::json&) {
        return Result<Action>(handler);
    });
}

Result<void> CommandRegistry::insert(std::string_view key, CommandThread thread, Prepare prepare) {
    // The first check that applies gives the message, so a late registration is told that it is
    // late, whatever else is wrong with its key.
    std::optional<Error> refused;
    if (m_closed)
        refused = Error::message(fmt::format("command `{}` is registered after start-up: commands are "
                                             "registered while the application is built",
                                             key));
    else if (m_keys == Keys::Plugin && !is_plugin_key(key))
        refused = Error::message(fmt::format("command `{}` is not named plugin:<name>|<command>", key));
    else if (m_keys == Keys::Bare && !is_name(key))
        refused = Error::message(fmt::format("command `{}` is not a bare command name", key));
    else if (!prepare)
        refused = Error::message(fmt::format("command `{}` has no handler", key));
    else if (m_entries.contains(key))
        refused = Error::message(fmt::format("command `{}` is registered twice", key));
    if (refused) {
        // A failure after close goes to its caller alone: m_failure may by then be read from other
        // threads, so it must no longer change.
        if (!m_closed && !m_failure)
            m_failure = refused;
        return fail(*refused);
    }
    m_entries.emplace(std::string(key), Entry{thread, std::move(prepare)});
    return {};
}

std::vector<std::string> CommandRegistry::keys() const {
    std::vector<std::string> keys;
    keys.reserve(m_entries.size());
    // The map is ordered, so the keys come out sorted, not in the order of registration.
    for (const auto& [key, entry] : m_entries)
        keys.push_back(key);
    return keys;
}

std::optional<CommandThread> CommandRegistry::thread(std::string_view key) const {
    auto found = m_entries.find(key);
    if (found == m_entries.end())
        return std::nullopt;
    return found->second.thread;
}

bool CommandRegistry::dispatch(const AppHandle& app, const InvokeRequest& request,
                               const Resolver& resolver) const {
    // The outer optional is empty for an unknown key, which leaves the call unanswered for the
    // caller to deal with. An error inside it means the key is known but its arguments could not
    // be read: that call is rejected here, and counts as served.
    std::optional<Result<Prepared>> prepared = prepare(request.command, request.args);
    if (!prepared)
        return false;
    if (!*prepared)
        resolver.reject(prepared->error().message());
    else
        run(app, request, std::move(**prepared), resolver);
    return true;
}

std::optional<Result<CommandRegistry::Prepared>>
CommandRegistry::prepare(std::string_view key, const nlohmann::json& arguments) const {
    auto found = m_entries.find(key);
    if (found == m_entries.end())
        return std::nullopt;
    const Entry& entry = found->second;
    Result<Action> action = entry.prepare(key, arguments);
    if (!action)
        return Result<Prepared>(fail(action.error()));
    return Result<Prepared>(Prepared(entry.thread, std::move(*action)));
}

void CommandRegistry::run(const AppHandle& app, const InvokeRequest& request, Prepared prepared,
                          const Resolver& resolver) const {
    // The call holds strings of its own, so a pool task can use them after the request is gone.
    // The grants and scopes are plain pointers: what they point to must outlive the task.
    CommandCall call{
        .app = app,
        .command = request.command,
        .window_label = request.window_label,
        .webview_label = request.webview_label,
        .caller = request.caller,
        .origin = request.origin,
        .grants = request.grants,
        .scopes = request.scopes,
        // The program's own commands answer their texts as they stand.
        .resolver = m_keys == Keys::Plugin ? naming(resolver, request.command) : resolver,
    };
    // The action runs to its end before run returns, so a slow handler here holds up the main
    // thread.
    if (prepared.m_thread == CommandThread::Main) {
        prepared.m_action(call);
        return;
    }
    app.spawn([action = std::move(prepared.m_action), call = std::move(call), resolver] {
        // Nothing above a pool task would catch it; the call still gets its answer.
        try {
            action(call);
        } catch (const std::exception& failure) {
            // Goes through the plain resolver because this text already names the command;
            // call.resolver would put the key in front a second time in a plugin registry.
            resolver.reject(fmt::format("Command {} failed: {}", call.command, failure.what()));
        }
    });
}

} // namespace zs
