#pragma once
// Menus as the status items show them: entries (plain text items and separators) and menus that hold
// entries in order. Entries and menus are shared, immutable values: copying one takes another reference,
// and whoever shows a menu keeps its own. Safe from any thread.

#include "platform/core/error.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zs {

class AppHandle;

struct MenuItemOptions {
    std::string id = {};
    std::string text = {}; // shown exactly as written: no mnemonic
    bool enabled = true;
    std::optional<std::string> accelerator = std::nullopt; // e.g. "CmdOrCtrl+Q"; none: no shortcut
};

class MenuItem {
public:
    enum class Kind { Text, Separator };

    // Through the application's backend, which may refuse (see MenuService).
    static Result<MenuItem> create(const AppHandle& app, MenuItemOptions options);
    static Result<MenuItem> separator(const AppHandle& app);

    // For backends: the entries themselves. A separator gets a fresh id of its own.
    static MenuItem make_text(MenuItemOptions options);
    static MenuItem make_separator();

    Kind kind() const { return m_data->kind; }
    const std::string& id() const { return m_data->options.id; }
    const std::string& text() const { return m_data->options.text; }
    bool enabled() const { return m_data->options.enabled; }
    const std::optional<std::string>& accelerator() const { return m_data->options.accelerator; }

private:
    struct Data {
        Kind kind;
        MenuItemOptions options;
    };
    explicit MenuItem(std::shared_ptr<const Data> data) : m_data(std::move(data)) {}
    std::shared_ptr<const Data> m_data;
};

class Menu {
public:
    static Result<Menu> create(const AppHandle& app, std::vector<MenuItem> items);
    // For backends: a menu with a fresh id holding `items` in the given order.
    static Menu make(std::vector<MenuItem> items);

    const std::string& id() const { return m_data->id; }
    const std::vector<MenuItem>& items() const { return m_data->items; }

private:
    struct Data {
        std::string id;
        std::vector<MenuItem> items;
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
