#pragma once
// The web views' permission requests: notifications, the microphone and the camera get a native prompt
// that names the requesting origin, and the answer is remembered per origin; every other kind is denied.

typedef struct _WebKitWebView WebKitWebView;

namespace zs::gtk {

class WebContext;

void attach_permission_prompts(WebKitWebView* web_view, WebContext& context);

// The gui tests' hook: the view's prompts are still shown, and answered at once with `allow`.
void answer_permission_prompts_at_once(WebKitWebView* web_view, bool allow);

} // namespace zs::gtk
