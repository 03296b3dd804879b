// The dialog plugin's commands on real GTK dialogs: a page calls through the bridge, the test answers the
// dialog the program shows as a user would (pressing its buttons), and the page gets the answer. The file
// chooser is GTK's own here (no portal on the test's bus), shown in this process.

#include "app/lib/dispatch_command.hpp"
#include "bridge_app.hpp"
#include "loopback_server.hpp"
#include "platform/services/window/window_label_gtk.hpp"
#include "plugins/dialog/dialog_plugin.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <string>
#include <webkit2/webkit2.h>

namespace {

using namespace std::chrono_literals;
using zs::gui::BridgeApp;
using zs::gui::settle_call;

// The first shown toplevel window that `matches`, or null.
GtkWidget* shown_toplevel(const std::function<bool(GtkWidget*)>& matches) {
    GList* toplevels = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* item = toplevels; item && !found; item = item->next) {
        auto* widget = GTK_WIDGET(item->data);
        if (gtk_widget_get_visible(widget) && matches(widget))
            found = widget;
    }
    g_list_free(toplevels);
    return found;
}

GtkWidget* shown_message_dialog() {
    return shown_toplevel([](GtkWidget* widget) { return GTK_IS_MESSAGE_DIALOG(widget); });
}

GtkWidget* shown_file_chooser() {
    return shown_toplevel([](GtkWidget* widget) { return GTK_IS_FILE_CHOOSER_DIALOG(widget); });
}

// The button whose label reads `text` as shown (mnemonic marks taken out), searched below `widget`.
GtkWidget* button_reading(GtkWidget* widget, const std::string& text) {
    if (GTK_IS_BUTTON(widget)) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
        if (child && GTK_IS_LABEL(child) && text == gtk_label_get_text(GTK_LABEL(child)))
            return widget;
    }
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    for (GList* item = children; item && !found; item = item->next)
        found = button_reading(GTK_WIDGET(item->data), text);
    g_list_free(children);
    return found;
}

std::string message_text(GtkWidget* dialog) {
    gchar* text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    std::string copy = text ? text : "";
    g_free(text);
    return copy;
}

class DialogGui : public ::testing::Test {
protected:
    DialogGui()
        : server([](const zs::gui::HttpRequest&) {
              zs::gui::HttpResponse page;
              page.body = "<!doctype html><title>page</title><p>page</p>";
              return page;
          }) {
        destroy_windows(); // left by the tests before, in this process
        std::vector<std::unique_ptr<zs::Plugin>> plugins;
        plugins.push_back(zs::plugins::dialog_plugin());
        app = std::make_unique<BridgeApp>(app::lib::dispatch_command, std::move(plugins));
    }
    // The application's windows outlive a test's bridge, and parents are found by label.
    ~DialogGui() override { destroy_windows(); }
    static void destroy_windows() {
        for (const char* label : {"main", "other"})
            while (GtkWindow* window = zs::gtk::find_window_by_label(label))
                gtk_widget_destroy(GTK_WIDGET(window));
    }

    // Starts the call in the page without waiting for its answer; `answer` waits for it.
    void start(WebKitWebView* view, const std::string& command, const std::string& args) {
        ASSERT_EQ(app->run(view, "window.pending = (async () => { " + settle_call(command, args) +
                                     " })(); return 'started';"),
                  "started");
    }
    std::string answer(WebKitWebView* view) { return app->run(view, "return await window.pending;"); }

    GtkWidget* wait_for(const std::function<GtkWidget*()>& find) {
        GtkWidget* found = nullptr;
        app->run_until([&] { return (found = find()) != nullptr; });
        return found;
    }

    zs::gui::LoopbackServer server;
    std::unique_ptr<BridgeApp> app;
};

TEST_F(DialogGui, MessageIsModalToTheCallerAndAnswersTheButtonPressed) {
    WebKitWebView* view = app->open("main", server.localhost_url("/"));
    ASSERT_NE(view, nullptr);
    start(
        view, "plugin:dialog|message",
        R"({"title": "Export", "message": "Keep <b>both</b>?", "kind": "warning", "buttons": ["Save_as", "Cancel"]})");
    GtkWidget* dialog = wait_for(shown_message_dialog);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(std::string(gtk_window_get_title(GTK_WINDOW(dialog))), "Export");
    EXPECT_EQ(message_text(dialog), "Keep <b>both</b>?");
    GtkMessageType type = GTK_MESSAGE_OTHER;
    g_object_get(dialog, "message-type", &type, nullptr);
    EXPECT_EQ(type, GTK_MESSAGE_WARNING);
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
    EXPECT_EQ(GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(dialog))),
              gtk_widget_get_toplevel(GTK_WIDGET(view)));

    GtkWidget* save_as = button_reading(dialog, "Save_as");
    ASSERT_NE(save_as, nullptr) << "no button reads 'Save_as'";
    gtk_button_clicked(GTK_BUTTON(save_as));
    EXPECT_EQ(answer(view), R"(ok "Save_as")");
    EXPECT_EQ(shown_message_dialog(), nullptr);
}

