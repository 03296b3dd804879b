// The permission prompt as a person meets it, on the real GTK backend: modal to the window whose page asked
// and no wider than it, Deny the default, closed unanswered without leaving an answer behind, and one
// prompt for every request a page makes while it is open. A screenshot of it is saved under the build tree.

#include "app/lib/dispatch_command.hpp"
#include "app/setup/setup.hpp"
#include "bridge_app.hpp"
#include "loopback_server.hpp"
#include "platform/services/webview/site_permissions.hpp"
#include "plugins/notification/notification_plugin.hpp"
#include "screenshot.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

// Last: X's headers define names the others use.
#include <gdk/gdkx.h>

namespace {

namespace fs = std::filesystem;

// The prompt shown, if any.
GtkWindow* shown_prompt() {
    GtkWindow* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next)
        if (GTK_IS_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data)))
            found = GTK_WINDOW(item->data);
    g_list_free(windows);
    return found;
}

// Counts the dialogs that appear while it lives.
class PromptCounter {
public:
    PromptCounter() : m_signal(g_signal_lookup("map", GTK_TYPE_WIDGET)) {
        m_hook = g_signal_add_emission_hook(m_signal, 0, &PromptCounter::mapped, &m_count, nullptr);
    }
    ~PromptCounter() { g_signal_remove_emission_hook(m_signal, m_hook); }
    int count() const { return m_count; }

private:
    static gboolean mapped(GSignalInvocationHint*, guint, const GValue* values, void* data) {
        if (GTK_IS_DIALOG(g_value_get_object(&values[0])))
            ++*static_cast<int*>(data);
        return TRUE;
    }
    guint m_signal;
    gulong m_hook = 0;
    int m_count = 0;
};

// The prompt's lines of text, not its buttons'.
void collect_labels(GtkWidget* widget, void* labels) {
    if (GTK_IS_LABEL(widget))
        static_cast<std::vector<GtkLabel*>*>(labels)->push_back(GTK_LABEL(widget));
    else if (GTK_IS_CONTAINER(widget) && !GTK_IS_BUTTON(widget))
        gtk_container_foreach(GTK_CONTAINER(widget), collect_labels, labels);
}

