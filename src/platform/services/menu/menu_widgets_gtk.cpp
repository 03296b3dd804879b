/*
 * Builds GTK menu shells from menu values and later changes them in place to match a new value.
 * Building runs through fill and entry_of, which call each other for submenus; updating runs
 * through update_shell and update_entry in the same way, with kept_entries deciding which widgets
 * survive. A chosen entry reaches its callback through an Activation stored on the widget, which
 * updates rewrite. Icons are scaled through a cache shared by all menus, big ones on a pool, with
 * the result brought back by an idle callback. The caches and widgets belong to the main thread;
 * the pool task touches only its own copies and the atomic counters.
 */
#include "platform/services/menu/menu_widgets_gtk.hpp"

#include "platform/core/accelerator.hpp"
#include "platform/core/logger.hpp"
#include "platform/services/menu/menu_mnemonics.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <gtk/gtk.h>
#include <map>
#include <tuple>
#include <utility>

namespace zs::gtk {

namespace {

// What an entry's widget hands over when chosen; kept on the widget, so that a change in place reaches it.
struct Activation {
    // Both this and `item` are overwritten by update_entry, so the signal handler reads them at
    // the moment of the click instead of capturing them.
    OnMenuEntry on_entry;
    MenuItem item;
    // Kept so that update_entry can block this one handler while it sets a check mark itself.
    gulong handler = 0;
};
// The pointer under this key is borrowed: the signal closure owns the Activation and deletes it,
// so no destroy function is attached here.
constexpr const char* kActivationKey = "zs-menu-activation";

// Everything the idle callback in activate_later needs, copied, so that the clicked widgets and
// the caller's values may be gone by the time it runs.
struct Later {
    MenuActivation on_activate;
    MenuItem item;
    std::string window_label;
};

// The label that shows the entry's text and shortcut.
GtkWidget* label_of(GtkWidget* entry) {
    // Entries made with a label have the accel label as their direct child; those of icon_entry
    // have a box, in which the label comes after the picture if there is one. Null when neither
    // shape matches, as for a separator.
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(entry));
    if (child && GTK_IS_BOX(child)) {
        GListPtr children(gtk_container_get_children(GTK_CONTAINER(child)));
        for (GList* node = children.get(); node; node = node->next)
            if (GTK_IS_ACCEL_LABEL(node->data))
                return GTK_WIDGET(node->data);
        return nullptr;
    }
    return child && GTK_IS_ACCEL_LABEL(child) ? child : nullptr;
}

enum class Binding { Bind, Unbind };

// Binds the item's shortcut, or takes it off: in `accelerators` for the page's own items, shown on the label
// alone otherwise.
void bind_shortcut(GtkWidget* entry, const MenuItem& item, GtkAccelGroup* accelerators, Binding binding) {
    const bool on = binding == Binding::Bind;
    if (!item.accelerator())
        return;
    // An item without a shortcut, or one GTK parses to no key, leaves the entry untouched. This
    // holds for Bind and Unbind alike, so taking off a shortcut that was never put on does
    // nothing.
    const std::string accelerator = gtk_accelerator(*item.accelerator());
    guint key = 0;
    GdkModifierType modifiers{};
    if (!accelerator.empty())
        gtk_accelerator_parse(accelerator.c_str(), &key, &modifiers);
    if (key == 0)
        return;
    // Predefined items, and menus without an accelerator group, take the label path below. Since
    // the path depends on the kind and the group, Unbind must be given the same group and an item
    // of the same kind as Bind was.
    if (accelerators && item.kind() != MenuItem::Kind::Predefined) {
        if (on)
            gtk_widget_add_accelerator(entry, "activate", accelerators, key, modifiers, GTK_ACCEL_VISIBLE);
        else
            gtk_widget_remove_accelerator(entry, accelerators, key, modifiers);
        return;
    }
    // Key 0 with no modifiers clears the shortcut shown on the label.
    if (GtkWidget* label = label_of(entry))
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), on ? key : 0, on ? modifiers : GdkModifierType{});
}

void add_shortcut(GtkWidget* entry, const MenuItem& item, GtkAccelGroup* accelerators) {
    bind_shortcut(entry, item, accelerators, Binding::Bind);
}

