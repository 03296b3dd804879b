#pragma once
// The commands a page calls through the command bridge, each registered once, at start-up, by the
// built-in service, plugin or program that serves it. A command declares the record its arguments are read
// into and the thread it runs on; the registry reads the arguments, runs the command there, and the
// command answers through the call's resolver, exactly once.
//
// How arguments are read, and the messages a call whose arguments cannot be read is rejected with, are
// in argument_reader.hpp. A command that declares no record reads nothing of what the page sent.
//
// Threads: registering (add, close) happens on the main thread while the application is being built;
// then the registry is closed, and read-only. contains, keys, thread and failure are safe from any thread
// once it is closed; dispatch runs on the main thread.

#include "platform/core/error.hpp"
#include "platform/ipc/invoke.hpp"
#include "platform/runtime/app_handle.hpp"
#include "platform/runtime/argument_reader.hpp"

#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace zs {

struct CommandGrant;
struct GrantScope;

// Plugins and built-in services are called "plugin:<name>|<command>"; the program's own commands by a
// bare name.
inline constexpr std::string_view plugin_key_prefix = "plugin:";
std::string plugin_command_key(std::string_view name, std::string_view command);

enum class CommandThread {
    Main, // at once, on the main thread, inside the bridge's call
    Pool, // as a task on the task pool; its answer is carried to the main thread
};

// An admitted call as its command gets it: the application, who called, and the one-shot answer. Cheap
// to copy; a command that answers later keeps a copy.
struct CommandCall {
    AppHandle app;
    std::string command; // the key the page called
    std::string window_label;
    std::string webview_label;
    // The calling document, for a later message to reach it (events).
    CallerDocument caller;
    std::string origin; // the calling document's origin (see InvokeRequest)
    // The grants that admitted the call and their scope values (see InvokeRequest).
    std::vector<const CommandGrant*> grants;
    std::vector<const GrantScope*> scopes;
    Resolver resolver;
};

class CommandRegistry {
public:
    // The keys a registry takes: "plugin:<name>|<command>" (the application's, for plugins and built-in
    // services) or bare names (the program's own). Names are made of a-z, 0-9, '_' and '-'.
    enum class Keys { Plugin, Bare };

    using Handler = std::function<void(const CommandCall&)>;
    template <typename Args>
    using RecordHandler = std::function<void(const CommandCall&, Args)>;

    explicit CommandRegistry(Keys keys = Keys::Plugin) : m_keys(keys) {}

    // A command with no arguments: what the page sent is not read. A registration fails when the key is
    // taken already, is not of this registry's form, or comes after close(); the first failure is also
    // kept (failure()), so the application's build fails with it even where its result went unread.
    Result<void> add(std::string_view key, CommandThread thread, Handler handler);
    // A command whose arguments are read into `Args` before it runs; a call they cannot be read from is
    // rejected and the handler never sees it.
    template <ArgumentRecord Args>
    Result<void> add(std::string_view key, CommandThread thread, RecordHandler<Args> handler);

    // Ends registration: every later add fails.
    void close() { m_closed = true; }
    bool closed() const { return m_closed; }
    // The first registration that failed before the registry closed.
    const std::optional<Error>& failure() const { return m_failure; }

    bool contains(std::string_view key) const { return m_entries.contains(key); }
    std::vector<std::string> keys() const;
    std::optional<CommandThread> thread(std::string_view key) const;

    // Serves the call when its key is registered: reads its arguments (rejecting it when they cannot be
    // read) and runs the command on its thread; returns true. Returns false without answering when the key
    // is not registered. Main thread only; looks the key up without allocating.
    bool dispatch(const AppHandle& app, const InvokeRequest& request, const Resolver& resolver) const;

    // dispatch in two steps, so that reading large arguments can leave the main thread: prepare reads the
    // arguments for the command `key` (none when no command has that key; the rejection's message when they
    // cannot be read), safe from any thread once the registry is closed; run starts the prepared command on
    // its thread, on the main thread.
    class Prepared;
    std::optional<Result<Prepared>> prepare(std::string_view key, const nlohmann::json& arguments) const;
    void run(const AppHandle& app, const InvokeRequest& request, Prepared prepared,
             const Resolver& resolver) const;

private:
    // A command with its arguments read, ready to run.
    using Action = std::function<void(const CommandCall&)>;
    using Prepare = std::function<Result<Action>(std::string_view key, const nlohmann::json& arguments)>;
    struct Entry {
        CommandThread thread;
        Prepare prepare;
    };

    Result<void> insert(std::string_view key, CommandThread thread, Prepare prepare);

    std::map<std::string, Entry, std::less<>> m_entries;
    Keys m_keys;
    bool m_closed = false;
    std::optional<Error> m_failure;
};

class CommandRegistry::Prepared {
private:
    friend class CommandRegistry;
    Prepared(CommandThread thread, Action action) : m_thread(thread), m_action(std::move(action)) {}
    CommandThread m_thread;
    Action m_action;
};

template <ArgumentRecord Args>
Result<void> CommandRegistry::add(std::string_view key, CommandThread thread, RecordHandler<Args> handler) {
    if (!handler)
        return insert(key, thread, nullptr);
    // Shared, not copied, by the calls in flight: a pool task may outlive the registration's copy.
    auto shared = std::make_shared<const RecordHandler<Args>>(std::move(handler));
    return insert(key, thread,
                  [shared](std::string_view called, const nlohmann::json& arguments) -> Result<Action> {
                      auto args = read_arguments<Args>(called, arguments);
                      if (!args)
                          return fail(args.error());
                      return Action([shared, args = std::move(*args)](const CommandCall& call) mutable {
                          (*shared)(call, std::move(args));
                      });
                  });
}

} // namespace zs
