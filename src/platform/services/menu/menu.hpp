#pragma once
// Menus as the backends show them (status items, menu bars, pop-ups): entries (text, check and icon items,
// separators, submenus and the predefined items of the default menu) and menus that hold entries in order.
// Entries and menus are shared, immutable values: copying one takes another reference, and whoever shows a
// menu keeps its own. A change is shown by handing over a new value. Safe from any thread.

#include "platform/core/error.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zs {

class AppHandle;

// What a predefined item runs: the default menu's actions. HideOthers, ShowAll and Services have no
// counterpart on Linux.
enum class PredefinedItem {
    Separator,
    About,
    Hide,
    HideOthers,
    ShowAll,
    Services,
    Quit,
    CloseWindow,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    Fullscreen,
    Minimize,
    Maximize,
};

// Straight RGBA pixels, row by row; copies share them.
struct MenuIcon {
    std::shared_ptr<const std::vector<std::uint8_t>> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct MenuItemOptions {
    std::string id = {};
    std::string text = {}; // shown exactly as written: no mnemonic, unless `mnemonic`
    bool enabled = true;
    // The canonical form of platform/core/accelerator.hpp, e.g. "Control+Shift+Q"; none: no shortcut.
    std::optional<std::string> accelerator = std::nullopt;
    bool checked = false;                        // a check item's state
    std::optional<MenuIcon> icon = std::nullopt; // an icon item's picture
    std::optional<PredefinedItem> predefined = std::nullopt;
    // The text's first character is the entry's access key (the default menu's submenus).
    bool mnemonic = false;
    // What the menu's maker knows the entry by, handed back with its activation; 0 for nothing.
    std::uint64_t tag = 0;
};

class MenuItem {
public:
    enum class Kind { Text, Separator, Check, Icon, Submenu, Predefined };

    // Through the application's backend, which may refuse (see MenuService).
    static Result<MenuItem> create(const AppHandle& app, MenuItemOptions options);
    static Result<MenuItem> separator(const AppHandle& app);

    // For backends: the entries themselves. A separator gets a fresh id of its own.
    static MenuItem make_text(MenuItemOptions options);
    static MenuItem make_separator();
    // Any kind; `children` are a submenu's entries, in order (other kinds have none).
    static MenuItem make(Kind kind, MenuItemOptions options, std::vector<MenuItem> children = {});

    Kind kind() const { return m_data->kind; }
    const std::string& id() const { return m_data->options.id; }
    const std::string& text() const { return m_data->options.text; }
    bool enabled() const { return m_data->options.enabled; }
    const std::optional<std::string>& accelerator() const { return m_data->options.accelerator; }
    bool checked() const { return m_data->options.checked; }
    const std::optional<MenuIcon>& icon() const { return m_data->options.icon; }
    const std::optional<PredefinedItem>& predefined() const { return m_data->options.predefined; }
    bool mnemonic() const { return m_data->options.mnemonic; }
    std::uint64_t tag() const { return m_data->options.tag; }
    const std::vector<MenuItem>& children() const { return m_data->children; }
    // Whether both are the very same value (a copy of one another), so nothing in them differs.
    bool same(const MenuItem& other) const { return m_data == other.m_data; }

private:
    struct Data {
        Kind kind;
        MenuItemOptions options;
        std::vector<MenuItem> children = {};
    };
    explicit MenuItem(std::shared_ptr<const Data> data) : m_data(std::move(data)) {}
    std::shared_ptr<const Data> m_data;
};

// Who hears the activations of one menu's entries: the entry, and the label of the window whose menu bar or
// pop-up it was in (empty for a status item's menu). Called on the main thread, outside the toolkit's own
// handling of the click, so it may change what the menu shows.
using MenuActivation = std::function<void(const MenuItem& item, const std::string& window_label)>;

class Menu {
public:
    static Result<Menu> create(const AppHandle& app, std::vector<MenuItem> items);
    // For backends: a menu with a fresh id holding `items` in the given order. Without `on_activate` its
    // activations go to the application-wide menu listeners (MenuEventHandler).
    static Menu make(std::vector<MenuItem> items, MenuActivation on_activate = nullptr);

    const std::string& id() const { return m_data->id; }
    const std::vector<MenuItem>& items() const { return m_data->items; }
    const MenuActivation& on_activate() const { return m_data->on_activate; }

private:
    struct Data {
        std::string id;
        std::vector<MenuItem> items;
        MenuActivation on_activate = nullptr;
    };
    explicit Menu(std::shared_ptr<const Data> data) : m_data(std::move(data)) {}
    std::shared_ptr<const Data> m_data;
};

// A menu item was chosen, in any menu of the application.
struct MenuEvent {
    std::string id;
};

// Application-wide: called on the main thread for every menu-item activation of the application.
using MenuEventHandler = std::function<void(const AppHandle&, const MenuEvent&)>;

// Ids the platform hands out to separators, menus and status items built without one: unique within the
// process, never "main".
std::string fresh_platform_id();

} // namespace zs