// The icon item's picture: the first child of its box, when it has one.
GtkWidget* icon_image_of(GtkWidget* entry) {
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(entry));
    if (!box || !GTK_IS_BOX(box))
        return nullptr;
    // Only the first child is looked at, which is why put_icon_image moves a new picture to
    // position 0.
    GListPtr children(gtk_container_get_children(GTK_CONTAINER(box)));
    return children && GTK_IS_IMAGE(children.get()->data) ? GTK_WIDGET(children.get()->data) : nullptr;
}

// Holds the address of the pixels the entry is meant to show. It serves as a token to compare and
// is never read through.
constexpr const char* kIconPixelsKey = "zs-menu-icon-pixels";

// A null `pixbuf` takes the picture away; otherwise an existing image widget is reused or a new
// one made. The entry must have come from icon_entry when there is a pixbuf, because the new image
// is packed into its box.
void put_icon_image(GtkWidget* entry, const GObjectPtr<GdkPixbuf>& pixbuf) {
    GtkWidget* image = icon_image_of(entry);
    if (!pixbuf) {
        if (image)
            gtk_widget_destroy(image);
        return;
    }
    if (image) {
        gtk_image_set_from_pixbuf(GTK_IMAGE(image), pixbuf.get());
        return;
    }
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(entry));
    image = gtk_image_new_from_pixbuf(pixbuf.get());
    gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(box), image, 0);
    // The entry may already be on screen, past the gtk_widget_show_all that follows building, so
    // the new image has to be shown by itself.
    gtk_widget_show(image);
}

// Shows the icon once its scaled pixels are ready, unless the entry has gone or shows another icon by then.
void set_icon_image(GtkWidget* entry, const std::optional<MenuIcon>& icon) {
    const void* pixels = icon && icon->rgba ? icon->rgba.get() : nullptr;
    // Set before the pixels are requested, because `ready` may run at once and compares against
    // it. Setting it to null for an entry without an icon also makes any result still under way be
    // dropped.
    g_object_set_data(G_OBJECT(entry), kIconPixelsKey, const_cast<void*>(pixels));
    if (!pixels) {
        put_icon_image(entry, {});
        return;
    }
    menu_icon_pixbuf_later(*icon, 16,
                           [weak = GWeakPtr<GtkWidget>(entry), pixels](GObjectPtr<GdkPixbuf> pixbuf) {
                               // The entry can be destroyed while the pool works, hence the weak
                               // pointer. Comparing addresses is enough: the scaling job holds the
                               // pixels until its waiters have run, so no other image can take
                               // that address meanwhile.
                               auto held = weak.lock();
                               if (held && g_object_get_data(G_OBJECT(held.get()), kIconPixelsKey) == pixels)
                                   put_icon_image(held.get(), pixbuf);
                           });
}

// An accel label built by hand does not know whose shortcut to show, so it is tied to the entry
// explicitly. The box goes into the entry before the icon is set, since put_icon_image finds the
// box through the entry.
GtkWidget* icon_entry(const MenuItem& item) {
    GtkWidget* entry = gtk_menu_item_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* label = gtk_accel_label_new(item.text().c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), entry);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(entry), box);
    if (item.icon())
        set_icon_image(entry, item.icon());
    return entry;
}

// Declared ahead because entry_of calls fill for a submenu's children, and fill calls entry_of for
// each of them.
void fill(GtkWidget* shell, const std::vector<MenuItem>& items, const OnMenuEntry& on_entry,
          GtkAccelGroup* accelerators);

