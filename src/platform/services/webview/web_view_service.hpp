#pragma once
// The web views the windows hold, by their window's label, and the command bridge every page reaches.
// Safe from any thread, except where a method says otherwise.

#include "platform/core/error.hpp"
#include "platform/core/geometry.hpp"
#include "platform/ipc/invoke.hpp"
#include "platform/ipc/page_calls.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zs {

// Where a web view sits in its window, in physical pixels.
struct WebViewGeometry {
    PhysicalPosition position; // from the top left of the window's client area (menu bar included)
    PhysicalSize size;
};

// One event on its way to a page's callback, which gets {event: name, id: listener, payload}.
struct PageEvent {
    std::uint64_t handler = 0;  // the callback's id in the document
    std::uint64_t listener = 0; // the listener's id, as listen answered it
    std::string name;
    std::shared_ptr<const std::string> payload; // JSON text
};

// What became of an event sent to a document.
enum class EventDelivery { Delivered, DocumentGone, CallbackGone };

class WebViewService {
public:
    static constexpr std::string_view service_name = "web view";

    virtual ~WebViewService() = default;

    // Posts a request to remove every kind of website data of the window's web view; returns once posted.
    virtual Result<void> clear_all_browsing_data(std::string_view label) = 0;
    // Main thread: the labels of the web views that exist, in label order.
    virtual std::vector<std::string> web_view_labels() const = 0;
    // Main thread: none when there is no such web view.
    virtual std::optional<WebViewGeometry> web_view_geometry(std::string_view label) const = 0;
    // Opens the web view's inspector, or closes it when open, where developer tools are on; the platform's
    // default for them is kept, so with them off nothing changes.
    virtual Result<void> toggle_devtools(std::string_view label) = 0;
    // What judges and routes the pages' command calls, held weakly: the application owns it. Installed once,
    // on the main thread, when the application is built and before any window exists.
    virtual void set_command_bridge(std::weak_ptr<PageCalls> bridge) = 0;

    // Main thread. Sends `event` to the document `document` of web view `label`; `done` runs once, later, on
    // the main thread, with what became of it (DocumentGone when the document, the page or the web view is
    // no longer there).
    virtual void deliver_event(std::string_view label, const CallerDocument& document, PageEvent event,
                               std::function<void(EventDelivery)> done) = 0;
    // Main thread. `observer` runs with a web view's label whenever every document it showed has gone: its
    // main frame took a new document, its web process ended, or it was destroyed.
    virtual void observe_documents_gone(std::function<void(std::string_view label)> observer) = 0;
};

} // namespace zs
