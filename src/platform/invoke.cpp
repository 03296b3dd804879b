/*
 * Builds a call's answers as compact JSON text and passes the first one given to the sink.
 */
#include "platform/invoke.hpp"

#include <atomic>

namespace zs {

namespace {
std::string serialise(const nlohmann::json& value) {
    // Invalid UTF-8 is replaced by U+FFFD; the default handler would throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
} // namespace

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
    // The exchange tests and sets in one step, so two threads cannot both pass. A
    // default-constructed resolver has no state and drops the answer.
    if (!m_state || m_state->answered.exchange(true))
        return;
    if (m_state->sink)
        m_state->sink(std::move(response));
}

bool Resolver::answered() const {
    return m_state && m_state->answered.load();
}

} // namespace zs