GtkWidget* entry_of(const MenuItem& item, const OnMenuEntry& on_entry, GtkAccelGroup* accelerators) {
    GtkWidget* entry = nullptr;
    switch (item.kind()) {
    case MenuItem::Kind::Separator:
        // Returned early: a separator gets no shortcut, sensitivity or Activation.
        return gtk_separator_menu_item_new();
    case MenuItem::Kind::Check:
        // A plain label: the text is shown as written, with no mnemonic.
        entry = gtk_check_menu_item_new_with_label(item.text().c_str());
        // Done before the "activate" handler is connected, so giving the entry its first state
        // calls nobody.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(entry), item.checked());
        break;
    case MenuItem::Kind::Icon:
        entry = icon_entry(item);
        break;
    case MenuItem::Kind::Text:
    case MenuItem::Kind::Submenu:
    case MenuItem::Kind::Predefined:
        entry = item.mnemonic() ? gtk_menu_item_new_with_mnemonic(mnemonic_label(item.text()).c_str())
                                : gtk_menu_item_new_with_label(item.text().c_str());
        break;
    }
    gtk_widget_set_sensitive(entry, item.enabled());
    if (item.kind() == MenuItem::Kind::Submenu) {
        GtkWidget* submenu = gtk_menu_new();
        // The submenu shares the group of the menu above it, so shortcuts of nested items are
        // bound in the same place.
        if (accelerators)
            gtk_menu_set_accel_group(GTK_MENU(submenu), accelerators);
        fill(submenu, item.children(), on_entry, accelerators);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(entry), submenu);
        // A submenu entry leaves without an Activation: opening it is not a choice, and only its
        // children report.
        return entry;
    }
    add_shortcut(entry, item, accelerators);
    auto* activation = new Activation{on_entry, item};
    // The closure's destroy function deletes the Activation when the handler is disconnected,
    // which happens at the latest when the entry goes. No other code may delete it.
    activation->handler = g_signal_connect_data(
        entry, "activate", G_CALLBACK(+[](GtkMenuItem*, void* data) {
            const auto* chosen = static_cast<Activation*>(data);
            chosen->on_entry(chosen->item);
        }),
        activation, [](void* data, GClosure*) { delete static_cast<Activation*>(data); }, GConnectFlags{});
    g_object_set_data(G_OBJECT(entry), kActivationKey, activation);
    return entry;
}

void fill(GtkWidget* shell, const std::vector<MenuItem>& items, const OnMenuEntry& on_entry,
          GtkAccelGroup* accelerators) {
    for (const MenuItem& item : items)
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), entry_of(item, on_entry, accelerators));
}

// An icon item's label sits inside a box, out of reach of gtk_menu_item_set_label, so its text is
// set on the label directly.
void set_text(GtkWidget* entry, const MenuItem& item) {
    if (item.kind() == MenuItem::Kind::Icon) {
        if (GtkWidget* label = label_of(entry))
            gtk_label_set_text(GTK_LABEL(label), item.text().c_str());
        return;
    }
    gtk_menu_item_set_use_underline(GTK_MENU_ITEM(entry), item.mnemonic() ? TRUE : FALSE);
    // The temporary string from mnemonic_label lives until the whole call has ended, so the
    // pointer is valid while GTK reads it.
    gtk_menu_item_set_label(GTK_MENU_ITEM(entry),
                            item.mnemonic() ? mnemonic_label(item.text()).c_str() : item.text().c_str());
}

// Declared ahead because update_entry hands submenus back to update_shell.
void update_shell(GtkWidget* shell, const std::vector<MenuItem>& shown, const std::vector<MenuItem>& entries,
                  const OnMenuEntry& on_entry, GtkAccelGroup* accelerators);

// Changes what differs between `shown` and `item`, two looks of one entry of the same kind.
void update_entry(GtkWidget* entry, const MenuItem& shown, const MenuItem& item, const OnMenuEntry& on_entry,
                  GtkAccelGroup* accelerators) {
    if (item.kind() == MenuItem::Kind::Separator)
        return;
    if (item.text() != shown.text() || item.mnemonic() != shown.mnemonic())
        set_text(entry, item);
    if (item.enabled() != shown.enabled())
        gtk_widget_set_sensitive(entry, item.enabled());
    if (item.kind() == MenuItem::Kind::Submenu) {
        // The same comparison runs one level down, so a change deep in a submenu leaves the
        // widgets above it in place.
        if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(entry)))
            update_shell(submenu, shown.children(), item.children(), on_entry, accelerators);
        return;
    }
    auto* activation = static_cast<Activation*>(g_object_get_data(G_OBJECT(entry), kActivationKey));
    if (item.kind() == MenuItem::Kind::Check && item.checked() != shown.checked()) {
        // Setting the state activates the entry, which is no choice of the user's.
        if (activation)
            g_signal_handler_block(entry, activation->handler);
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(entry), item.checked());
        if (activation)
            g_signal_handler_unblock(entry, activation->handler);
    }
    if (item.accelerator() != shown.accelerator()) {
        // The old shortcut is taken off with `shown`, because GTK removes an accelerator only by
        // the exact key and modifiers it was added with. This must come before the new one is
        // bound.
        bind_shortcut(entry, shown, accelerators, Binding::Unbind);
        add_shortcut(entry, item, accelerators);
    }
    if (item.kind() == MenuItem::Kind::Icon && !same_icon(item.icon(), shown.icon()))
        set_icon_image(entry, item.icon());
    // Done last, and for every kept entry that gets here, so that the next click reports the new
    // item and not the one the widget was built from.
    if (activation) {
        activation->item = item;
        activation->on_entry = on_entry;
    }
}

