#include "platform/invoke.hpp"

#include <atomic>

namespace zs {

struct Resolver::State {
    Sink sink;
    std::atomic<bool> answered{false};
};

Resolver::Resolver(Sink sink) : m_state(std::make_shared<State>()) {
    m_state->sink = std::move(sink);
}

void Resolver::respond(InvokeResponse response) const {
    if (!m_state || m_state->answered.exchange(true))
        return;
    if (m_state->sink)
        m_state->sink(std::move(response));
}

bool Resolver::answered() const {
    return m_state && m_state->answered.load();
}

} // namespace zs
