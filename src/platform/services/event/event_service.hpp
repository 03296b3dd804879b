#pragma once
// Events for the hosted pages: a page listens by event name and target, and pages and native code emit.
// Native services (the updater's progress, notification actions, deep links, shortcuts, clicks on
// page-made menus and status items) talk back to the page through emit and emit_to. Safe from any thread:
// events are delivered on the main thread, in the order each thread emitted them.

#include "platform/core/error.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace zs {

// Whom an event is addressed to, and what a listener listens as. `Any` is everyone (emit); the others name
// a window or web view by label (emit_to).
struct EventTarget {
    enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
    Kind kind = Kind::Any;
    std::string label; // empty for Any and App

    static EventTarget any() { return {}; }
    static EventTarget labeled(std::string label) { return {Kind::AnyLabel, std::move(label)}; }
};

// The longest event name; names are made of ASCII letters, digits and "-", "/", ":", "_".
inline constexpr std::size_t max_event_name_bytes = 256;
// Names that start with this are emitted by the program alone: a page may listen to them, never emit them.
inline constexpr std::string_view native_event_prefix = "zs:";

// Why `name` is not an event name, or nothing when it is one.
Result<void> check_event_name(std::string_view name);

class EventService {
public:
    static constexpr std::string_view service_name = "events";

    virtual ~EventService() = default;

    // To every listener of `event`. Fails only for a name check_event_name refuses.
    virtual Result<void> emit(std::string_view event, const nlohmann::json& payload) = 0;
    // To the listeners that listen as `target`'s label.
    virtual Result<void> emit_to(const EventTarget& target, std::string_view event,
                                 const nlohmann::json& payload) = 0;
};

} // namespace zs
