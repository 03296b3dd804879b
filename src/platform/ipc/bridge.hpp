#pragma once
// The native side of the command bridge, whatever carried the call: it judges each call by its origin and
// the calling window under the command authority, decodes the arguments, and routes the call to the
// plugin or service that registered the command or to the program's command handler. Every call gets
// exactly one answer: a JSON value, or a message string when it is rejected.
//
// Threads: main thread only. The resolvers it hands to handlers answer from any thread; an answer given
// elsewhere is posted to the main thread, which completes the call there.

#include "platform/app/app_handle.hpp"
#include "platform/ipc/command_authority.hpp"
#include "platform/ipc/command_registry.hpp"
#include "platform/ipc/invoke.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zs {

struct AppManifest;

// The limits on a call's key and arguments, max_arguments_bytes among them, are in invoke.hpp beside the
// arguments' decoder.

// Argument texts longer than this are decoded, and read into their command's record, on the task pool:
// at the cap that takes far longer than a frame. Shorter ones are read at once, on the main thread.
inline constexpr std::size_t max_inline_arguments_bytes = std::size_t{64} << 10;

// The program's own commands (bare names): answers through the resolver and returns true, or returns
// false without answering when it serves no command of that name.
using CommandHandler = std::function<bool(const AppHandle&, const InvokeRequest&, const Resolver&)>;

// One call as a transport received it, before it is judged.
struct BridgeCall {
    std::string key; // the command key, at most one byte past max_command_key_bytes
    CallOrigin origin = CallOrigin::opaque();
    std::string window_label;
    std::string webview_label;
    CallerDocument caller;
    // Reads the arguments' JSON text, at most one byte past max_arguments_bytes. Called at most once, and
    // only for a call the authority admits: what a refused caller sent is never read. Called within invoke,
    // or on the task pool when arguments_bytes says the text is long.
    std::function<std::string()> read_arguments;
    // The text's length where the transport knows it without reading it (0 where it does not): reading a
    // long text can itself take longer than a frame.
    std::size_t arguments_bytes = 0;
};

// Finishes a call on the transport it came by; runs once, on the main thread.
using CallCompletion = std::function<void(const InvokeResponse&)>;

class CommandBridge : public std::enable_shared_from_this<CommandBridge> {
public:
    // Judges calls under the manifest's command authority and its rule for local content, and serves
    // "plugin:<name>|<command>" keys from `commands` (none when it is null), bare names by
    // `program_commands`.
    static std::shared_ptr<CommandBridge> create(AppHandle app, std::shared_ptr<const AppManifest> manifest,
                                                 CommandHandler program_commands,
                                                 std::shared_ptr<const CommandRegistry> commands = nullptr);
    CommandBridge(const CommandBridge&) = delete;
    CommandBridge& operator=(const CommandBridge&) = delete;

    const AppManifest& manifest() const { return *m_manifest; }
    const LocalContentRule& local_content() const { return m_local_content; }

    // Judges one call and answers it through `complete`, now or later, exactly once. Admitted calls start
    // in the order they came, on the main thread, also those that wait for others' arguments to be read.
    void invoke(BridgeCall call, CallCompletion complete);

    // Calls admitted or refused but not yet completed.
    std::size_t pending_calls() const { return m_pending.size(); }

private:
    class AnswerGuard;
    // An admitted call's arguments as its command reads them: a plugin's command prepared (or none for a
    // key nothing serves), the program's own commands the decoded value.
    struct Decoded {
        Result<nlohmann::json> args;
        std::optional<Result<CommandRegistry::Prepared>> prepared;
    };
    struct Admitted {
        InvokeRequest request;
        Resolver resolver;
        std::optional<Decoded> decoded; // set once read
        bool large = false;
    };
    static Decoded decode(const CommandRegistry& commands, std::string_view key, std::string_view text);
    void start_ready();
    void start(Admitted& admitted);

    CommandBridge(AppHandle app, std::shared_ptr<const AppManifest> manifest, CommandHandler program_commands,
                  std::shared_ptr<const CommandRegistry> commands);
    Resolver track(std::string_view key, CallCompletion complete);
    void complete(std::uint64_t id, const InvokeResponse& response);

    AppHandle m_app;
    std::shared_ptr<const AppManifest> m_manifest;
    LocalContentRule m_local_content;
    CommandHandler m_program_commands;
    std::shared_ptr<const CommandRegistry> m_commands;
    std::unordered_map<std::uint64_t, CallCompletion> m_pending;
    // Admitted calls not yet started, in the order they came; the front waits for its arguments.
    std::deque<std::shared_ptr<Admitted>> m_waiting;
    std::uint64_t m_next_id = 0;
};

} // namespace zs