// Makes `shell`, which shows `shown` one widget per entry, show `entries`. An entry keeps its widget where
// an entry of its tag and kind stood (the first of a tag the first, and so on); the others are made anew,
// and the widgets of entries that went are destroyed. Untagged entries have no widget to keep.
void update_shell(GtkWidget* shell, const std::vector<MenuItem>& shown, const std::vector<MenuItem>& entries,
                  const OnMenuEntry& on_entry, GtkAccelGroup* accelerators) {
    // Most often one entry changed where it stood: only that one is looked at again.
    if (shown.size() == entries.size()) {
        std::vector<std::size_t> changed;
        bool in_place = true;
        for (std::size_t i = 0; i < entries.size() && in_place; ++i) {
            // Entries equal to what is shown are skipped altogether and keep the callback they
            // already have.
            if (entries[i].same(shown[i]))
                continue;
            // A differing entry may be changed where it stands only with the same non-zero tag and
            // kind; one that fails this ends the scan and sends the whole shell through the
            // general path. With three entries of which only the second got a new text, `changed`
            // is {1}.
            in_place = entries[i].tag() != 0 && entries[i].tag() == shown[i].tag() &&
                       entries[i].kind() == shown[i].kind();
            changed.push_back(i);
        }
        if (in_place) {
            if (changed.empty())
                return;
            GListPtr children(gtk_container_get_children(GTK_CONTAINER(shell)));
            // Indices into `shown` are valid child positions only while the shell holds one widget
            // per shown entry; otherwise the code below sorts it out.
            if (g_list_length(children.get()) == shown.size()) {
                for (std::size_t i : changed)
                    update_entry(GTK_WIDGET(g_list_nth_data(children.get(), static_cast<guint>(i))), shown[i],
                                 entries[i], on_entry, accelerators);
                return;
            }
        }
    }
    // A snapshot in the order of `shown`: widgets[i] remains the widget of shown[i] even after
    // children are removed or moved.
    std::vector<GtkWidget*> widgets;
    {
        GListPtr children(gtk_container_get_children(GTK_CONTAINER(shell)));
        for (GList* node = children.get(); node; node = node->next)
            widgets.push_back(GTK_WIDGET(node->data));
    }
    if (widgets.size() != shown.size()) { // not ours as we made it: made again
        for (GtkWidget* widget : widgets)
            gtk_widget_destroy(widget);
        fill(shell, entries, on_entry, accelerators);
        gtk_widget_show_all(shell);
        return;
    }
    const std::vector<std::optional<std::size_t>> kept = kept_entries(shown, entries);
    std::vector<bool> stays(widgets.size(), false);
    // Starts false when the sizes differ, so the early return below cannot be taken when an entry
    // has to be added or removed.
    bool in_order = entries.size() == shown.size();
    std::size_t last = 0;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (!kept[k])
            continue;
        const MenuItem& item = entries[k];
        const std::size_t i = *kept[k];
        stays[i] = true;
        in_order = in_order && (k == 0 || i > last);
        last = i;
        // Kept widgets are brought up to date before any is moved, so the steps below deal with
        // position alone.
        update_entry(widgets[i], shown[i], item, on_entry, accelerators);
    }
    if (in_order && std::ranges::all_of(kept, [](const auto& at) { return at.has_value(); }))
        return;
    for (std::size_t i = 0; i < widgets.size(); ++i)
        if (!stays[i])
            gtk_widget_destroy(widgets[i]);
    // The kept widgets stand in their earlier order; new ones go in between. A kept widget that moved
    // comes out and goes in again.
    std::vector<GObjectPtr<GtkWidget>> moved;
    std::size_t previous = 0;
    bool first = true;
    for (std::size_t k = 0; k < entries.size(); ++k)
        if (kept[k]) {
            // Finds the first kept entry whose widget stood before that of the kept entry
            // preceding it. It and every kept entry after it come out, which leaves the remaining
            // widgets in the right order. If `kept` is 0, 2, 1, widgets 0 and 2 stay, and only
            // widget 1 is taken out.
            if (!first && *kept[k] < previous) {
                for (std::size_t j = k; j < entries.size(); ++j)
                    if (kept[j]) {
                        // The shell drops its reference on removal, which could free the widget,
                        // so one is held until it is back in.
                        moved.push_back(GObjectPtr<GtkWidget>::retain(widgets[*kept[j]]));
                        gtk_container_remove(GTK_CONTAINER(shell), widgets[*kept[j]]);
                    }
                break;
            }
            previous = *kept[k];
            first = false;
        }
    // `moved` was filled in the order of `entries`, so comparing with its next element is enough
    // to tell a widget that was taken out from one that stayed.
    std::size_t next_moved = 0;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        GtkWidget* widget = nullptr;
        if (!kept[k]) {
            widget = entry_of(entries[k], on_entry, accelerators);
            gtk_widget_show_all(widget);
        } else if (next_moved < moved.size() && moved[next_moved].get() == widgets[*kept[k]]) {
            widget = moved[next_moved++].get();
        } else {
            continue;
        }
        // By step k the first k places hold the first k entries, whether they stayed or were just
        // inserted, so k is the right position. Going through the entries in any other order would
        // break this.
        gtk_menu_shell_insert(GTK_MENU_SHELL(shell), widget, static_cast<gint>(k));
    }
}

} // namespace

