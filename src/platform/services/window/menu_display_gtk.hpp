#pragma once
// Menus in the windows on Linux: a page's menu as a window's GTK menu bar, pop-ups at the pointer, and the
// predefined items run as the default menu's actions on the window. Main thread only.

#include "platform/glib/gobject_ptr.hpp"
#include "platform/services/menu/menu_display.hpp"

#include <map>
#include <memory>
#include <string>

typedef struct _GtkWidget GtkWidget;

namespace zs::gtk {

class GtkWindows;

class GtkMenuDisplay final : public MenuDisplay {
public:
    explicit GtkMenuDisplay(std::weak_ptr<GtkWindows> windows) : m_windows(std::move(windows)) {}
    ~GtkMenuDisplay() override;

    bool has_window(std::string_view window_label) const override;
    Result<void> set_window_menu(std::string_view window_label, const std::optional<Menu>& menu) override;
    Result<void> popup(std::string_view window_label, const Menu& menu) override;
    Result<void> run_predefined(PredefinedItem item, std::string_view window_label) override;

private:
    std::weak_ptr<GtkWindows> m_windows;
    // The last pop-up of each window, kept until the next one there replaces it.
    std::map<std::string, GObjectPtr<GtkWidget>, std::less<>> m_popups;
};

} // namespace zs::gtk