TEST_F(DialogGui, ASecondCallWhileADialogIsOpenIsRejectedAndTheFirstStillAnswers) {
    WebKitWebView* view = app->open("main", server.localhost_url("/"));
    ASSERT_NE(view, nullptr);
    start(view, "plugin:dialog|ask", R"({"message": "Leave?", "yes_label": "Leave"})");
    GtkWidget* dialog = wait_for(shown_message_dialog);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(
        app->run(view, settle_call("plugin:dialog|confirm", R"({"message": "And this?"})")),
        R"(error "Command plugin:dialog|confirm: window 'main' has a dialog open already; it takes one at a time")");
    EXPECT_EQ(shown_message_dialog(), dialog);

    GtkWidget* leave = button_reading(dialog, "Leave");
    ASSERT_NE(leave, nullptr);
    gtk_button_clicked(GTK_BUTTON(leave));
    EXPECT_EQ(answer(view), "ok true");

    // Free again: the next dialog shows, and Escape (a close without an answer) says no.
    start(view, "plugin:dialog|confirm", R"({"message": "Sure?"})");
    dialog = wait_for(shown_message_dialog);
    ASSERT_NE(dialog, nullptr);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
    EXPECT_EQ(answer(view), "ok false");
}

// Modal to its own window only: another window of the program can still be used and closed meanwhile.
TEST_F(DialogGui, ADialogHoldsOnlyItsOwnWindow) {
    WebKitWebView* view = app->open("main", server.localhost_url("/"));
    ASSERT_NE(view, nullptr);
    ASSERT_NE(app->open("other", server.localhost_url("/")), nullptr);
    start(view, "plugin:dialog|message", R"({"message": "m"})");
    GtkWidget* dialog = wait_for(shown_message_dialog);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(app->app().services().get<zs::WindowService>().window_op("other", zs::WindowOp::Close));
    EXPECT_TRUE(app->run_until([&] { return !app->window_visible("other"); }));
    EXPECT_EQ(shown_message_dialog(), dialog);
    gtk_button_clicked(GTK_BUTTON(button_reading(dialog, "OK")));
    EXPECT_EQ(answer(view), R"(ok "OK")");
}

// The dialog goes with its window, and its call is answered: a new window of the same label may open a
// dialog at once, which it could not while the first call held the label.
TEST_F(DialogGui, AWindowClosedWithItsDialogOpenAnswersAndGivesItsPlaceBack) {
    WebKitWebView* view = app->open("main", server.localhost_url("/"));
    ASSERT_NE(view, nullptr);
    start(view, "plugin:dialog|ask", R"({"message": "Leave?"})");
    ASSERT_NE(wait_for(shown_message_dialog), nullptr);
    // A modal dialog keeps its window's close requests from it, so the window is destroyed outright, as
    // the program's end does.
    gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    EXPECT_TRUE(app->run_until([&] { return !app->window_visible("main") && !shown_message_dialog(); }));

    view = app->open("main", server.localhost_url("/"));
    ASSERT_NE(view, nullptr);
    start(view, "plugin:dialog|message", R"({"message": "Again", "buttons": ["Fine"]})");
    GtkWidget* dialog = wait_for(shown_message_dialog);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(message_text(dialog), "Again");
    gtk_button_clicked(GTK_BUTTON(button_reading(dialog, "Fine")));
    EXPECT_EQ(answer(view), R"(ok "Fine")");
}

TEST_F(DialogGui, FileChooserCancelledAnswersNullAndAcceptedAnswersThePathChosen) {
    const std::filesystem::path home = app->home();
    std::filesystem::create_directories(home / "Documents");
    std::ofstream(home / "Documents/report.txt") << "r";
    WebKitWebView* view = app->open("main", server.localhost_url("/"));
    ASSERT_NE(view, nullptr);

    start(view, "plugin:dialog|open",
          R"({"title": "Pick", "filters": [{"name": "Text", "extensions": ["txt"]}]})");
    GtkWidget* chooser = wait_for(shown_file_chooser);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(std::string(gtk_window_get_title(GTK_WINDOW(chooser))), "Pick");
    EXPECT_EQ(GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(chooser))),
              gtk_widget_get_toplevel(GTK_WIDGET(view)));
    EXPECT_EQ(gtk_window_get_group(GTK_WINDOW(chooser)),
              gtk_window_get_group(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)))));
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    EXPECT_EQ(answer(view), "ok null");

    start(view, "plugin:dialog|save", R"({"default_path": "Documents/new.txt"})");
    chooser = wait_for(shown_file_chooser);
    ASSERT_NE(chooser, nullptr);
    gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
    EXPECT_EQ(std::string(folder ? folder : ""), (home / "Documents").string());
    g_free(folder);
    gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
    EXPECT_EQ(std::string(name ? name : ""), "new.txt");
    g_free(name);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    EXPECT_EQ(answer(view), "ok " + nlohmann::json((home / "Documents/new.txt").string()).dump());
}

} // namespace
