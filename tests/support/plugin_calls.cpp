/*
 * Initialises one plugin into a command registry and then dispatches calls to it by key, running
 * the fake runtime's tasks and posted work after each. Resolvers append their answers to one
 * shared vector, which is emptied whenever answers are handed out, so an answer that comes late is
 * kept until it is asked for or the next call drops it.
 */
#include "support/plugin_calls.hpp"

#include "support/init_plugin.hpp"

#include <gtest/gtest.h>

namespace zs::testing {

PluginCalls::PluginCalls(Plugin& plugin, const nlohmann::json& settings)
    : PluginCalls(plugin, settings, {}) {}

PluginCalls::PluginCalls(Plugin& plugin, PathEnvironment environment)
    : PluginCalls(plugin, nullptr, std::move(environment)) {}

// The runtime is created in the initialiser list because init_plugin needs its handle.
PluginCalls::PluginCalls(Plugin& plugin, const nlohmann::json& settings, PathEnvironment environment)
    : m_name(plugin.name()), m_runtime(FakeRuntime::create(std::move(environment))) {
    auto initialised = init_plugin(plugin, m_runtime->handle(), settings, &m_commands);
    // The message is evaluated only on failure, so error() is not asked of a successful result.
    EXPECT_TRUE(initialised) << initialised.error().message();
    m_commands.close();
}

PluginCalls::~PluginCalls() = default;

std::vector<std::string> PluginCalls::answers(const std::string& command, const nlohmann::json& args,
                                              std::vector<const GrantScope*> scopes) {
    // Drops late answers of earlier calls that nobody fetched with later().
    m_answers->clear();
    InvokeRequest request;
    request.command = plugin_command_key(m_name, command);
    request.args = args;
    request.window_label = "main";
    request.webview_label = "main";
    request.origin = m_origin;
    request.scopes = std::move(scopes);
    // The resolver shares ownership of the vector, so it can still answer after this function has
    // returned.
    Resolver resolver([answers = m_answers](InvokeResponse response) {
        answers->push_back((response.ok ? "ok " : "error ") + response.json);
    });
    EXPECT_TRUE(m_commands.dispatch(m_runtime->handle(), request, resolver)) << request.command;
    // Tasks go first, so that work they post can still run within this call.
    m_runtime->run_tasks();
    m_runtime->run_posted();
    // Empties the vector but keeps the object, which outstanding resolvers still write to.
    return std::exchange(*m_answers, {});
}

std::string PluginCalls::call(const std::string& command, const nlohmann::json& args,
                              std::vector<const GrantScope*> scopes) {
    const std::vector<std::string> given = answers(command, args, std::move(scopes));
    EXPECT_EQ(given.size(), 1u) << command << " " << args.dump();
    return given.size() == 1 ? given.front() : "";
}

// Drains the runtime as answers() does but dispatches nothing; what arrives comes from resolvers
// of earlier calls.
std::vector<std::string> PluginCalls::later() {
    m_runtime->run_tasks();
    m_runtime->run_posted();
    return std::exchange(*m_answers, {});
}

std::string ok(const nlohmann::json& value) {
    return "ok " + value.dump();
}

// The message is encoded as a JSON string, so rejected("no") gives error "no" with the quotes
// included.
std::string rejected(const std::string& message) {
    return "error " + nlohmann::json(message).dump();
}

} // namespace zs::testing
