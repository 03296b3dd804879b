/*
 * Turns a permission request, from WebKit or from native code, into a native dialog, and carries
 * the answer to the requester and to the store of remembered answers. A request from WebKit is
 * checked against that store first, so a dialog asks only about what is still undecided. The state
 * of an open question is one heap object owned by its dialog: the response handler answers through
 * it, and the dialog's data destructor frees it, refusing first if nobody answered. An answer
 * preset on the web view goes through the same response signal as a click on a button.
 */
#include "platform/gtk/permission_prompt.hpp"

#include "platform/core/logger.hpp"
#include "platform/gtk/web_context.hpp"
#include "platform/gtk/webkit_handles.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zs::gtk {

namespace {

// Where a web view keeps the answer its prompts get at once, if any: one of the two answers below.
constexpr const char* kAnswerAtOnce = "zs-permission-answer";
// Web views hold pointers to these two constants, so they need static storage: a pointer to a
// local would dangle.
constexpr bool kAllow = true;
constexpr bool kDeny = false;

std::optional<bool> answer_at_once(WebKitWebView* web_view) {
    // The stored pointer gives three states: null when no answer is preset, otherwise the address
    // of a true or a false.
    const auto* answer = static_cast<const bool*>(g_object_get_data(G_OBJECT(web_view), kAnswerAtOnce));
    return answer ? std::optional<bool>(*answer) : std::nullopt;
}

// One request waiting for the user's answer: the engine's, or native code's on a page's behalf.
struct PendingPrompt {
    GObjectPtr<WebKitPermissionRequest> request; // null when native code asked
    // Borrowed: the context must outlive the dialog, since the answer is written through it.
    WebContext* context;
    std::string origin;
    // Holds just the permissions put to the user, so an answer does not overwrite one remembered
    // earlier.
    std::vector<SitePermission> asked;
    bool answered = false;
    std::function<void(bool)> done;

    // A local file is the program's own page (the setup page): it asks in the program's name.
    bool for_the_program() const { return origin.starts_with("file:"); }
    // Where the answer is remembered: the asking origin, and for the program's own page also the
    // program's sites, so the workspace does not ask again.
    std::vector<std::string> remembered_for() const {
        std::vector<std::string> origins{origin};
        if (for_the_program())
            origins.insert(origins.end(), context->program_origins().begin(),
                           context->program_origins().end());
        return origins;
    }
};

std::string origin_of(WebKitWebView* web_view) {
    const char* uri = webkit_web_view_get_uri(web_view);
    if (!uri)
        return {};
    auto origin = SecurityOriginPtr::adopt(webkit_security_origin_new_for_uri(uri));
    GCharPtr text(webkit_security_origin_to_string(origin.get()));
    return text ? std::string(text.get()) : std::string();
}

// Words the request to follow "wants to". A device asked for alone brings its own verb, "use your
// camera"; in a pair the verb is left out and added once, giving "use your microphone and your
// camera". The pair wording fits devices only, which holds because notifications are asked for
// alone.
std::string describe(const std::vector<SitePermission>& asked) {
    std::vector<std::string> names;
    for (SitePermission permission : asked)
        switch (permission) {
        case SitePermission::Notifications:
            names.emplace_back("show notifications");
            break;
        case SitePermission::Microphone:
            names.emplace_back(asked.size() > 1 ? "your microphone" : "use your microphone");
            break;
        case SitePermission::Camera:
            names.emplace_back(asked.size() > 1 ? "your camera" : "use your camera");
            break;
        }
    if (names.size() == 2)
        return "use " + names[0] + " and " + names[1];
    return names.empty() ? std::string() : names[0];
}

void answer(PendingPrompt& prompt, bool allowed) {
    // Set first, so that release_prompt does not refuse a request that has had its answer.
    prompt.answered = true;
    // A failure to store the answer is only logged: the requester still gets it, and the user may
    // be asked again.
    if (auto remembered =
            prompt.context->permissions().remember(prompt.remembered_for(), prompt.asked, allowed);
        !remembered)
        log::warn("zs::webview", "permission answer not remembered: " + remembered.error().message());
    if (prompt.request) {
        if (allowed)
            webkit_permission_request_allow(prompt.request.get());
        else
            webkit_permission_request_deny(prompt.request.get());
    }
    if (prompt.done)
        prompt.done(allowed);
}

void on_prompt_response(GtkDialog* dialog, int response, PendingPrompt* prompt) {
    // Anything but Allow counts as a refusal and is remembered as one, including closing the
    // dialog by Escape or its title bar, which GTK also reports as a response.
    answer(*prompt, response == GTK_RESPONSE_ACCEPT);
    // Destroying the dialog leads to release_prompt, which frees the prompt, so the answer has to
    // be given before this.
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// A prompt that goes away unanswered (its window was destroyed) refuses, and remembers nothing.
void release_prompt(void* data) {
    auto* prompt = static_cast<PendingPrompt*>(data);
    if (!prompt->answered) {
        if (prompt->request)
            webkit_permission_request_deny(prompt->request.get());
        if (prompt->done)
            prompt->done(false);
    }
    delete prompt;
}

std::string asker(const PendingPrompt& prompt) {
    if (prompt.origin.empty())
        return "This page";
    if (prompt.for_the_program())
        return prompt.context->product_name();
    return prompt.origin;
}

std::string where_remembered(const PendingPrompt& prompt) {
    const std::vector<std::string>& sites = prompt.context->program_origins();
    if (!prompt.for_the_program() || sites.empty())
        return "Your answer is remembered for this site.";
    std::string list;
    // The first site gets no separator, the last " and ", those between ", ": with three sites, i
    // = 1 gives ", " as 2 is not 3, and i = 2 gives " and ", so the list reads "a, b and c".
    // Testing i == 0 first keeps a single site bare.
    for (std::size_t i = 0; i < sites.size(); ++i)
        list += (i == 0 ? "" : i + 1 == sites.size() ? " and " : ", ") + sites[i];
    return "Your answer is remembered for " + prompt.context->product_name() + " (" + list + ").";
}

void show_prompt(WebKitWebView* web_view, std::unique_ptr<PendingPrompt> prompt) {
    const std::string question = asker(*prompt) + " wants to " + describe(prompt->asked) + ".";
    GtkWidget* toplevel = web_view ? gtk_widget_get_toplevel(GTK_WIDGET(web_view)) : nullptr;
    // A view that is in no window is its own toplevel, hence the window check. The question goes
    // in through "%s" because an origin may hold percent signs, which a format string would
    // interpret.
    GtkWidget* dialog = gtk_message_dialog_new(GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
                                               GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "%s", question.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), prompt->context->product_name().c_str());
    const std::string remembered = where_remembered(*prompt);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", remembered.c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Deny", GTK_RESPONSE_REJECT, "_Allow", GTK_RESPONSE_ACCEPT,
                           nullptr);
    // Pressing Enter without choosing refuses.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
    // From here the dialog owns the prompt. The response handler borrows the same pointer, which
    // stays valid because the data is released only with the dialog.
    PendingPrompt* pending = prompt.release();
    g_object_set_data_full(G_OBJECT(dialog), "zs-pending-prompt", pending, release_prompt);
    g_signal_connect(dialog, "response", G_CALLBACK(on_prompt_response), pending);
    gtk_widget_show(dialog);
    if (auto answer = web_view ? answer_at_once(web_view) : std::nullopt) {
        log::info("zs::webview", "permission prompt: " + question + " " + remembered);
        // The signal runs on_prompt_response before this returns, and that destroys the dialog, so
        // neither it nor the prompt may be used afterwards.
        gtk_dialog_response(GTK_DIALOG(dialog), *answer ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_REJECT);
    }
}

