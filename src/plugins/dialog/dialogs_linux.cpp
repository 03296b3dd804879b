#include "platform/glib/gobject_ptr.hpp"
#include "platform/services/window/window_label_gtk.hpp"
#include "plugins/dialog/dialogs.hpp"

#include <gtk/gtk.h>

namespace zs::plugins {

namespace {

// A label shown as written: GTK reads '_' in a button's label as the mark of its access key.
std::string literal_label(std::string_view label) {
    std::string escaped;
    for (char c : label) {
        if (c == '_')
            escaped += '_';
        escaped += c;
    }
    return escaped;
}

// A modal dialog holds the input of its window group: one group per parent keeps it to its own window.
GtkWindowGroup* own_group(GtkWindow* parent) {
    if (!gtk_window_has_group(parent)) {
        auto group = gtk::GObjectPtr<GtkWindowGroup>::adopt(gtk_window_group_new());
        gtk_window_group_add_window(group.get(), parent); // the window keeps the group
    }
    return gtk_window_get_group(parent);
}

GtkMessageType message_type(MessageKind kind) {
    switch (kind) {
    case MessageKind::Warning:
        return GTK_MESSAGE_WARNING;
    case MessageKind::Error:
        return GTK_MESSAGE_ERROR;
    case MessageKind::Info:
        break;
    }
    return GTK_MESSAGE_INFO;
}

// One message dialog waiting for its answer; it lives as long as the dialog's widget. The parent's
// "destroy" is watched to take the dialog along and answer for a window that goes while it is open.
struct PendingMessage {
    Dialogs::MessageDone done;
    GtkWidget* dialog = nullptr;
    GtkWidget* parent = nullptr;
    gulong parent_handler = 0;

    void finish(std::optional<std::size_t> pressed) {
        if (auto once = std::exchange(done, nullptr))
            once(pressed);
    }
    static void on_response(GtkDialog* dialog, int response, PendingMessage* self) {
        self->finish(response >= 0 ? std::optional<std::size_t>(static_cast<std::size_t>(response))
                                   : std::nullopt);
        gtk_widget_destroy(GTK_WIDGET(dialog));
    }
    static void on_destroy(GtkWidget*, PendingMessage* self) {
        if (std::exchange(self->parent_handler, 0) != 0)
            g_signal_handlers_disconnect_by_data(self->parent, self);
        self->finish(std::nullopt);
    }
    static void on_parent_destroy(GtkWidget*, PendingMessage* self) { gtk_widget_destroy(self->dialog); }
};

// Case-blind glob of an extension, "*.[pP][nN][gG]": the desktop's chooser matches patterns as written.
std::string extension_pattern(std::string_view extension) {
    if (extension == "*")
        return "*";
    std::string pattern = "*.";
    for (char c : extension) {
        const char lower = g_ascii_tolower(c);
        const char upper = g_ascii_toupper(c);
        if (lower == upper)
            pattern += c;
        else
            pattern += std::string{'[', lower, upper, ']'};
    }
    return pattern;
}

// One file chooser waiting for its answer. The chooser is no widget of ours (it may be the portal's), so
// the parent's "destroy" is watched to answer for a window that goes while it is open.
struct PendingFiles {
    gtk::GObjectPtr<GtkFileChooserNative> chooser;
    GtkWidget* parent = nullptr;
    gulong parent_handler = 0;
    gulong response_handler = 0;
    Dialogs::FilesDone done;

    // Ends this wait: the handlers go, the chooser is put away and the answer given.
    void finish(std::optional<std::vector<std::string>> paths) {
        std::unique_ptr<PendingFiles> self(this);
        if (parent_handler)
            g_signal_handler_disconnect(parent, parent_handler);
        g_signal_handler_disconnect(chooser.get(), response_handler);
        gtk_native_dialog_hide(GTK_NATIVE_DIALOG(chooser.get()));
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(chooser.get()));
        done(std::move(paths));
    }
    static void on_response(GtkNativeDialog* native, int response, PendingFiles* self) {
        if (response != GTK_RESPONSE_ACCEPT)
            return self->finish(std::nullopt);
        std::vector<std::string> paths;
        GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(native));
        for (GSList* file = files; file; file = file->next) {
            // A location with no local path (a remote one) is not something the page can use.
            gtk::GCharPtr path(g_file_get_path(G_FILE(file->data)));
            if (path)
                paths.emplace_back(path.get());
        }
        g_slist_free_full(files, g_object_unref);
        self->finish(std::move(paths));
    }
    static void on_parent_destroy(GtkWidget*, PendingFiles* self) { self->finish(std::nullopt); }
};

