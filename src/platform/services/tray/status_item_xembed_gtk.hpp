#pragma once
// A status item as an icon embedded in an X system tray (the XEmbed protocol), for desktops whose panel
// has no StatusNotifierItem host or when there is no session bus. A right click (a left one too when asked)
// opens the item's menu; the presses and releases of every button arrive as icon events. Main thread only.

#include "platform/glib/gobject_ptr.hpp"
#include "platform/services/menu/menu.hpp"
#include "platform/services/tray/status_item.hpp"

#include <functional>
#include <optional>
#include <string>

typedef struct _GtkStatusIcon GtkStatusIcon;
typedef struct _GtkWidget GtkWidget;

namespace zs::gtk {

class XEmbedIcon {
public:
    struct Settings {
        std::string name;  // the icon window's class, unique in the session
        std::string title; // the application's name
        std::optional<RgbaImage> image;
        std::optional<std::string> tooltip;
        std::optional<Menu> menu;
        bool menu_on_left_click = false;
    };
    struct Callbacks {
        std::function<void(const TrayIconEvent&)> on_icon_event; // kind, button, state, position, rectangle
        std::function<void(const MenuItem&)> on_menu_item;
    };

    XEmbedIcon(const Settings& settings, Callbacks callbacks);
    XEmbedIcon(const XEmbedIcon&) = delete;
    XEmbedIcon& operator=(const XEmbedIcon&) = delete;
    ~XEmbedIcon();

    void set_visible(bool visible);
    // Its menu, which shows `shown` now, shows `menu` instead, changed in place (gtk_menu_widgets.hpp).
    void change_menu(const Menu& shown, const Menu& menu, std::function<void(const MenuItem&)> on_menu_item);

private:
    static int on_button(GtkStatusIcon* icon, void* event, void* data);

    GObjectPtr<GtkStatusIcon> m_icon;
    GObjectPtr<GtkWidget> m_menu; // destroyed with the icon
    bool m_menu_on_left_click;
    Callbacks m_callbacks;
};

} // namespace zs::gtk
