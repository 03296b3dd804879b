/*
 * Routes events from emitters to the page listeners that should hear them. An emit checks the
 * name, serialises the payload and moves to the main thread, where dispatch queues one delivery
 * per matching listener in its web view's outbox. Pumping hands a limited number to the web view
 * service, and each answer frees a slot and pumps again. Answers also report vanished documents
 * and callbacks, whose listeners are then removed. Listeners and outboxes have no lock, so they
 * must be touched on the main thread alone.
 */
#include "platform/services/event/event_hub.hpp"

#include "platform/core/logger.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace zs {

namespace {

using Kind = EventTarget::Kind;

// Compact JSON. The replace handler substitutes invalid UTF-8 in strings; the default one would
// throw out of emit.
std::string serialise(const nlohmann::json& payload) {
    return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

Result<void> check_event_name(std::string_view name) {
    if (name.empty())
        return fail_message("an event name cannot be empty");
    if (name.size() > max_event_name_bytes)
        return fail_message(fmt::format("an event name is at most {} bytes", max_event_name_bytes));
    // The ranges are spelled out so that the result does not depend on the locale, as isalnum
    // would. "menu/item:1" passes, "menu item" does not.
    const bool valid = std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '/' || c == ':' || c == '_';
    });
    if (!valid)
        return fail_message("an event name is made of letters, digits and '-', '/', ':', '_' alone");
    return {};
}

// The order of the tests matters: Any reaches everyone, then App pairs with App alone, and labels
// are compared only after that. With equal labels, Window matches Window, AnyLabel and
// WebviewWindow, but not Webview.
bool event_target_matches(const EventTarget& listener, const EventTarget& target) {
    if (target.kind == Kind::Any)
        return true;
    if (target.kind == Kind::App || listener.kind == Kind::App)
        return target.kind == listener.kind;
    if (listener.kind == Kind::Any || listener.label != target.label)
        return false;
    // A web view fills a window of its own label here, so "WebviewWindow" is either, and "AnyLabel" is
    // whatever bears the label.
    auto broad = [](Kind kind) { return kind == Kind::AnyLabel || kind == Kind::WebviewWindow; };
    return broad(listener.kind) || broad(target.kind) || listener.kind == target.kind;
}

std::shared_ptr<EventHub> EventHub::create(std::shared_ptr<EventLoop> loop,
                                           std::shared_ptr<WebViewService> web_views) {
    // The constructor is private, so make_shared cannot reach it. A shared_ptr must own the hub
    // before weak_from_this can work.
    std::shared_ptr<EventHub> hub(new EventHub(std::move(loop), std::move(web_views)));
    // The observer holds a weak pointer, so being registered does not keep the hub alive.
    hub->m_web_views->observe_documents_gone([weak = std::weak_ptr(hub)](std::string_view label) {
        if (auto self = weak.lock())
            self->drop_documents(label);
    });
    return hub;
}

Result<void> EventHub::emit(std::string_view event, const nlohmann::json& payload) {
    return publish(event, EventTarget::any(), payload);
}

Result<void> EventHub::emit_to(const EventTarget& target, std::string_view event,
                               const nlohmann::json& payload) {
    return publish(event, target, payload);
}

Result<void> EventHub::publish(std::string_view event, const EventTarget& target,
                               const nlohmann::json& payload) {
    if (auto valid = check_event_name(event); !valid)
        return fail_message("Cannot emit the event: " + valid.error().message());
    // Serialised once, on the emitting thread, and shared by every delivery.
    auto text = std::make_shared<const std::string>(serialise(payload));
    // On the main thread the event is queued and pumped before emit returns. From another thread,
    // success means only that the task was posted, and the task carries its own copies of the name
    // and target because the caller's may be gone by then.
    if (m_loop->is_main_thread()) {
        dispatch(std::string(event), target, text);
        return {};
    }
    // Posted tasks run in the order each thread posted them: a thread's events keep their order.
    return m_loop->post([weak = weak_from_this(), name = std::string(event), target, text] {
        if (auto self = weak.lock())
            self->dispatch(name, target, text);
    });
}

