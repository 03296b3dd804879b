#pragma once
// Each application window's GTK window carries its label, so that code which reaches windows only by
// label and GTK (a plugin's Linux file, for the parent of its dialog) finds the GTK window without the
// window service's own objects. Main thread only.

#include <gtk/gtk.h>
#include <string>
#include <string_view>

namespace zs::gtk {

inline constexpr const char* kWindowLabelKey = "zs-window-label";

inline void set_window_label(GtkWindow* window, const std::string& label) {
    g_object_set_data_full(G_OBJECT(window), kWindowLabelKey, g_strdup(label.c_str()), g_free);
}

// The live GTK window of the application's window `label`, or null.
inline GtkWindow* find_window_by_label(std::string_view label) {
    GList* toplevels = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* item = toplevels; item && !found; item = item->next) {
        const auto* named =
            static_cast<const char*>(g_object_get_data(G_OBJECT(item->data), kWindowLabelKey));
        if (named && label == named)
            found = GTK_WINDOW(item->data);
    }
    g_list_free(toplevels);
    return found;
}

} // namespace zs::gtk
