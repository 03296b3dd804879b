/*
 * Decodes the arguments of a page's call under fixed limits and carries the answer back at most
 * once. The text passes the size check before the bounded parser builds a value from it, and a
 * failure becomes a message naming the command. Copies of a resolver share one state, whose flag
 * decides which answer reaches the sink.
 */
#include "platform/ipc/invoke.hpp"

#include "platform/core/bounded_json.hpp"

#include <atomic>
#include <string>
#include <utility>

namespace zs {

namespace {

using nlohmann::json;

std::string serialise(const json& value) {
    // The default error handler would throw on ill-formed UTF-8.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace

Result<json> decode_arguments(std::string_view command, std::string_view text) {
    auto refuse = [&](std::string_view why) {
        return fail_message("Command " + std::string(command) + ": arguments " + std::string(why));
    };
    if (text.size() > max_arguments_bytes)
        return refuse("larger than " + std::to_string(max_arguments_bytes) + " bytes");
    auto value = parse_bounded_json(
        text, {.max_depth = max_arguments_depth, .max_memory = max_decoded_arguments_bytes});
    if (value)
        return std::move(*value);
    switch (value.error()) {
    case JsonFault::TooDeep:
        return refuse("nested deeper than " + std::to_string(max_arguments_depth) + " levels");
    case JsonFault::TooLarge:
        return refuse("take more than " + std::to_string(max_decoded_arguments_bytes) +
                      " bytes once decoded");
    case JsonFault::NotJson:
        break;
    }
    return refuse("are not valid JSON");
}

InvokeResponse InvokeResponse::success(const nlohmann::json& value) {
    return {true, serialise(value)};
}

InvokeResponse InvokeResponse::error(std::string_view message) {
    return {false, serialise(nlohmann::json(message))};
}

struct Resolver::State {
    Sink sink;
    std::atomic<bool> answered{false};
};

Resolver::Resolver(Sink sink) : m_state(std::make_shared<State>()) {
    m_state->sink = std::move(sink);
}

void Resolver::respond(InvokeResponse response) const {
    // The exchange claims the shot before the sink runs, so a second thread, or a sink that
    // answers again, stops here. A default-constructed Resolver has no state and drops the answer.
    if (!m_state || m_state->answered.exchange(true))
        return;
    if (m_state->sink)
        m_state->sink(std::move(response));
}

bool Resolver::answered() const {
    // Can be true while the sink is still running.
    return m_state && m_state->answered.load();
}

} // namespace zs
