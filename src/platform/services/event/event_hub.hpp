#pragma once
// The event service: the pages' listeners and every event's way to them. A listener belongs to the document
// that listened and goes with it; events to one web view travel in emission order through one bounded
// outbox, so a page that stops taking them costs a bounded amount of memory (the oldest are dropped, with a
// warning in the log). Emitting is safe from any thread; the rest runs on the main thread.

#include "platform/ipc/invoke.hpp"
#include "platform/runtime/event_loop.hpp"
#include "platform/services/event/event_service.hpp"
#include "platform/services/webview/web_view_service.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zs {

// The most listeners the documents of one web view may hold together.
inline constexpr std::size_t max_listeners_per_web_view = 2048;
// The most events one web view's outbox holds, and the most payload bytes it holds, before the oldest go.
inline constexpr std::size_t max_queued_events = 1024;
inline constexpr std::size_t max_queued_event_bytes = std::size_t{64} << 20;
// Events sent to a web view's page and not yet taken; the rest wait in its outbox.
inline constexpr std::size_t max_events_in_flight = 32;

// Where a page's listener lives: the web view, the document, and the callback the document gave.
struct ListenerHome {
    std::string webview_label;
    CallerDocument document;
    std::uint64_t handler = 0;
};

class EventHub final : public EventService, public std::enable_shared_from_this<EventHub> {
public:
    // Starts watching the web views for documents that go. Main thread.
    static std::shared_ptr<EventHub> create(std::shared_ptr<EventLoop> loop,
                                            std::shared_ptr<WebViewService> web_views);
    EventHub(const EventHub&) = delete;
    EventHub& operator=(const EventHub&) = delete;

    Result<void> emit(std::string_view event, const nlohmann::json& payload) override;
    Result<void> emit_to(const EventTarget& target, std::string_view event,
                         const nlohmann::json& payload) override;

    // Main thread. The new listener's id, or why there is none (a bad name, too many listeners).
    Result<std::uint64_t> listen(std::string_view event, EventTarget target, ListenerHome home);
    // Main thread. Removes the listener `id` of `event` when the document `home` names holds it; anything
    // else is left alone.
    void unlisten(std::string_view event, std::uint64_t id, const ListenerHome& home);

    // Main thread: what the hub holds now, for tests and the log.
    std::size_t listener_count() const;
    std::size_t queued_events(std::string_view webview_label) const;

private:
    struct Listener {
        std::uint64_t id;
        std::string event;
        EventTarget target;
        ListenerHome home;
    };
    struct Delivery {
        CallerDocument document;
        PageEvent event;
    };
    // One web view's events, in emission order.
    struct Outbox {
        std::uint64_t generation = 0; // a new one for each outbox made, so late answers of a gone one drop
        std::deque<Delivery> queue;
        std::size_t queued_bytes = 0;
        std::size_t in_flight = 0;
        std::size_t dropped = 0; // since the last warning
    };

    EventHub(std::shared_ptr<EventLoop> loop, std::shared_ptr<WebViewService> web_views)
        : m_loop(std::move(loop)), m_web_views(std::move(web_views)) {}

    Result<void> publish(std::string_view event, const EventTarget& target, const nlohmann::json& payload);
    void dispatch(const std::string& event, const EventTarget& target,
                  const std::shared_ptr<const std::string>& payload);
    void enqueue(const Listener& listener, const std::shared_ptr<const std::string>& payload);
    void pump(const std::string& label);
    void delivered(const std::string& label, std::uint64_t generation, const Delivery& delivery,
                   EventDelivery outcome);
    void drop_documents(std::string_view label);
    void drop_document(std::string_view label, const CallerDocument& document);
    template <typename Predicate>
    void erase_listeners_if(Predicate gone);

    std::shared_ptr<EventLoop> m_loop;
    std::shared_ptr<WebViewService> m_web_views;
    std::uint64_t m_next_listener = 1;
    std::uint64_t m_next_generation = 1;
    // By event name, so that an emit looks only at the listeners of its event; each in the order made.
    std::map<std::string, std::vector<Listener>, std::less<>> m_listeners;
    std::map<std::string, Outbox, std::less<>> m_outboxes;
};

// Whether a listener that listens as `listener` hears an event addressed to `target`, by their kinds and
// labels alone.
bool event_target_matches(const EventTarget& listener, const EventTarget& target);
// Whether a listener that listens as `listens_as`, made by a page of web view `home_label`, hears an event
// addressed to `target`: one that listens as Any hears whatever is addressed to its own web view too.
bool listener_hears(const EventTarget& listens_as, std::string_view home_label, const EventTarget& target);

} // namespace zs
