#pragma once
// The native side of the command bridge, whatever carried the call: it judges each call by its origin and
// the calling window under the command authority, decodes the arguments, and routes the call to the
// plugin or service that registered the command or to the program's command handler. Every call gets
// exactly one answer: a JSON value, or a message string when it is rejected.
//
// Threads: main thread only. The resolvers it hands to handlers answer from any thread; an answer given
// elsewhere is posted to the main thread, which completes the call there.

#include "platform/bridge/bridge_content.hpp"
#include "platform/ipc/command_authority.hpp"
#include "platform/ipc/invoke.hpp"
#include "platform/ipc/page_calls.hpp"
#include "platform/runtime/app_handle.hpp"
#include "platform/runtime/command_registry.hpp"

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

// The limits on a call's key and arguments, max_arguments_bytes among them, are in invoke.hpp beside the
// arguments' decoder.

// Argument texts longer than this are decoded, and read into their command's record, on the task pool:
// at the cap that takes far longer than a frame. Shorter ones are read at once, on the main thread.
inline constexpr std::size_t max_inline_arguments_bytes = std::size_t{64} << 10;

// The program's own commands (bare names): answers through the resolver and returns true, or returns
// false without answering when it serves no command of that name.
using CommandHandler = std::function<bool(const AppHandle&, const InvokeRequest&, const Resolver&)>;

// What the bridge takes from the manifest: who may call what, which pages are local content, whether
// pages get the global object, and what the content scheme serves.
struct BridgeRules {
    std::shared_ptr<const CommandAuthority> authority;
    LocalContentRule local_content;
    bool with_global_object = false;
    std::shared_ptr<const AssetTable> assets; // none: the content scheme serves nothing
    std::string content_security_policy;
};

class CommandBridge final : public PageCalls, public std::enable_shared_from_this<CommandBridge> {
public:
    // Judges calls under the rules' command authority and rule for local content, and serves
    // "plugin:<name>|<command>" keys from `commands` (none when it is null), bare names by
    // `program_commands`.
    static std::shared_ptr<CommandBridge> create(AppHandle app, BridgeRules rules,
                                                 CommandHandler program_commands,
                                                 std::shared_ptr<const CommandRegistry> commands = nullptr);
    CommandBridge(const CommandBridge&) = delete;
    CommandBridge& operator=(const CommandBridge&) = delete;

    const LocalContentRule& local_content() const override { return m_rules.local_content; }
    bool with_global_object() const override { return m_rules.with_global_object; }
    ContentResponse serve_content(std::string_view path) const override;
    // Judges one call and answers it through `complete`, now or later, exactly once. Admitted calls start
    // in the order they came, on the main thread, also those that wait for others' arguments to be read.
    void invoke(BridgeCall call, CallCompletion complete) override;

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

    CommandBridge(AppHandle app, BridgeRules rules, CommandHandler program_commands,
                  std::shared_ptr<const CommandRegistry> commands);
    Resolver track(std::string_view key, CallCompletion complete);
    void complete(std::uint64_t id, const InvokeResponse& response);

    AppHandle m_app;
    BridgeRules m_rules;
    CommandHandler m_program_commands;
    std::shared_ptr<const CommandRegistry> m_commands;
    std::unordered_map<std::uint64_t, CallCompletion> m_pending;
    // Admitted calls not yet started, in the order they came; the front waits for its arguments.
    std::deque<std::shared_ptr<Admitted>> m_waiting;
    std::uint64_t m_next_id = 0;
};

} // namespace zs