gboolean on_permission_request(WebKitWebView* web_view, WebKitPermissionRequest* request,
                               WebContext* context) {
    std::vector<SitePermission> wanted;
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
        wanted.push_back(SitePermission::Notifications);
    } else if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        // Screen capture adds nothing to the list, so it falls into the denial below.
        if (!webkit_user_media_permission_is_for_display_device(media)) {
            if (webkit_user_media_permission_is_for_audio_device(media))
                wanted.push_back(SitePermission::Microphone);
            if (webkit_user_media_permission_is_for_video_device(media))
                wanted.push_back(SitePermission::Camera);
        }
    }
    if (wanted.empty()) {
        webkit_permission_request_deny(request);
        // TRUE tells WebKit that the request is taken care of, which also covers one that a dialog
        // will answer later.
        return TRUE;
    }

    // The request is retained because the dialog outlasts this handler. Where no dialog is needed,
    // the unique_ptr frees the prompt without release_prompt, so the request is not answered
    // twice.
    auto prompt = std::make_unique<PendingPrompt>(PendingPrompt{
        GObjectPtr<WebKitPermissionRequest>::retain(request), context, origin_of(web_view), {}, false, {}});
    // With the microphone already allowed and the camera undecided, this stays true and only the
    // camera is asked about; Allow then grants the whole request.
    bool all_allowed = true;
    for (SitePermission permission : wanted) {
        auto remembered = context->permissions().decision(prompt->origin, permission);
        if (!remembered)
            prompt->asked.push_back(permission);
        else
            all_allowed = all_allowed && *remembered;
    }
    // A remembered refusal of any part refuses the whole request; the rest is asked once.
    if (!all_allowed) {
        webkit_permission_request_deny(request);
    } else if (prompt->asked.empty()) {
        webkit_permission_request_allow(request);
    } else {
        show_prompt(web_view, std::move(prompt));
    }
    return TRUE;
}

} // namespace

// The context is passed as a bare pointer, so it must outlive the view's use of this handler.
void attach_permission_prompts(WebKitWebView* web_view, WebContext& context) {
    g_signal_connect(web_view, "permission-request", G_CALLBACK(on_permission_request), &context);
}

// Remembered answers are not consulted here: each call shows a prompt, even for a permission
// already decided.
void ask_permission(WebKitWebView* web_view, WebContext& context, std::string origin,
                    SitePermission permission, std::function<void(bool)> done) {
    auto prompt = std::make_unique<PendingPrompt>(
        PendingPrompt{{}, &context, std::move(origin), {permission}, false, std::move(done)});
    show_prompt(web_view, std::move(prompt));
}

void answer_permission_prompts_at_once(WebKitWebView* web_view, bool allow) {
    // Needs no destroy function, since the value is a constant. It is read when a prompt is shown,
    // so dialogs already open are unaffected.
    g_object_set_data(G_OBJECT(web_view), kAnswerAtOnce, const_cast<bool*>(allow ? &kAllow : &kDeny));
}

} // namespace zs::gtk
