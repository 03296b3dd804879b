#pragma once
// The command bridge in WebKit: our two schemes on the web context ("zs-ipc" for calls, registered secure
// and CORS-enabled; "zs" for local content), and, in each web view, the page scripts and the fallback
// message handler in an isolated world. Calls by the scheme are judged by the request's Origin header,
// which page script cannot forge; calls by the fallback, which cannot tell frames apart and is reachable
// from the top frame's bridge script only, by the web view's current address. Main thread only.

#include "platform/ipc/bridge.hpp"

#include <memory>
#include <string>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace zs::gtk {

// The request header of a scheme call that carries its arguments, percent-encoded.
inline constexpr const char* bridge_arguments_header = "Zs-Arguments";

class BridgeHost {
public:
    // Registers both schemes on `context`, which must outlive this host (a scheme stays registered for
    // the context's life). Call it before any web view loads a page.
    BridgeHost(WebKitWebContext* context, std::shared_ptr<CommandBridge> bridge);
    BridgeHost(const BridgeHost&) = delete;
    BridgeHost& operator=(const BridgeHost&) = delete;

    // Gives `view`, the web view of window `label`, the page scripts and the fallback handler. The view
    // must have a user content manager of its own: the handler knows its view only by its manager.
    void attach(WebKitWebView* view, const std::string& label);

    CommandBridge& bridge() const { return *m_bridge; }

    // The label `attach` gave a web view; empty for one it never saw.
    static std::string label_of(WebKitWebView* view);

private:
    static void on_bridge_request(WebKitURISchemeRequest* request, void* self);
    static void on_content_request(WebKitURISchemeRequest* request, void* self);
    // The fallback handler of one view's user content manager (bridge_script_message.cpp).
    void attach_relay(WebKitWebView* view);

    std::shared_ptr<CommandBridge> m_bridge;
};

} // namespace zs::gtk