// Empty text stays empty, as a lone underscore would mark no character.
std::string mnemonic_label(std::string_view text) {
    return text.empty() ? std::string() : "_" + escape_mnemonics(text);
}

GtkWidget* gtk_menu_of(const Menu& menu, const OnMenuEntry& on_entry) {
    GtkWidget* widget = gtk_menu_new();
    // The null group is passed down to submenus as well, so bind_shortcut only writes on labels
    // throughout this menu.
    fill(widget, menu.items(), on_entry, nullptr);
    gtk_widget_show_all(widget);
    return widget;
}

GtkWidget* gtk_menu_bar_of(const Menu& menu, const OnMenuEntry& on_entry, GtkAccelGroup* accelerators) {
    GtkWidget* widget = gtk_menu_bar_new();
    fill(widget, menu.items(), on_entry, accelerators);
    gtk_widget_show_all(widget);
    return widget;
}

std::vector<std::optional<std::size_t>> kept_entries(const std::vector<MenuItem>& shown,
                                                     const std::vector<MenuItem>& entries) {
    // Keyed by tag and by how many entries of that tag came before. Shown tags 7, 7, 9 give (7,0)
    // at 0, (7,1) at 1 and (9,0) at 2; new tags 7, 9, 7 then yield 0, 2, 1. No index is given out
    // twice, so two entries cannot claim one widget.
    std::map<std::pair<std::uint64_t, int>, std::size_t> shown_at;
    std::map<std::uint64_t, int> seen;
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (shown[i].tag() != 0)
            shown_at.emplace(std::pair{shown[i].tag(), seen[shown[i].tag()]++}, i);
    // The counts start again for `entries`, so that the first of a tag there meets the first of it
    // in `shown`.
    seen.clear();
    std::vector<std::optional<std::size_t>> kept(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const MenuItem& item = entries[k];
        if (item.tag() == 0)
            continue;
        // The count goes up even when the lookup fails or the kind differs, so a mismatch does not
        // shift later entries of the same tag onto other widgets.
        auto found = shown_at.find({item.tag(), seen[item.tag()]++});
        if (found != shown_at.end() && shown[found->second].kind() == item.kind())
            kept[k] = found->second;
    }
    return kept;
}

bool same_icon(const std::optional<MenuIcon>& a, const std::optional<MenuIcon>& b) {
    // Two missing icons are the same; a missing and a present one are not.
    if (!a || !b)
        return a.has_value() == b.has_value();
    // Compares the shared buffers by address, not by content: equal pixels in two separate buffers
    // count as different icons, which costs an update but avoids reading the pixels.
    return a->rgba == b->rgba && a->width == b->width && a->height == b->height;
}

void update_menu_shell(GtkWidget* shell, const Menu& shown, const Menu& menu, const OnMenuEntry& on_entry,
                       GtkAccelGroup* accelerators) {
    update_shell(shell, shown.items(), menu.items(), on_entry, accelerators);
}

