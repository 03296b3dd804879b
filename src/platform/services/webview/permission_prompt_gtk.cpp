/*
 * Turns WebKit's permission requests and native asks into entries of one SitePermissionPrompts
 * queue, and draws the entry the queue puts forward as a GTK dialog. The queue calls show(), which
 * returns without waiting; the dialog's "response" or "destroy" signal later hands the answer to
 * the queue, and the queue runs the callback that replies to the engine. m_dialog and m_dialog_id
 * tie a signal to the prompt it belongs to. They are cleared before the queue gets the answer,
 * because answering can open the next prompt within the same call.
 */
#include "platform/services/webview/permission_prompt_gtk.hpp"

#include "platform/core/logger.hpp"
#include "platform/gtk/webkit_handles.hpp"
#include "platform/services/webview/web_context_gtk.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zs::gtk {

namespace {

// Where a web view keeps the answer its prompts get at once, if any: one of the two answers below.
constexpr const char* kAnswerAtOnce = "zs-permission-answer";
// The addresses of these two are what a web view stores, so they need static storage. A pointer
// keeps three states apart: allow, deny, and null for no preset answer.
constexpr bool kAllow = true;
constexpr bool kDeny = false;
// The prompt keeps this much of its window showing on either side.
constexpr int kParentMargin = 24;
// Lines wrap past this many characters, so a long origin does not widen the prompt.
constexpr int kLineChars = 48;

// Null data means the view has no preset answer, which must stay distinct from a stored false.
std::optional<bool> answer_at_once(WebKitWebView* web_view) {
    const auto* answer = static_cast<const bool*>(g_object_get_data(G_OBJECT(web_view), kAnswerAtOnce));
    return answer ? std::optional<bool>(*answer) : std::nullopt;
}

// The origin comes from the address of the page the view shows. A view without an address, or an
// origin without a text form, gives an empty string, which prompt_wording turns into "This page".
std::string origin_of(WebKitWebView* web_view) {
    const char* uri = webkit_web_view_get_uri(web_view);
    if (!uri)
        return {};
    auto origin = SecurityOriginPtr::adopt(webkit_security_origin_new_for_uri(uri));
    GCharPtr text(webkit_security_origin_to_string(origin.get()));
    return text ? std::string(text.get()) : std::string();
}

// The window a web view is in, unless it is going away.
GtkWindow* window_of(WebKitWebView* web_view) {
    if (!web_view)
        return nullptr;
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(web_view));
    // gtk_widget_get_toplevel returns the topmost ancestor even when that is no window, as for a
    // view not yet placed in one, so the result is checked before the cast.
    if (!GTK_IS_WINDOW(toplevel) || !gtk_widget_is_toplevel(toplevel) || gtk_widget_in_destruction(toplevel))
        return nullptr;
    return GTK_WINDOW(toplevel);
}

GtkWidget* prompt_line(const std::string& text, bool heading) {
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    // An origin has no spaces to break at, so wrapping must be able to split inside a word.
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(GTK_LABEL(label), kLineChars);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_LEFT);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    if (heading) {
        PangoAttrList* attributes = pango_attr_list_new();
        pango_attr_list_insert(attributes, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
        pango_attr_list_insert(attributes, pango_attr_scale_new(1.15));
        gtk_label_set_attributes(GTK_LABEL(label), attributes);
        // The label holds its own reference to the list, so ours is given up here; the two
        // attributes belong to the list since their insertion.
        pango_attr_list_unref(attributes);
    }
    return label;
}

// Modal to its own window only: a grab holds within a window group, so the program's other windows
// stay usable while one window's page waits for an answer.
void make_modal_to(GtkWindow* dialog, GtkWindow* parent) {
    if (parent) {
        // A window without a group shares GTK's default one. Adding the dialog there would let its
        // grab block the other ungrouped windows, so the parent gets a group of its own first. The
        // group lives on through its windows' references once `group` lets go.
        if (!gtk_window_has_group(parent)) {
            auto group = GObjectPtr<GtkWindowGroup>::adopt(gtk_window_group_new());
            gtk_window_group_add_window(group.get(), parent);
        }
        gtk_window_group_add_window(gtk_window_get_group(parent), dialog);
    }
    gtk_window_set_modal(dialog, TRUE);
}

