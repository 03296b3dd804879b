#pragma once
// The web views' permission requests: notifications, the microphone and the camera get a native prompt
// that names the requesting origin, and the answer is remembered per origin; every other kind is denied.
// One prompt at a time, modal to its window: the engine's requests and native code's share the queue.

#include "platform/services/webview/site_permission_prompts.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

typedef int gboolean;
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitPermissionRequest WebKitPermissionRequest;
typedef struct _WebKitWebView WebKitWebView;

namespace zs::gtk {

class WebContext;

class PermissionPrompts {
public:
    // `find_view` gives the web view of a label, or null.
    PermissionPrompts(WebContext& context, std::function<WebKitWebView*(std::string_view label)> find_view);
    ~PermissionPrompts();
    PermissionPrompts(const PermissionPrompts&) = delete;
    PermissionPrompts& operator=(const PermissionPrompts&) = delete;

    // The engine's requests of `view`, the web view of `label`, go to the prompt; detach before `this` goes.
    void attach(WebKitWebView* view, const std::string& label);
    void detach(WebKitWebView* view);

    // Native code asking on behalf of `origin` (whose page is in the web view of `label`, if any).
    Result<void> ask(std::string_view label, std::string_view origin, SitePermission permission,
                     SitePermissionPrompts::Done done);

private:
    struct Attachment;
    static gboolean on_permission_request(WebKitWebView* web_view, WebKitPermissionRequest* request,
                                          Attachment* attachment);
    static void on_response(GtkWidget* dialog, int response, PermissionPrompts* self);
    static void on_destroyed(GtkWidget* dialog, PermissionPrompts* self);
    void show(const SitePermissionPrompts::Prompt& prompt);

    WebContext& m_context;
    std::function<WebKitWebView*(std::string_view)> m_find_view;
    SitePermissionPrompts m_queue;
    GtkWidget* m_dialog = nullptr; // the prompt shown, and its id in the queue
    std::uint64_t m_dialog_id = 0;
};

// The gui tests' hook: the view's prompts are still shown, and answered at once with `allow`.
void answer_permission_prompts_at_once(WebKitWebView* web_view, bool allow);

} // namespace zs::gtk