bool listener_hears(const EventTarget& listens_as, std::string_view home_label, const EventTarget& target) {
    if (event_target_matches(listens_as, target))
        return true;
    // Its own page is addressed: a listener that listens to everything hears it.
    const bool labelled = target.kind != Kind::Any && target.kind != Kind::App;
    // An Any listener on a page of "main" hears an event for Window "main", but not one for Window
    // "settings" nor one for App.
    return listens_as.kind == Kind::Any && labelled && target.label == home_label;
}

template <typename Predicate>
void EventHub::erase_listeners_if(Predicate gone) {
    // Names left without listeners are erased too, so the map does not grow with every name ever
    // listened to. Erasing yields the next entry, which keeps the walk valid.
    for (auto entry = m_listeners.begin(); entry != m_listeners.end();) {
        std::erase_if(entry->second, gone);
        entry = entry->second.empty() ? m_listeners.erase(entry) : std::next(entry);
    }
}

void EventHub::dispatch(const std::string& event, const EventTarget& target,
                        const std::shared_ptr<const std::string>& payload) {
    if (auto found = m_listeners.find(event); found != m_listeners.end())
        for (const Listener& listener : found->second)
            if (listener_hears(listener.target, listener.home.webview_label, target))
                enqueue(listener, payload);
    // Pumping waits until the walk over the listeners is done, because handling an answer may
    // erase listeners. Every outbox is pumped, not just those that received this event.
    for (auto& [label, outbox] : m_outboxes)
        pump(label);
}

Result<std::uint64_t> EventHub::listen(std::string_view event, EventTarget target, ListenerHome home) {
    if (auto valid = check_event_name(event); !valid)
        return fail(valid.error());
    // A frame shows one document at a time: a call from a later one means the earlier ones are gone.
    erase_listeners_if([&](const Listener& listener) {
        return listener.home.webview_label == home.webview_label &&
               listener.home.document.frame == home.document.frame &&
               listener.home.document.document < home.document.document;
    });
    // Counts across all event names, since the limit is per web view: with 2047 held one more is
    // accepted, with 2048 it is refused.
    std::size_t held = 0;
    for (const auto& [name, listeners] : m_listeners)
        held += static_cast<std::size_t>(std::ranges::count_if(listeners, [&](const Listener& listener) {
            return listener.home.webview_label == home.webview_label;
        }));
    if (held >= max_listeners_per_web_view)
        return fail_message(fmt::format("the pages of a web view may hold at most {} event listeners",
                                        max_listeners_per_web_view));
    // Ids start at 1 and are not reused, so a late unlisten cannot hit a newer listener.
    const std::uint64_t id = m_next_listener++;
    auto [entry, made] = m_listeners.try_emplace(std::string(event));
    entry->second.push_back({id, std::string(event), std::move(target), std::move(home)});
    return id;
}

void EventHub::unlisten(std::string_view event, std::uint64_t id, const ListenerHome& home) {
    auto found = m_listeners.find(event);
    if (found == m_listeners.end())
        return;
    // The document must match as well as the id, so one page cannot remove another's listener.
    // Deliveries already queued for the listener stay in the outbox.
    std::erase_if(found->second, [&](const Listener& listener) {
        return listener.id == id && listener.home.webview_label == home.webview_label &&
               listener.home.document == home.document;
    });
    if (found->second.empty())
        m_listeners.erase(found);
}

std::size_t EventHub::queued_events(std::string_view webview_label) const {
    auto found = m_outboxes.find(webview_label);
    // Counts waiting events, not those in flight.
    return found == m_outboxes.end() ? 0 : found->second.queue.size();
}

std::size_t EventHub::listener_count() const {
    std::size_t count = 0;
    for (const auto& [name, listeners] : m_listeners)
        count += listeners.size();
    return count;
}