// As wide as its lines want, but never wider than its window.
void fit_to(GtkWindow* dialog, GtkWindow* parent) {
    if (!parent)
        return;
    int minimum = 0;
    int natural = 0;
    gtk_widget_get_preferred_width(GTK_WIDGET(dialog), &minimum, &natural);
    int width = 0;
    int height = 0;
    gtk_window_get_size(parent, &width, &height);
    // With a window 400 wide, the limit is 400 - 48 = 352: a natural width of 500 becomes 352, one
    // of 300 stays 300. In a window 200 wide the limit is 152, but a minimum of 180 wins, since
    // the lines cannot be narrower. The -1 leaves the height unset.
    gtk_window_set_default_size(dialog, std::max(minimum, std::min(natural, width - 2 * kParentMargin)), -1);
}

// Denied and Dismissed both refuse the request at hand, but the queue stores a denial and forgets
// a dismissal, so an unknown response must not count as a denial.
PromptAnswer answer_of(int response) {
    switch (response) {
    case GTK_RESPONSE_ACCEPT:
        return PromptAnswer::Allowed;
    case GTK_RESPONSE_REJECT:
        return PromptAnswer::Denied;
    default: // Escape and the close button: no answer
        return PromptAnswer::Dismissed;
    }
}

} // namespace

// The user data of one view's signal connection. It points back to the prompts without owning
// them, which is why a view has to be detached before they go.
struct PermissionPrompts::Attachment {
    PermissionPrompts* prompts;
    std::string label;
};

// The queue's callback captures `this` while m_dialog is not yet initialised. That holds because
// the queue's constructor just stores the callback; show() first runs from a later request.
PermissionPrompts::PermissionPrompts(WebContext& context,
                                     std::function<WebKitWebView*(std::string_view label)> find_view)
    : m_context(context), m_find_view(std::move(find_view)),
      m_queue(context.permissions(), context.product_name(), context.program_origins(),
              [this](const SitePermissionPrompts::Prompt& prompt) { show(prompt); }) {}

PermissionPrompts::~PermissionPrompts() {
    // Disconnecting comes before destroying: otherwise the "destroy" signal would reach
    // on_destroyed, which would answer the queue and could open another prompt during destruction.
    // Callbacks still queued are dropped without being run.
    if (GtkWidget* dialog = std::exchange(m_dialog, nullptr)) {
        g_signal_handlers_disconnect_by_data(dialog, this);
        gtk_widget_destroy(dialog);
    }
}

void PermissionPrompts::attach(WebKitWebView* view, const std::string& label) {
    // GLib runs the deleter when the handler is disconnected or the view is finalised, so the
    // Attachment lives exactly as long as its connection.
    g_signal_connect_data(
        view, "permission-request", G_CALLBACK(on_permission_request), new Attachment{this, label},
        [](void* data, GClosure*) { delete static_cast<Attachment*>(data); }, GConnectFlags(0));
}

void PermissionPrompts::detach(WebKitWebView* view) {
    // The handler is found by its function, since the Attachment's address is not kept anywhere.
    // The disconnection also frees the Attachment.
    g_signal_handlers_disconnect_matched(view, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<void*>(on_permission_request), nullptr);
}

// `done` may run before this returns, when the store already holds the answer. On a failed result
// it has not run and will not.
Result<void> PermissionPrompts::ask(std::string_view label, std::string_view origin,
                                    SitePermission permission, SitePermissionPrompts::Done done) {
    return m_queue.request(label, origin, {permission}, std::move(done));
}