class GtkDialogs final : public Dialogs {
public:
    void show_message(std::string_view window_label, MessageDialog spec, MessageDone done) override {
        GtkWindow* parent = gtk::find_window_by_label(window_label);
        GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, message_type(spec.kind),
                                                   GTK_BUTTONS_NONE, "%s", spec.message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), spec.title.c_str());
        if (parent)
            gtk_window_group_add_window(own_group(parent), GTK_WINDOW(dialog));
        for (std::size_t i = 0; i < spec.buttons.size(); ++i)
            gtk_dialog_add_button(GTK_DIALOG(dialog), literal_label(spec.buttons[i]).c_str(),
                                  static_cast<int>(i));
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), static_cast<int>(spec.buttons.size()) - 1);
        auto* pending = new PendingMessage{
            .done = std::move(done), .dialog = dialog, .parent = GTK_WIDGET(parent), .parent_handler = 0};
        g_object_set_data_full(G_OBJECT(dialog), "zs-pending-message", pending,
                               [](void* data) { delete static_cast<PendingMessage*>(data); });
        g_signal_connect(dialog, "response", G_CALLBACK(PendingMessage::on_response), pending);
        g_signal_connect(dialog, "destroy", G_CALLBACK(PendingMessage::on_destroy), pending);
        if (parent)
            pending->parent_handler =
                g_signal_connect(parent, "destroy", G_CALLBACK(PendingMessage::on_parent_destroy), pending);
        gtk_widget_show(dialog);
    }

    void choose_files(std::string_view window_label, FileDialog spec, FilesDone done) override {
        GtkWindow* parent = gtk::find_window_by_label(window_label);
        if (parent)
            own_group(parent); // the chooser joins its parent's group
        const GtkFileChooserAction action = spec.mode == FileDialogMode::Save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                            : spec.mode == FileDialogMode::OpenFolders
                                                ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                : GTK_FILE_CHOOSER_ACTION_OPEN;
        auto chooser = gtk::GObjectPtr<GtkFileChooserNative>::adopt(
            gtk_file_chooser_native_new(spec.title.c_str(), parent, action, nullptr, nullptr));
        GtkFileChooser* files = GTK_FILE_CHOOSER(chooser.get());
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser.get()), TRUE);
        gtk_file_chooser_set_local_only(files, TRUE);
        if (spec.mode != FileDialogMode::Save)
            gtk_file_chooser_set_select_multiple(files, spec.multiple);
        else
            gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
        for (const FileFilter& filter : spec.filters) {
            GtkFileFilter* made = gtk_file_filter_new();
            gtk_file_filter_set_name(made, filter.name.c_str());
            for (const std::string& extension : filter.extensions)
                gtk_file_filter_add_pattern(made, extension_pattern(extension).c_str());
            gtk_file_chooser_add_filter(files, made); // takes the floating reference
        }
        if (spec.folder)
            gtk_file_chooser_set_current_folder(files, spec.folder->c_str());
        if (!spec.file_name.empty() && spec.folder) {
            if (spec.mode == FileDialogMode::Save)
                gtk_file_chooser_set_current_name(files, spec.file_name.c_str());
            else
                gtk_file_chooser_select_filename(files, (*spec.folder / spec.file_name).c_str());
        }

        auto* pending = new PendingFiles{.chooser = chooser,
                                         .parent = GTK_WIDGET(parent),
                                         .parent_handler = 0,
                                         .response_handler = 0,
                                         .done = std::move(done)};
        pending->response_handler =
            g_signal_connect(chooser.get(), "response", G_CALLBACK(PendingFiles::on_response), pending);
        if (parent)
            pending->parent_handler =
                g_signal_connect(parent, "destroy", G_CALLBACK(PendingFiles::on_parent_destroy), pending);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser.get()));
    }
};

} // namespace

std::shared_ptr<Dialogs> desktop_dialogs() {
    return std::make_shared<GtkDialogs>();
}

} // namespace zs::plugins