void EventHub::enqueue(const Listener& listener, const std::shared_ptr<const std::string>& payload) {
    auto [entry, made] = m_outboxes.try_emplace(listener.home.webview_label);
    Outbox& outbox = entry->second;
    if (made)
        outbox.generation = m_next_generation++;
    outbox.queue.push_back(
        {listener.home.document, {listener.home.handler, listener.id, listener.event, payload}});
    // Listeners share one payload, but it counts once per delivery: 1 MiB heard by three listeners
    // of a web view adds 3 MiB here.
    outbox.queued_bytes += payload->size();
    // The newest event is already in the queue, so trimming takes older ones first. A lone event
    // stays whatever its size: a 70 MiB payload pushes out everything waiting before it and is
    // still delivered.
    while (outbox.queue.size() > max_queued_events ||
           (outbox.queued_bytes > max_queued_event_bytes && outbox.queue.size() > 1)) {
        outbox.queued_bytes -= outbox.queue.front().event.payload->size();
        outbox.queue.pop_front();
        // One warning for each run of drops: a stuck page would otherwise fill the log as well.
        if (outbox.dropped++ == 0)
            log::warn("zs::event", "the page of web view '" + listener.home.webview_label +
                                       "' takes no events: the oldest waiting are dropped");
    }
}

void EventHub::pump(const std::string& label) {
    auto found = m_outboxes.find(label);
    if (found == m_outboxes.end())
        return;
    Outbox& outbox = found->second;
    while (outbox.in_flight < max_events_in_flight && !outbox.queue.empty()) {
        Delivery delivery = std::move(outbox.queue.front());
        outbox.queue.pop_front();
        outbox.queued_bytes -= delivery.event.payload->size();
        // Counted before the hand-over, so the matching decrement in delivered always has
        // something to take from.
        ++outbox.in_flight;
        // Copied out first because the callback below takes the delivery by move, and the order in
        // which arguments are evaluated is not fixed.
        const CallerDocument document = delivery.document;
        PageEvent event = delivery.event;
        m_web_views->deliver_event(label, document, std::move(event),
                                   [weak = weak_from_this(), label, generation = outbox.generation,
                                    delivery = std::move(delivery)](EventDelivery outcome) {
                                       if (auto self = weak.lock())
                                           self->delivered(label, generation, delivery, outcome);
                                   });
    }
    // The backlog has all been handed over, so the run of drops ends: its total is logged, and
    // resetting the count lets the next drop warn again.
    if (outbox.queue.empty() && outbox.dropped > 0) {
        log::warn("zs::event",
                  fmt::format("{} events for the page of web view '{}' were dropped", outbox.dropped, label));
        outbox.dropped = 0;
    }
}

void EventHub::delivered(const std::string& label, std::uint64_t generation, const Delivery& delivery,
                         EventDelivery outcome) {
    auto found = m_outboxes.find(label);
    if (found == m_outboxes.end() || found->second.generation != generation)
        return; // its web view's documents went since
    // Reached only for the outbox that sent the event. Without the generation test, a late answer
    // could lower the count of a newer outbox under the same label, even below zero.
    --found->second.in_flight;
    // A gone document loses its listeners and waiting events; a gone callback costs just the one
    // listener.
    if (outcome == EventDelivery::DocumentGone)
        drop_document(label, delivery.document);
    else if (outcome == EventDelivery::CallbackGone)
        erase_listeners_if([&](const Listener& listener) { return listener.id == delivery.event.listener; });
    // Refills the freed slot: with 32 in flight and more waiting, one answer lets one more event
    // go.
    pump(label);
}

// Leaves in_flight alone, because events already sent for this document are still to be answered
// and each answer lowers it.
void EventHub::drop_document(std::string_view label, const CallerDocument& document) {
    erase_listeners_if([&](const Listener& listener) {
        return listener.home.webview_label == label && listener.home.document == document;
    });
    auto found = m_outboxes.find(label);
    if (found == m_outboxes.end())
        return;
    Outbox& outbox = found->second;
    std::erase_if(outbox.queue, [&](const Delivery& waiting) {
        if (waiting.document != document)
            return false;
        // The byte total has to follow each removal, or the outbox would seem fuller than it is
        // and drop events too early.
        outbox.queued_bytes -= waiting.event.payload->size();
        return true;
    });
}

// Called when a web view's documents go. Removing the whole outbox also discards its in-flight and
// dropped counts; the next event for this label starts a new one with a new generation.
void EventHub::drop_documents(std::string_view label) {
    erase_listeners_if([&](const Listener& listener) { return listener.home.webview_label == label; });
    // Answers still to come for it find no outbox of their generation.
    if (auto found = m_outboxes.find(label); found != m_outboxes.end())
        m_outboxes.erase(found);
}

} // namespace zs
