#pragma once
// One plugin initialised over a fake runtime, and calls of its page commands as the bridge makes them
// once it has admitted a call (with the scope values of the admitting grants).

#include "platform/runtime/plugin.hpp"
#include "support/fake_runtime.hpp"

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zs::testing {

class PluginCalls {
public:
    // The plugin initialised with `settings`, as the manifest's plugin settings give them, over a fake
    // runtime whose per-user directories are resolved in `environment`.
    explicit PluginCalls(Plugin& plugin, const nlohmann::json& settings = nullptr);
    PluginCalls(Plugin& plugin, PathEnvironment environment);
    PluginCalls(Plugin& plugin, const nlohmann::json& settings, PathEnvironment environment);
    ~PluginCalls();
    PluginCalls(const PluginCalls&) = delete;
    PluginCalls& operator=(const PluginCalls&) = delete;

    FakeRuntime& runtime() { return *m_runtime; }
    const CommandRegistry& commands() const { return m_commands; }

    // Calls plugin:<name>|<command>, runs the tasks and posted work it leads to, and returns every answer
    // given so far, each "ok <json>" or "error <json>".
    std::vector<std::string> answers(const std::string& command, const nlohmann::json& args,
                                     std::vector<const GrantScope*> scopes = {});
    // The one answer of a call; "" (and a test failure) when there is none or more than one.
    std::string call(const std::string& command, const nlohmann::json& args,
                     std::vector<const GrantScope*> scopes = {});
    // Answers given since the last call, by work the test released later.
    std::vector<std::string> later();
    // The calling document's origin of the calls from now on (none by default).
    void set_origin(std::string origin) { m_origin = std::move(origin); }

private:
    std::string m_name;
    std::shared_ptr<FakeRuntime> m_runtime;
    CommandRegistry m_commands;
    std::string m_origin;
    std::shared_ptr<std::vector<std::string>> m_answers = std::make_shared<std::vector<std::string>>();
};

// "ok <json>" and "error <json>" of an answer, as PluginCalls gives them.
std::string ok(const nlohmann::json& value);
std::string rejected(const std::string& message);

} // namespace zs::testing
