#pragma once
// The per-origin answers of the web views' permission prompt, for native code that asks on a page's behalf
// (the notification plugin): the same remembered answers and the same prompt, so an origin is asked once
// whichever way it asked.

#include "platform/services/webview/site_permission_prompts.hpp"
#include "platform/services/webview/site_permissions.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zs {

class SitePermissionService {
public:
    static constexpr std::string_view service_name = "site permissions";

    virtual ~SitePermissionService() = default;

    // The remembered answer for `origin` (as the engine serialises it, "https://host[:port]"), if any. Safe
    // from any thread.
    virtual std::optional<bool> decision(std::string_view origin, SitePermission permission) const = 0;
    // Main thread: asks with the prompt over the window of web view `webview_label` (or over no window when
    // there is none), joining a prompt already open or waiting for the same origin and kind, and remembers
    // the answer; `done` gets it on the main thread, Dismissed for a prompt closed unanswered (nothing is
    // remembered then). Fails without calling `done` when that prompt has as many requests waiting as
    // it takes (max_requests_per_prompt).
    virtual Result<void> ask(std::string_view webview_label, const std::string& origin,
                             SitePermission permission, std::function<void(PromptAnswer answer)> done) = 0;
};

} // namespace zs
