#include "platform/services/menu/menu_widgets_gtk.hpp"

#include "platform/core/accelerator.hpp"
#include "platform/core/logger.hpp"
#include "platform/services/menu/menu_mnemonics.hpp"

#include <array>
#include <climits>
#include <gtk/gtk.h>
#include <map>
#include <tuple>
#include <utility>

namespace zs::gtk {

namespace {

struct Activation {
    OnMenuEntry on_entry;
    MenuItem item;
};

struct Later {
    MenuActivation on_activate;
    MenuItem item;
    std::string window_label;
};

// The label that shows the entry's text and shortcut.
GtkWidget* label_of(GtkWidget* entry) {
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

void add_shortcut(GtkWidget* entry, const MenuItem& item, GtkAccelGroup* accelerators) {
    if (!item.accelerator())
        return;
    const std::string accelerator = gtk_accelerator(*item.accelerator());
    guint key = 0;
    GdkModifierType modifiers{};
    if (!accelerator.empty())
        gtk_accelerator_parse(accelerator.c_str(), &key, &modifiers);
    if (key == 0)
        return;
    if (accelerators && item.kind() != MenuItem::Kind::Predefined) {
        gtk_widget_add_accelerator(entry, "activate", accelerators, key, modifiers, GTK_ACCEL_VISIBLE);
        return;
    }
    if (GtkWidget* label = label_of(entry))
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers);
}

GtkWidget* icon_entry(const MenuItem& item) {
    GtkWidget* entry = gtk_menu_item_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    if (item.icon())
        if (auto pixbuf = menu_icon_pixbuf(*item.icon(), 16))
            gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(pixbuf.get()), FALSE, FALSE, 0);
    GtkWidget* label = gtk_accel_label_new(item.text().c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), entry);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(entry), box);
    return entry;
}

void fill(GtkWidget* shell, const std::vector<MenuItem>& items, const OnMenuEntry& on_entry,
          GtkAccelGroup* accelerators);

GtkWidget* entry_of(const MenuItem& item, const OnMenuEntry& on_entry, GtkAccelGroup* accelerators) {
    GtkWidget* entry = nullptr;
    switch (item.kind()) {
    case MenuItem::Kind::Separator:
        return gtk_separator_menu_item_new();
    case MenuItem::Kind::Check:
        // A plain label: the text is shown as written, with no mnemonic.
        entry = gtk_check_menu_item_new_with_label(item.text().c_str());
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
        if (accelerators)
            gtk_menu_set_accel_group(GTK_MENU(submenu), accelerators);
        fill(submenu, item.children(), on_entry, accelerators);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(entry), submenu);
        return entry;
    }
    add_shortcut(entry, item, accelerators);
    g_signal_connect_data(
        entry, "activate", G_CALLBACK(+[](GtkMenuItem*, void* data) {
            const auto* activation = static_cast<Activation*>(data);
            activation->on_entry(activation->item);
        }),
        new Activation{on_entry, item}, [](void* data, GClosure*) { delete static_cast<Activation*>(data); },
        GConnectFlags{});
    return entry;
}

void fill(GtkWidget* shell, const std::vector<MenuItem>& items, const OnMenuEntry& on_entry,
          GtkAccelGroup* accelerators) {
    for (const MenuItem& item : items)
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), entry_of(item, on_entry, accelerators));
}

} // namespace

std::string mnemonic_label(std::string_view text) {
    return text.empty() ? std::string() : "_" + escape_mnemonics(text);
}

GtkWidget* gtk_menu_of(const Menu& menu, const OnMenuEntry& on_entry) {
    GtkWidget* widget = gtk_menu_new();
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

void activate_later(const MenuActivation& on_activate, const MenuItem& item, std::string window_label) {
    if (!on_activate)
        return;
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

std::size_t g_icon_scalings = 0;

GObjectPtr<GdkPixbuf> scaled_icon(const MenuIcon& icon, int size) {
    const std::uint64_t width = icon.width;
    const std::uint64_t height = icon.height;
    if (!icon.rgba || width == 0 || height == 0 || width > INT_MAX / 4 || height > INT_MAX / 4 ||
        icon.rgba->size() != width * height * 4)
        return {};
    ++g_icon_scalings;
    auto bytes = GBytesPtr::adopt(g_bytes_new(icon.rgba->data(), icon.rgba->size()));
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width),
                                  static_cast<int>(height), static_cast<int>(width) * 4));
    if (!pixbuf || static_cast<int>(height) <= size)
        return pixbuf;
    const int scaled_width = std::max(1, static_cast<int>(width * static_cast<std::uint64_t>(size) / height));
    return GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_scale_simple(pixbuf.get(), scaled_width, size, GDK_INTERP_BILINEAR));
}

// Every change to a shown menu hands over the same shared pixels again: each image is scaled once per size,
// for as long as its pixels live. The weak reference tells a live image from a new one at a freed address.
struct CachedIcon {
    std::weak_ptr<const std::vector<std::uint8_t>> rgba;
    GObjectPtr<GdkPixbuf> pixbuf;
};
using IconKey = std::tuple<const void*, std::uint32_t, std::uint32_t, int>;

std::map<IconKey, CachedIcon>& icon_cache() {
    static std::map<IconKey, CachedIcon> cache;
    return cache;
}

} // namespace

GObjectPtr<GdkPixbuf> menu_icon_pixbuf(const MenuIcon& icon, int size) {
    if (!icon.rgba)
        return {};
    auto& cache = icon_cache();
    const IconKey key{icon.rgba.get(), icon.width, icon.height, size};
    if (auto found = cache.find(key); found != cache.end() && !found->second.rgba.expired())
        return found->second.pixbuf;
    std::erase_if(cache, [](const auto& entry) { return entry.second.rgba.expired(); });
    auto pixbuf = scaled_icon(icon, size);
    cache.insert_or_assign(key, CachedIcon{icon.rgba, pixbuf});
    return pixbuf;
}

std::size_t menu_icon_scalings() {
    return g_icon_scalings;
}

} // namespace zs::gtk
