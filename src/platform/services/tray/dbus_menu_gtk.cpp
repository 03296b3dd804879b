/*
 * Builds a tree of dbusmenu entries from a Menu and later edits that tree in place to match
 * another Menu. The first build goes through entry_for, which recurses into submenus and ties an
 * Activation to each clickable entry. A later menu goes through update_children, which pairs old
 * and new entries, then update_entry and set_properties, which send the differences. Ids come from
 * one counter that the DbusMenu owns and passes down by reference. Icons take a separate path,
 * since their pixels arrive through a callback that may come after the entry has changed.
 */
#include "platform/services/tray/dbus_menu_gtk.hpp"

#include "platform/services/menu/menu_mnemonics.hpp"
#include "platform/services/menu/menu_widgets_gtk.hpp"

#include <gtk/gtk.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/server.h>
#include <optional>
#include <vector>

namespace zs::gtk {

namespace {

// Kept on the exported entry, so that a change in place reaches it.
struct Activation {
    DbusMenu::OnActivate on_activate;
    MenuItem item;
};
constexpr const char* kActivationKey = "zs-menu-activation";

void on_item_activated(DbusmenuMenuitem*, guint, void* data) {
    const auto* activation = static_cast<Activation*>(data);
    activation->on_activate(activation->item);
}

// The protocol's shortcut: one list of the modifiers' names and the key's, e.g. [["Control", "q"]].
void set_shortcut(DbusmenuMenuitem* entry, const std::string& canonical) {
    // The key stays 0 when there is no accelerator text or GTK cannot parse it. The entry then
    // loses its shortcut, so that one set earlier does not linger.
    guint key = 0;
    GdkModifierType modifiers{};
    const std::string accelerator = gtk_accelerator(canonical);
    if (!accelerator.empty())
        gtk_accelerator_parse(accelerator.c_str(), &key, &modifiers);
    const char* key_name = key ? gdk_keyval_name(key) : nullptr;
    if (!key_name) {
        dbusmenu_menuitem_property_remove(entry, DBUSMENU_MENUITEM_PROP_SHORTCUT);
        return;
    }
    GVariantBuilder parts;
    g_variant_builder_init(&parts, G_VARIANT_TYPE("as"));
    // Modifiers go in by the order of this list and the key's name comes last: Control and Shift
    // with q give [["Control", "Shift", "q"]].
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

// Without a pixbuf, or when it cannot be encoded as PNG, the entry's icon data is removed, so an
// earlier icon does not stay in place of the one that failed.
void put_icon(DbusmenuMenuitem* entry, const GObjectPtr<GdkPixbuf>& pixbuf) {
    GCharPtr png;
    gsize size = 0;
    if (pixbuf && gdk_pixbuf_save_to_buffer(pixbuf.get(), png.out(), &size, "png", nullptr, nullptr))
        dbusmenu_menuitem_property_set_byte_array(entry, DBUSMENU_MENUITEM_PROP_ICON_DATA,
                                                  reinterpret_cast<const guchar*>(png.get()), size);
    else
        dbusmenu_menuitem_property_remove(entry, DBUSMENU_MENUITEM_PROP_ICON_DATA);
}

// Holds the address of the pixels of the icon last asked for. It is only compared, never read
// through, and the entry does not own it.
constexpr const char* kIconPixelsKey = "zs-menu-icon-pixels";

// Shows the icon once its scaled pixels are ready, unless the entry has gone or shows another icon by then.
void set_icon(DbusmenuMenuitem* entry, const MenuIcon& icon) {
    const void* pixels = icon.rgba.get();
    // Noted before the pixbuf is asked for, so the comparison in the callback holds even if the
    // callback runs at once.
    g_object_set_data(G_OBJECT(entry), kIconPixelsKey, const_cast<void*>(pixels));
    // The weak reference keeps a pending icon from prolonging the entry's life. If icon B replaces
    // icon A before A is ready, A's callback finds B's address under the key and does nothing.
    menu_icon_pixbuf_later(icon, 32,
                           [weak = GWeakPtr<DbusmenuMenuitem>(entry), pixels](GObjectPtr<GdkPixbuf> pixbuf) {
                               auto held = weak.lock();
                               if (held && g_object_get_data(G_OBJECT(held.get()), kIconPixelsKey) == pixels)
                                   put_icon(held.get(), pixbuf);
                           });
}

// Sets what `item` shows; with `shown`, only what differs from it. Each property set is told to the hosts
// as that entry's change alone.
void set_properties(DbusmenuMenuitem* entry, const MenuItem& item, const MenuItem* shown) {
    // The mnemonic flag counts as a change of label even when the text is the same, because it
    // decides how that text is escaped.
    if (!shown || item.text() != shown->text() || item.mnemonic() != shown->mnemonic())
        dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_LABEL,
                                       item.mnemonic() ? mnemonic_label(item.text()).c_str()
                                                       : escape_mnemonics(item.text()).c_str());
    if (!shown || item.enabled() != shown->enabled())
        dbusmenu_menuitem_property_set_bool(entry, DBUSMENU_MENUITEM_PROP_ENABLED, item.enabled());
    // The toggle type is set only when the entry is built: an entry is kept only for an item of
    // the same kind, so later updates need the state alone.
    if (item.kind() == MenuItem::Kind::Check && (!shown || item.checked() != shown->checked())) {
        if (!shown)
            dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE,
                                           DBUSMENU_MENUITEM_TOGGLE_CHECK);
        dbusmenu_menuitem_property_set_int(entry, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                           item.checked() ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                          : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
    }
    // A new entry has no icon to take away, so without `shown` only an item that has one needs
    // work here.
    if (!shown ? item.icon().has_value() : !same_icon(item.icon(), shown->icon())) {
        if (item.icon()) {
            set_icon(entry, *item.icon());
        } else {
            // With the noted address cleared, a callback still pending for the earlier icon no
            // longer matches and cannot bring that icon back.
            g_object_set_data(G_OBJECT(entry), kIconPixelsKey, nullptr);
            dbusmenu_menuitem_property_remove(entry, DBUSMENU_MENUITEM_PROP_ICON_DATA);
        }
    }
    if (!shown ? item.accelerator().has_value() : item.accelerator() != shown->accelerator()) {
        if (item.accelerator())
            set_shortcut(entry, *item.accelerator());
        else
            dbusmenu_menuitem_property_remove(entry, DBUSMENU_MENUITEM_PROP_SHORTCUT);
    }
}

// Builds the entry for `item` with all its descendants. An entry takes its id before its children
// do: from 1, a submenu with two items gets 1, its items 2 and 3, and the next sibling 4. The
// counter only goes up, so a late click on a removed entry's id does not land on a newer one.
GObjectPtr<DbusmenuMenuitem> entry_for(const MenuItem& item, const DbusMenu::OnActivate& on_activate,
                                       int& next_id) {
    auto entry = GObjectPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new_with_id(next_id++));
    if (item.kind() == MenuItem::Kind::Separator) {
        dbusmenu_menuitem_property_set(entry.get(), DBUSMENU_MENUITEM_PROP_TYPE,
                                       DBUSMENU_CLIENT_TYPES_SEPARATOR);
        return entry;
    }
    set_properties(entry.get(), item, nullptr);
    if (item.kind() == MenuItem::Kind::Submenu) {
        dbusmenu_menuitem_property_set(entry.get(), DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                       DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
        for (const MenuItem& child : item.children())
            dbusmenu_menuitem_child_append(entry.get(), entry_for(child, on_activate, next_id).get());
        return entry;
    }
    // The signal connection owns the Activation and deletes it when the entry goes. The pointer
    // stored under kActivationKey is a plain one, through which update_entry reaches the same
    // object.
    auto* activation = new Activation{on_activate, item};
    g_signal_connect_data(
        entry.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_item_activated), activation,
        [](void* data, GClosure*) { delete static_cast<Activation*>(data); }, GConnectFlags{});
    g_object_set_data(G_OBJECT(entry.get()), kActivationKey, activation);
    return entry;
}

void update_children(DbusmenuMenuitem* parent, const std::vector<MenuItem>& shown,
                     const std::vector<MenuItem>& entries, const DbusMenu::OnActivate& on_activate,
                     int& next_id);

// Brings a kept entry from `shown` to `item`, which have the same kind. A separator has nothing to
// change, and a submenu has no Activation, so its children are updated instead.
void update_entry(DbusmenuMenuitem* entry, const MenuItem& shown, const MenuItem& item,
                  const DbusMenu::OnActivate& on_activate, int& next_id) {
    if (item.kind() == MenuItem::Kind::Separator)
        return;
    set_properties(entry, item, &shown);
    if (item.kind() == MenuItem::Kind::Submenu) {
        update_children(entry, shown.children(), item.children(), on_activate, next_id);
        return;
    }
    // The signal stays connected to this same object, so replacing its contents is enough for the
    // next click to report the new item.
    if (auto* activation = static_cast<Activation*>(g_object_get_data(G_OBJECT(entry), kActivationKey))) {
        activation->item = item;
        activation->on_activate = on_activate;
    }
}

// Makes `parent`, which exports `shown`, export `entries`, as the GTK menus do (gtk_menu_widgets.hpp): an
// entry that stands where one of its tag and kind stood keeps its exported entry and id, so a host that
// clicks it by its earlier id still reaches it, and the hosts hear of the entries that changed alone.
void update_children(DbusmenuMenuitem* parent, const std::vector<MenuItem>& shown,
                     const std::vector<MenuItem>& entries, const DbusMenu::OnActivate& on_activate,
                     int& next_id) {
    // Copied out first, because deleting children below changes the list that is being walked
    // here.
    std::vector<DbusmenuMenuitem*> exported;
    for (GList* node = dbusmenu_menuitem_get_children(parent); node; node = node->next)
        exported.push_back(DBUSMENU_MENUITEM(node->data));
    // The indices from kept_entries refer to `shown` but are used on `exported`, so the two must
    // have the same length.
    if (exported.size() != shown.size()) { // not as this made it: made again
        for (DbusmenuMenuitem* child : exported)
            dbusmenu_menuitem_child_delete(parent, child);
        for (const MenuItem& item : entries)
            dbusmenu_menuitem_child_append(parent, entry_for(item, on_activate, next_id).get());
        return;
    }
    // For each new entry, the index in `shown` of the one it takes over, or none when it has to be
    // built. Say A, B, C are shown, C, A, D are wanted and this is [2, 0, none]: B is deleted, D
    // is built, and the last loop moves C to 0, finds A already at 1 and adds D at 2.
    const std::vector<std::optional<std::size_t>> kept = kept_entries(shown, entries);
    std::vector<GObjectPtr<DbusmenuMenuitem>> next(entries.size());
    std::vector<bool> stays(exported.size(), false);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const MenuItem& item = entries[k];
        const std::optional<std::size_t> at = kept[k];
        if (!at) {
            next[k] = entry_for(item, on_activate, next_id);
            continue;
        }
        stays[*at] = true;
        next[k] = GObjectPtr<DbusmenuMenuitem>::retain(exported[*at]);
        if (!item.same(shown[*at]))
            update_entry(exported[*at], shown[*at], item, on_activate, next_id);
    }
    for (std::size_t i = 0; i < exported.size(); ++i)
        if (!stays[i])
            dbusmenu_menuitem_child_delete(parent, exported[i]);
    // Runs from the front, after the deletions: the entries before k already stand in their final
    // places, and an insertion or a move at k leaves them there.
    for (std::size_t k = 0; k < next.size(); ++k) {
        const auto position = static_cast<guint>(k);
        if (dbusmenu_menuitem_get_parent(next[k].get()) != parent)
            dbusmenu_menuitem_child_add_position(parent, next[k].get(), position);
        else if (dbusmenu_menuitem_get_position(next[k].get(), parent) != position)
            dbusmenu_menuitem_child_reorder(parent, next[k].get(), position);
    }
}

} // namespace

// The tree is filled before the server gets its root, so hosts are first shown a complete menu.
// Ids for the entries start at 1, as 0 is taken by the root.
DbusMenu::DbusMenu(const std::string& object_path, const Menu& menu, OnActivate on_activate)
    : m_server(GObjectPtr<DbusmenuServer>::adopt(dbusmenu_server_new(object_path.c_str()))),
      // The root is always 0.
      m_root(GObjectPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new_with_id(0))), m_shown(menu) {
    for (const MenuItem& item : menu.items())
        dbusmenu_menuitem_child_append(m_root.get(), entry_for(item, on_activate, m_next_id).get());
    dbusmenu_server_set_root(m_server.get(), m_root.get());
}

void DbusMenu::set_menu(const Menu& menu, OnActivate on_activate) {
    update_children(m_root.get(), m_shown.items(), menu.items(), on_activate, m_next_id);
    // Replaced only after the update, which needs the old menu to know what the exported entries
    // show.
    m_shown = menu;
}

} // namespace zs::gtk
