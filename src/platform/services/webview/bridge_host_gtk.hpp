#pragma once
// The command bridge in WebKit, on the program's side. Calls come from the web-process extension
// (web_extension/) as one user message per call on the web view whose page made it, carrying the origin
// of the calling document as the engine knows it; each is judged and answered by the bridge the application
// owns, with exactly one reply. The host also serves our content scheme ("zs"). It holds the bridge weakly:
// once the application has gone, calls are refused and content is not found. Main thread only.

#include "platform/ipc/page_calls.hpp"
#include "platform/services/webview/web_view_service.hpp"

#include <memory>
#include <string>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitUserMessage WebKitUserMessage;

namespace zs::gtk {

class BridgeHost {
public:
    // Registers the content scheme on `context`, which must outlive this host (a scheme stays registered
    // for the context's life), and gives the web processes the extension's settings. Call it before any
    // web view loads a page.
    BridgeHost(WebKitWebContext* context, std::weak_ptr<PageCalls> bridge);
    BridgeHost(const BridgeHost&) = delete;
    BridgeHost& operator=(const BridgeHost&) = delete;

    // Takes the calls of the pages of `view`, the web view of window `label`.
    void attach(WebKitWebView* view, const std::string& label);

    // Sends `event` to a document of the page of `view`; `done` runs once, on the main thread, when the
    // page answers or cannot.
    static void deliver_event(WebKitWebView* view, const CallerDocument& document, const PageEvent& event,
                              std::function<void(EventDelivery)> done);

    // The label `attach` gave a web view; empty for one it never saw.
    static std::string label_of(WebKitWebView* view);

private:
    // Both get the bridge as their own weak pointer, freed with the connection or the scheme, so that
    // neither depends on this host's life.
    static void on_content_request(WebKitURISchemeRequest* request, void* bridge);
    static int on_message(WebKitWebView* view, WebKitUserMessage* message, std::weak_ptr<PageCalls>* bridge);

    std::weak_ptr<PageCalls> m_bridge;
};

} // namespace zs::gtk