TEST(PermissionPrompt, IsModalToItsWindowFitsANarrowOneAndClosedUnansweredLeavesNoAnswer) {
    zs::gui::BridgeApp bridge_app{nullptr};
    // The setup window is the program's narrowest.
    ASSERT_TRUE(app::setup::show_setup_window(bridge_app.app()));
    WebKitWebView* view = bridge_app.view("setup");
    ASSERT_TRUE(view);
    ASSERT_TRUE(bridge_app.run_until([&] { return !webkit_web_view_is_loading(view); }));
    GtkWindow* setup = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));

    ASSERT_EQ(bridge_app.run(view, "window.asked = Notification.requestPermission(); return 'asking';"),
              "asking");
    ASSERT_TRUE(bridge_app.run_until([] { return shown_prompt() != nullptr; }));
    GtkWindow* prompt = shown_prompt();
    ASSERT_TRUE(bridge_app.run_until([&] {
        GtkAllocation allocation{};
        gtk_widget_get_allocation(GTK_WIDGET(prompt), &allocation);
        return allocation.width > 1;
    }));

    EXPECT_TRUE(gtk_window_get_modal(prompt));
    EXPECT_EQ(gtk_window_get_transient_for(prompt), setup);
    // Its grab holds in its window's group only: the program's other windows stay usable.
    EXPECT_EQ(gtk_window_get_group(prompt), gtk_window_get_group(setup));
    EXPECT_NE(gtk_window_get_group(prompt), gtk_window_get_group(nullptr));

    int setup_width = 0;
    int height = 0;
    gtk_window_get_size(setup, &setup_width, &height);
    GtkAllocation allocation{};
    gtk_widget_get_allocation(GTK_WIDGET(prompt), &allocation);
    EXPECT_LT(allocation.width, setup_width)
        << "a prompt " << allocation.width << " px wide over a window of " << setup_width << " px";

    std::vector<GtkLabel*> labels;
    collect_labels(gtk_dialog_get_content_area(GTK_DIALOG(prompt)), &labels);
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_STREQ(gtk_label_get_text(labels[0]), "Zelk Solen wants to show notifications.");
    for (GtkLabel* label : labels) {
        EXPECT_EQ(gtk_label_get_xalign(label), 0.0f) << gtk_label_get_text(label);
        EXPECT_EQ(gtk_label_get_justify(label), GTK_JUSTIFY_LEFT) << gtk_label_get_text(label);
    }
    GtkWidget* deny = gtk_dialog_get_widget_for_response(GTK_DIALOG(prompt), GTK_RESPONSE_REJECT);
    ASSERT_TRUE(deny);
    EXPECT_TRUE(gtk_widget_has_default(deny));
    // Drawn before it is taken.
    bool drawn = false;
    g_signal_connect_after(prompt, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, bool* flag) {
                               *flag = true;
                               return FALSE;
                           }),
                           &drawn);
    gtk_widget_queue_draw(GTK_WIDGET(prompt));
    ASSERT_TRUE(bridge_app.run_until([&] { return drawn; }));
    gdk_display_sync(gtk_widget_get_display(GTK_WIDGET(prompt)));
    zs::gui::screenshot(gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(prompt))),
                        "permission-prompt.png");

    // Closed as the close button closes it: no answer, so nothing is remembered.
    gtk_window_close(prompt);
    EXPECT_EQ(bridge_app.run(view, "return await window.asked;"), "denied")
        << "the engine has no reply for an unanswered request";
    EXPECT_FALSE(shown_prompt());
    const zs::SitePermissions remembered(bridge_app.home() /
                                         ".local/share/WebKit/com.zelksolen.desktop/site-permissions.json");
    EXPECT_EQ(remembered.decision("file://", zs::SitePermission::Notifications), std::nullopt);
    EXPECT_EQ(remembered.decision("https://app.zelksolen.com", zs::SitePermission::Notifications),
              std::nullopt);
}

TEST(PermissionPrompt, EveryRequestAPageMakesWhileItIsOpenSharesOnePromptAndItsAnswer) {
    std::vector<std::unique_ptr<zs::Plugin>> plugins;
    plugins.push_back(std::make_unique<zs::plugins::NotificationPlugin>(
        zs::plugins::NotificationPlugin::Options{.on_click = {}, .server = nullptr, .clock = {}}));
    zs::gui::BridgeApp bridge_app{app::lib::dispatch_command, std::move(plugins)};
    zs::gui::LoopbackServer page{[](const zs::gui::HttpRequest&) {
        zs::gui::HttpResponse response;
        response.body = "<!doctype html><p>workspace</p>";
        return response;
    }};
    WebKitWebView* view = bridge_app.open("main", page.localhost_url("/"));
    ASSERT_TRUE(view);

    PromptCounter prompts;
    // The page's own request joins the same prompt; the last call's answer comes after every earlier
    // call has been received.
    ASSERT_EQ(bridge_app.run(view,
                             "const invoke = window.__ZS_INTERNALS__.invoke;\n"
                             "window.asked = [];\n"
                             "for (let i = 0; i < 200; i++)\n"
                             "  window.asked.push(invoke('plugin:notification|request_permission', {}));\n"
                             "window.asked.push(Notification.requestPermission());\n"
                             "return await invoke('plugin:notification|permission_state', {});"),
              "prompt");
    ASSERT_TRUE(bridge_app.run_until([] { return shown_prompt() != nullptr; }));
    EXPECT_EQ(prompts.count(), 1);

    gtk_button_clicked(
        GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(shown_prompt()), GTK_RESPONSE_ACCEPT)));
    const std::string answers =
        bridge_app.run(view, "const all = await Promise.all(window.asked);\n"
                             "return new Set(all).size + ' ' + all.length + ' ' + all[0];");
    EXPECT_EQ(answers, "1 201 granted");
    EXPECT_EQ(prompts.count(), 1);
    EXPECT_FALSE(shown_prompt());
}

} // namespace