void activate_later(const MenuActivation& on_activate, const MenuItem& item, std::string window_label) {
    if (!on_activate)
        return;
    // G_PRIORITY_DEFAULT puts the call ahead of ordinary idle work such as redrawing. Once the
    // callback returns G_SOURCE_REMOVE, GLib calls the destroy function, which deletes the Later.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](void* data) -> gboolean {
            const auto* later = static_cast<Later*>(data);
            // Nothing may unwind into the main loop.
            try {
                later->on_activate(later->item, later->window_label);
            } catch (const std::exception& e) {
                log::error("zs::menu", std::string("a menu's listener failed: ") + e.what());
            }
            return G_SOURCE_REMOVE;
        },
        new Later{on_activate, item, std::move(window_label)},
        [](void* data) { delete static_cast<Later*>(data); });
}

std::string gtk_accelerator(std::string_view canonical) {
    std::string accelerator;
    std::string_view rest = canonical;
    // Each part before a '+' becomes a modifier in angle brackets, and what is left is the key.
    // "Alt+Shift+F4" gives "<Alt><Shift>" and hands "F4" to keysym_name; a shortcut without '+'
    // goes there whole.
    for (;;) {
        const std::size_t plus = rest.find('+');
        if (plus == std::string_view::npos)
            break;
        accelerator += "<" + std::string(rest.substr(0, plus)) + ">";
        rest.remove_prefix(plus + 1);
    }
    return accelerator + keysym_name(rest);
}

namespace {

// Atomic because scaled_icon also runs on the pool.
std::atomic<std::size_t> g_icon_scalings = 0;
std::atomic<std::size_t> g_icon_scalings_on_pool = 0;
// Scaling an icon this big takes long enough to be seen: it is done on the pool.
constexpr std::uint64_t kPoolScalingPixels = 256 * 256;
// Empty until use_icon_scaling_pool is called, and menu_icon_pixbuf_later then scales on the
// calling thread.
std::function<void(std::function<void()>)>& pool() {
    static std::function<void(std::function<void()>)> spawn;
    return spawn;
}

// Runs on either thread, so it must not touch the cache or the waiters.
GObjectPtr<GdkPixbuf> scaled_icon(const MenuIcon& icon, int size) {
    const std::uint64_t width = icon.width;
    const std::uint64_t height = icon.height;
    // The buffer must hold exactly four bytes per pixel. The limits are checked before the
    // multiplication: they keep the row length, width * 4, within an int and the 64-bit product
    // from overflowing.
    if (!icon.rgba || width == 0 || height == 0 || width > INT_MAX / 4 || height > INT_MAX / 4 ||
        icon.rgba->size() != width * height * 4)
        return {};
    ++g_icon_scalings;
    // g_bytes_new copies the pixels, so the pixbuf does not depend on the icon's buffer staying
    // alive.
    auto bytes = GBytesPtr::adopt(g_bytes_new(icon.rgba->data(), icon.rgba->size()));
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width),
                                  static_cast<int>(height), static_cast<int>(width) * 4));
    // Only the height is limited; an icon that is low enough is returned at its own size, however
    // wide, and never enlarged.
    if (!pixbuf || static_cast<int>(height) <= size)
        return pixbuf;
    // Keeps the proportions: 64 by 32 at size 16 becomes 64 * 16 / 32 = 32 wide. A very narrow
    // image such as 1 by 100 would round down to 0, hence the minimum of 1.
    const int scaled_width = std::max(1, static_cast<int>(width * static_cast<std::uint64_t>(size) / height));
    return GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_scale_simple(pixbuf.get(), scaled_width, size, GDK_INTERP_BILINEAR));
}

// Every change to a shown menu hands over the same shared pixels again: each image is scaled once per size,
// for as long as its pixels live. The weak reference tells a live image from a new one at a freed address.
struct CachedIcon {
    std::weak_ptr<const std::vector<std::uint8_t>> rgba;
    // May be null: a failed scaling is remembered too, and not tried again while the pixels live.
    GObjectPtr<GdkPixbuf> pixbuf;
};
using IconKey = std::tuple<const void*, std::uint32_t, std::uint32_t, int>;

// Used without a lock, which holds only as long as the main thread alone reaches it; pool results
// are entered by the idle callback.
std::map<IconKey, CachedIcon>& icon_cache() {
    static std::map<IconKey, CachedIcon> cache;
    return cache;
}