// Returns TRUE on each path: the request is taken, and its reply is given here or later from the
// queue's callback.
gboolean PermissionPrompts::on_permission_request(WebKitWebView* web_view, WebKitPermissionRequest* request,
                                                  Attachment* attachment) {
    std::vector<SitePermission> wanted;
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
        wanted.push_back(SitePermission::Notifications);
    } else if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        // Screen capture adds nothing to `wanted` and so falls to the denial below. A request for
        // both sound and picture adds two permissions, which share one prompt.
        if (!webkit_user_media_permission_is_for_display_device(media)) {
            if (webkit_user_media_permission_is_for_audio_device(media))
                wanted.push_back(SitePermission::Microphone);
            if (webkit_user_media_permission_is_for_video_device(media))
                wanted.push_back(SitePermission::Camera);
        }
    }
    if (wanted.empty()) {
        webkit_permission_request_deny(request);
        return TRUE;
    }
    // The engine has no reply for "not answered": a dismissed prompt refuses this request only, and so
    // does a prompt that takes no more requests.
    auto held = GObjectPtr<WebKitPermissionRequest>::retain(request);
    // The callback can run long after this handler has returned, so it keeps its own reference to
    // the request. A failed call never runs it, which leaves the denial below as the one reply.
    auto asked = attachment->prompts->m_queue.request(attachment->label, origin_of(web_view),
                                                      std::move(wanted), [held](PromptAnswer answer) {
                                                          if (answer == PromptAnswer::Allowed)
                                                              webkit_permission_request_allow(held.get());
                                                          else
                                                              webkit_permission_request_deny(held.get());
                                                      });
    if (!asked)
        webkit_permission_request_deny(request);
    return TRUE;
}

void PermissionPrompts::show(const SitePermissionPrompts::Prompt& prompt) {
    // The view may have closed while its request waited. The prompt then has no parent and is
    // centred on the screen.
    WebKitWebView* web_view = m_find_view(prompt.webview_label);
    GtkWindow* parent = window_of(web_view);
    GtkWidget* dialog =
        gtk_dialog_new_with_buttons(m_context.product_name().c_str(), parent, GTK_DIALOG_DESTROY_WITH_PARENT,
                                    "_Deny", GTK_RESPONSE_REJECT, "_Allow", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    gtk_window_set_position(GTK_WINDOW(dialog), parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    make_modal_to(GTK_WINDOW(dialog), parent);

    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    GtkWidget* lines = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_container_set_border_width(GTK_CONTAINER(lines), 18);
    gtk_box_pack_start(GTK_BOX(lines), prompt_line(prompt.wording.question, true), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(lines), prompt_line(prompt.wording.detail, false), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(content), lines, TRUE, TRUE, 0);
    gtk_widget_show_all(lines);

    // Deny stays the default: Enter refuses.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT));
    // Measured after the lines are shown, because hidden children do not count towards the
    // preferred width.
    fit_to(GTK_WINDOW(dialog), parent);

    // Both members are set before the signals are connected and the dialog appears, since
    // on_response and on_destroyed recognise the current prompt by them.
    m_dialog = dialog;
    m_dialog_id = prompt.id;
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), this);
    g_signal_connect(dialog, "destroy", G_CALLBACK(on_destroyed), this);
    gtk_widget_show(dialog);
    if (auto answer = web_view ? answer_at_once(web_view) : std::nullopt) {
        log::info("zs::webview",
                  "permission prompt: " + prompt.wording.question + " " + prompt.wording.detail);
        // This emits "response" at once: on return the dialog is destroyed and m_dialog may
        // already be the next prompt, so nothing after it may use either.
        gtk_dialog_response(GTK_DIALOG(dialog), *answer ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_REJECT);
    }
}

void PermissionPrompts::on_response(GtkWidget* dialog, int response, PermissionPrompts* self) {
    if (dialog == self->m_dialog) {
        // Cleared first, and the id taken out before answer() runs: show() may set both for the
        // next prompt inside that call, and clearing them afterwards would lose it.
        self->m_dialog = nullptr;
        // May show the next prompt before this one goes.
        self->m_queue.answer(std::exchange(self->m_dialog_id, 0), answer_of(response));
    }
    // The "destroy" signal this raises finds m_dialog null or already another dialog, so
    // on_destroyed does not answer a second time.
    gtk_widget_destroy(dialog);
}

// A prompt that goes with its window goes unanswered.
void PermissionPrompts::on_destroyed(GtkWidget* dialog, PermissionPrompts* self) {
    if (dialog != self->m_dialog)
        return;
    self->m_dialog = nullptr;
    self->m_queue.answer(std::exchange(self->m_dialog_id, 0), PromptAnswer::Dismissed);
}

void answer_permission_prompts_at_once(WebKitWebView* web_view, bool allow) {
    // The view stores the address of a constant, so there is nothing to free. A later call
    // replaces the answer. The cast is there for GLib's signature; answer_at_once just reads
    // through it.
    g_object_set_data(G_OBJECT(web_view), kAnswerAtOnce, const_cast<bool*>(allow ? &kAllow : &kDeny));
}

} // namespace zs::gtk
