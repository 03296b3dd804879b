#pragma once
// The web views' permission requests: notifications, the microphone and the camera get a native prompt
// that names the requesting origin, and the answer is remembered per origin; every other kind is denied.

#include "platform/services/webview/site_permissions.hpp"

#include <functional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace zs::gtk {

class WebContext;

void attach_permission_prompts(WebKitWebView* web_view, WebContext& context);

// Native code asking on behalf of `origin` (whose page is in `web_view`, or null): the same prompt, and the
// answer remembered in the same place; `done` gets it, or false when the prompt goes unanswered.
void ask_permission(WebKitWebView* web_view, WebContext& context, std::string origin,
                    SitePermission permission, std::function<void(bool)> done);

// The gui tests' hook: the view's prompts are still shown, and answered at once with `allow`.
void answer_permission_prompts_at_once(WebKitWebView* web_view, bool allow);

} // namespace zs::gtk
