#pragma once
// Menus and menu items a page makes: mutable nodes that the page changes one command at a time, and that are
// shown as immutable snapshots (menu.hpp) handed again after each change. A menu holds items; a submenu is an
// item that holds items too; one item may stand in several menus, and in one menu more than once. What a menu
// holds is bounded, and a menu never comes to hold itself. Main thread only.

#include "platform/core/error.hpp"
#include "platform/services/menu/menu.hpp"
#include "platform/services/resources/resource_table.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zs {

// The most items one menu or submenu holds.
inline constexpr std::size_t max_page_menu_items = 1024;
// The most entries one menu shows with all its submenus, an item counted each time it stands there.
inline constexpr std::size_t max_page_menu_entries = 4096;
// The most submenus nested in one another.
inline constexpr std::size_t max_page_menu_depth = 16;
// The longest text of an item, in bytes.
inline constexpr std::size_t max_page_menu_text_bytes = 1024;

enum class PageMenuKind { Menu, Text, Check, Icon, Submenu, Predefined };

class PageMenuNode {
public:
    PageMenuNode(PageMenuKind kind, std::string id);
    PageMenuNode(const PageMenuNode&) = delete;
    PageMenuNode& operator=(const PageMenuNode&) = delete;
    // Leaves the items it held, and tells `on_end` (a menu's places learn it has gone).
    ~PageMenuNode();

    PageMenuKind kind() const { return m_kind; }
    const std::string& id() const { return m_id; }
    // Unique in the process: what the snapshots' entries are tagged with.
    std::uint64_t serial() const { return m_serial; }
    // Whether it holds items (a menu or a submenu), and whether it is an item (everything but a menu).
    bool holds_items() const { return m_kind == PageMenuKind::Menu || m_kind == PageMenuKind::Submenu; }
    bool is_item() const { return m_kind != PageMenuKind::Menu; }
    bool is_separator() const {
        return m_kind == PageMenuKind::Predefined && predefined == PredefinedItem::Separator;
    }

    const std::vector<std::shared_ptr<PageMenuNode>>& items() const { return m_items; }
    // The menus and submenus that hold it, once for each place it stands in them.
    const std::vector<PageMenuNode*>& holders() const { return m_holders; }

    // Puts `items` at `position` (0 to the count held), all or none: refused when this holds no items, an
    // item is a menu, the position is out of range, or the result would hold itself or pass a bound.
    Result<void> insert(std::size_t position, std::span<const std::shared_ptr<PageMenuNode>> items);
    // Takes out the item at `position` and gives it.
    Result<std::shared_ptr<PageMenuNode>> remove_at(std::size_t position);
    // Takes out the first place `item` stands in.
    Result<void> remove(const PageMenuNode& item);
    // The first item with `id`, among its own items first, then in its submenus (depth first).
    std::shared_ptr<PageMenuNode> find(const std::string& id) const;
    // Whether `other` is this or stands in it, at any depth.
    bool reaches(const PageMenuNode& other) const;
    // Whether this is `menu` or stands in it, at any depth: found from this node up.
    bool held_by(const PageMenuNode& menu) const;
    // The item (at any depth) whose serial is `serial`, or null.
    std::shared_ptr<PageMenuNode> find_serial(std::uint64_t serial) const;
    // Its look has changed (or what it holds has): the entries made for it and for the menus above it are
    // made again when next asked for. Whoever changes what the page reads calls it.
    void touch() const;

    // What the page reads and changes.
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::optional<std::string> accelerator; // canonical (platform/core/accelerator.hpp)
    std::optional<MenuIcon> icon;
    // Keeps the icon's pixels counted in the page's share while the item holds them.
    ResourceTable::Hold icon_hold;
    PredefinedItem predefined = PredefinedItem::Separator; // for Predefined only
    bool mnemonic = false;                                 // see MenuItemOptions
    // The page's id for it in its resource table, while it has one.
    std::optional<std::uint64_t> rid;
    std::function<void(const PageMenuNode&)> on_end;

private:
    template <typename Next>
    static bool linked(const PageMenuNode& from, const PageMenuNode& to, Next next);

    PageMenuKind m_kind;
    std::string m_id;
    std::uint64_t m_serial;
    std::vector<std::shared_ptr<PageMenuNode>> m_items;
    std::vector<PageMenuNode*> m_holders;
    // The entry made for it, shared by every snapshot until it changes: a snapshot after one change makes
    // only the entries from the changed one up, and the backends pass over the ones they showed before.
    mutable std::optional<MenuItem> m_entry;
    friend MenuItem page_menu_entry(const PageMenuNode& item);
};

// The entries `menu` shows, for the backends: each entry's tag is its node's serial (find_serial), so that
// an activation finds the node. The items with no counterpart here (HideOthers, ShowAll, Services) are left
// out. An item that has not changed since gives the entry it gave before.
std::vector<MenuItem> page_menu_entries(const PageMenuNode& menu);
// The entry of one item, with its submenu's entries.
MenuItem page_menu_entry(const PageMenuNode& item);

// The name of a predefined item as the page writes it ("SelectAll"), and back.
std::string_view predefined_item_name(PredefinedItem item);
std::optional<PredefinedItem> predefined_item_named(std::string_view name);
// Its text when the page gives none ("Quit <product>"), and its fixed shortcut, if any.
std::string predefined_item_text(PredefinedItem item, std::string_view product);
std::optional<std::string> predefined_item_accelerator(PredefinedItem item);
// Whether Linux shows it at all.
bool predefined_item_shown(PredefinedItem item);

} // namespace zs
