/*
 * Reads and writes text on GTK's CLIPBOARD selection. Both directions look the clipboard up anew
 * on each call and turn a missing display into an error. A read may finish after its call has
 * returned, so its callback travels on the heap.
 */
#include "plugins/clipboard_manager/text_clipboard.hpp"

#include <gtk/gtk.h>

namespace zs::plugins {

namespace {

class GtkTextClipboard final : public TextClipboard {
public:
    void read_text(ReadDone done) override {
        GtkClipboard* clipboard = desktop();
        if (!clipboard) {
            done(fail(no_display()));
            return;
        }
        // GTK calls back exactly once, with null when nothing answers with text.
        gtk_clipboard_request_text(
            clipboard,
            [](GtkClipboard*, const gchar* text, gpointer data) {
                // Takes the callback back from the raw pointer, so it is freed on return, even if
                // it throws.
                std::unique_ptr<ReadDone> held(static_cast<ReadDone*>(data));
                (*held)(text ? std::optional<std::string>(text) : std::nullopt);
            },
            new ReadDone(std::move(done)));
    }

    Result<void> write_text(std::string_view text) override {
        GtkClipboard* clipboard = desktop();
        if (!clipboard)
            return fail(no_display());
        // The length is passed along because a string_view need not end in a NUL.
        gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
        return {};
    }

private:
    static GtkClipboard* desktop() {
        GdkDisplay* display = gdk_display_get_default();
        return display ? gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD) : nullptr;
    }
    static Error no_display() { return Error::message("there is no display, and so no clipboard"); }
};

} // namespace

std::shared_ptr<TextClipboard> desktop_clipboard() {
    return std::make_shared<GtkTextClipboard>();
}

} // namespace zs::plugins
