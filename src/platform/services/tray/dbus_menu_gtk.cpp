#include "platform/services/tray/dbus_menu_gtk.hpp"

#include "platform/services/menu/menu_mnemonics.hpp"
#include "platform/services/menu/menu_widgets_gtk.hpp"

#include <gtk/gtk.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/server.h>

namespace zs::gtk {

namespace {

struct Activation {
    DbusMenu::OnActivate on_activate;
    MenuItem item;
};

void on_item_activated(DbusmenuMenuitem*, guint, void* data) {
    const auto* activation = static_cast<Activation*>(data);
    activation->on_activate(activation->item);
}

// The protocol's shortcut: one list of the modifiers' names and the key's, e.g. [["Control", "q"]].
void set_shortcut(DbusmenuMenuitem* entry, const std::string& canonical) {
    guint key = 0;
    GdkModifierType modifiers{};
    const std::string accelerator = gtk_accelerator(canonical);
    if (!accelerator.empty())
        gtk_accelerator_parse(accelerator.c_str(), &key, &modifiers);
    const char* key_name = key ? gdk_keyval_name(key) : nullptr;
    if (!key_name)
        return;
    GVariantBuilder parts;
    g_variant_builder_init(&parts, G_VARIANT_TYPE("as"));
    for (auto [mask, name] : {std::pair{GDK_CONTROL_MASK, "Control"}, std::pair{GDK_MOD1_MASK, "Alt"},
                              std::pair{GDK_SHIFT_MASK, "Shift"}, std::pair{GDK_SUPER_MASK, "Super"}})
        if (modifiers & mask)
            g_variant_builder_add(&parts, "s", name);
    g_variant_builder_add(&parts, "s", key_name);
    GVariantBuilder shortcut;
    g_variant_builder_init(&shortcut, G_VARIANT_TYPE("aas"));
    g_variant_builder_add_value(&shortcut, g_variant_builder_end(&parts));
    // Floating: the entry sinks it.
    dbusmenu_menuitem_property_set_variant(entry, DBUSMENU_MENUITEM_PROP_SHORTCUT,
                                           g_variant_builder_end(&shortcut));
}

void set_icon(DbusmenuMenuitem* entry, const MenuIcon& icon) {
    auto pixbuf = menu_icon_pixbuf(icon, 32);
    if (!pixbuf)
        return;
    GCharPtr png;
    gsize size = 0;
    if (gdk_pixbuf_save_to_buffer(pixbuf.get(), png.out(), &size, "png", nullptr, nullptr))
        dbusmenu_menuitem_property_set_byte_array(entry, DBUSMENU_MENUITEM_PROP_ICON_DATA,
                                                  reinterpret_cast<const guchar*>(png.get()), size);
}

// Gives each entry its id: untagged ones (the program's menus) any new one.
struct Ids {
    std::map<std::pair<std::uint64_t, int>, int>& known;
    int& next;
    std::map<std::uint64_t, int> seen = {};

    int operator()(const MenuItem& item) {
        if (item.tag() == 0)
            return next++;
        const std::pair key{item.tag(), seen[item.tag()]++};
        auto found = known.find(key);
        if (found == known.end())
            found = known.emplace(key, next++).first;
        return found->second;
    }
    // Forgets the entries this menu no longer has, so that the ids kept stay as many as the entries.
    void forget_unseen() {
        std::erase_if(known, [&](const auto& entry) {
            auto found = seen.find(entry.first.first);
            return found == seen.end() || entry.first.second >= found->second;
        });
    }
};

GObjectPtr<DbusmenuMenuitem> entry_for(const MenuItem& item, const DbusMenu::OnActivate& on_activate,
                                       Ids& ids) {
    auto entry = GObjectPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new_with_id(ids(item)));
    if (item.kind() == MenuItem::Kind::Separator) {
        dbusmenu_menuitem_property_set(entry.get(), DBUSMENU_MENUITEM_PROP_TYPE,
                                       DBUSMENU_CLIENT_TYPES_SEPARATOR);
        return entry;
    }
    dbusmenu_menuitem_property_set(entry.get(), DBUSMENU_MENUITEM_PROP_LABEL,
                                   item.mnemonic() ? mnemonic_label(item.text()).c_str()
                                                   : escape_mnemonics(item.text()).c_str());
    dbusmenu_menuitem_property_set_bool(entry.get(), DBUSMENU_MENUITEM_PROP_ENABLED, item.enabled());
    if (item.kind() == MenuItem::Kind::Check) {
        dbusmenu_menuitem_property_set(entry.get(), DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE,
                                       DBUSMENU_MENUITEM_TOGGLE_CHECK);
        dbusmenu_menuitem_property_set_int(entry.get(), DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                           item.checked() ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                          : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
    }
    if (item.icon())
        set_icon(entry.get(), *item.icon());
    if (item.accelerator())
        set_shortcut(entry.get(), *item.accelerator());
    if (item.kind() == MenuItem::Kind::Submenu) {
        dbusmenu_menuitem_property_set(entry.get(), DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                       DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
        for (const MenuItem& child : item.children())
            dbusmenu_menuitem_child_append(entry.get(), entry_for(child, on_activate, ids).get());
        return entry;
    }
    g_signal_connect_data(
        entry.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_item_activated),
        new Activation{on_activate, item},
        [](void* data, GClosure*) { delete static_cast<Activation*>(data); }, GConnectFlags{});
    return entry;
}

GObjectPtr<DbusmenuMenuitem> root_for(const Menu& menu, const DbusMenu::OnActivate& on_activate, Ids& ids) {
    // The root is always 0.
    auto root = GObjectPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new_with_id(0));
    for (const MenuItem& item : menu.items())
        dbusmenu_menuitem_child_append(root.get(), entry_for(item, on_activate, ids).get());
    return root;
}

} // namespace

DbusMenu::DbusMenu(const std::string& object_path, const Menu& menu, OnActivate on_activate)
    : m_server(GObjectPtr<DbusmenuServer>::adopt(dbusmenu_server_new(object_path.c_str()))) {
    set_menu(menu, std::move(on_activate));
}

void DbusMenu::set_menu(const Menu& menu, OnActivate on_activate) {
    Ids ids{m_ids, m_next_id};
    dbusmenu_server_set_root(m_server.get(), root_for(menu, on_activate, ids).get());
    ids.forget_unseen();
}

} // namespace zs::gtk
