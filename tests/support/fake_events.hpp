#pragma once
// An event service that records what native code emits, for tests of the services and plugins that talk
// back to the page. Safe from any thread.

#include "platform/services/event/event_service.hpp"

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace zs::testing {

class FakeEvents final : public EventService {
public:
    struct Emitted {
        EventTarget target; // Any for emit
        std::string event;
        nlohmann::json payload;

        friend bool operator==(const Emitted& a, const Emitted& b) {
            return a.target.kind == b.target.kind && a.target.label == b.target.label && a.event == b.event &&
                   a.payload == b.payload;
        }
    };

    Result<void> emit(std::string_view event, const nlohmann::json& payload) override {
        return emit_to(EventTarget::any(), event, payload);
    }
    Result<void> emit_to(const EventTarget& target, std::string_view event,
                         const nlohmann::json& payload) override {
        std::lock_guard lock(m_mutex);
        m_emitted.push_back({target, std::string(event), payload});
        return {};
    }

    // What was emitted so far; take() also forgets it.
    std::vector<Emitted> emitted() const {
        std::lock_guard lock(m_mutex);
        return m_emitted;
    }
    std::vector<Emitted> take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_emitted, {});
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Emitted> m_emitted;
};

} // namespace zs::testing