using IconWaiters = std::vector<std::function<void(GObjectPtr<GdkPixbuf>)>>;

// Callers waiting for a scaling under way. An entry exists from the first request until the result
// is handed out, and its presence is what stops a second scaling of the same key.
std::map<IconKey, IconWaiters>& icon_waiters() {
    static std::map<IconKey, IconWaiters> waiters;
    return waiters;
}

// Takes a result from the pool to the main thread. Its copy of the icon keeps the pixels alive, so
// the address in `key` cannot pass to another image before the result is cached.
struct ScaledIcon {
    IconKey key;
    MenuIcon icon;
    GObjectPtr<GdkPixbuf> pixbuf;
};

} // namespace

void use_icon_scaling_pool(std::function<void(std::function<void()>)> spawn) {
    pool() = std::move(spawn);
}

void menu_icon_pixbuf_later(const MenuIcon& icon, int size,
                            std::function<void(GObjectPtr<GdkPixbuf>)> ready) {
    const IconKey key{icon.rgba.get(), icon.width, icon.height, size};
    auto& cache = icon_cache();
    // An entry whose pixels are gone may share its address with a new image, so finding the key is
    // not enough.
    const bool cached = cache.contains(key) && !cache.at(key).rgba.expired();
    // The product is computed in 64 bits so that large dimensions cannot wrap. 256 by 256 is 65536
    // pixels and is still scaled here; 257 by 256 is 65792 and goes to the pool.
    if (cached || !icon.rgba || !pool() || std::uint64_t{icon.width} * icon.height <= kPoolScalingPixels) {
        ready(menu_icon_pixbuf(icon, size));
        return;
    }
    auto& waiting = icon_waiters()[key];
    waiting.push_back(std::move(ready));
    // The first caller for a key starts the scaling; later ones only join the list.
    if (waiting.size() > 1) // already being scaled
        return;
    // Captures by value: the task outlives this call, and its copy of the icon holds the shared
    // pixels.
    pool()([icon, size, key] {
        auto* scaled = new ScaledIcon{key, icon, scaled_icon(icon, size)};
        ++g_icon_scalings_on_pool;
        // GTK takes the pixels on the main thread.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](void* data) -> gboolean {
                auto* done = static_cast<ScaledIcon*>(data);
                auto& scaled_icons = icon_cache();
                std::erase_if(scaled_icons, [](const auto& entry) { return entry.second.rgba.expired(); });
                // Cached before the waiters are called, so that one asking for the same icon again
                // is answered at once.
                scaled_icons.insert_or_assign(done->key, CachedIcon{done->icon.rgba, done->pixbuf});
                auto found = icon_waiters().find(done->key);
                if (found == icon_waiters().end())
                    return G_SOURCE_REMOVE;
                // The list is taken out of the map before any waiter runs, because a waiter may
                // request another icon and so change the map.
                IconWaiters waiters = std::move(found->second);
                icon_waiters().erase(found);
                for (auto& waiter : waiters)
                    waiter(done->pixbuf);
                return G_SOURCE_REMOVE;
            },
            scaled, [](void* data) { delete static_cast<ScaledIcon*>(data); });
    });
}

GObjectPtr<GdkPixbuf> menu_icon_pixbuf(const MenuIcon& icon, int size) {
    if (!icon.rgba)
        return {};
    auto& cache = icon_cache();
    const IconKey key{icon.rgba.get(), icon.width, icon.height, size};
    if (auto found = cache.find(key); found != cache.end() && !found->second.rgba.expired())
        return found->second.pixbuf;
    // Expired entries are cleared only when something new is scaled, which keeps the cache from
    // growing without adding work to a hit.
    std::erase_if(cache, [](const auto& entry) { return entry.second.rgba.expired(); });
    auto pixbuf = scaled_icon(icon, size);
    cache.insert_or_assign(key, CachedIcon{icon.rgba, pixbuf});
    return pixbuf;
}

// Counts scalings on either thread; cache hits and pixels refused by the size check are not
// included.
std::size_t menu_icon_scalings() {
    return g_icon_scalings;
}

std::size_t menu_icon_scalings_on_pool() {
    return g_icon_scalings_on_pool;
}

} // namespace zs::gtk
