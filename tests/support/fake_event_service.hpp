#pragma once
// An event service that records what native code emits, for headless tests of the plugins that talk back
// to the page.

#include "platform/services/event/event_service.hpp"

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zs::testing {

class FakeEventService final : public EventService {
public:
    struct Emitted {
        EventTarget target;
        std::string event;
        nlohmann::json payload;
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

    std::vector<Emitted> emitted() const {
        std::lock_guard lock(m_mutex);
        return m_emitted;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Emitted> m_emitted;
};

} // namespace zs::testing
