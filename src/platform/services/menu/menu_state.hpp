#pragma once
// What the page commands of the menu service do: each decodes its arguments into one of the records below,
// and MenuState runs it against the page's menus. Main thread only.

#include "platform/runtime/command_registry.hpp"
#include "platform/services/menu/page_menu.hpp"
#include "platform/services/resources/resource_table.hpp"

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zs {

class PageMenus;

namespace menu_args {

struct NewNode {
    PageMenuKind kind = PageMenuKind::Text;
    std::optional<std::string> id;
    std::optional<std::string> text;
    bool enabled = true;
    std::optional<std::string> accelerator;
    bool checked = false;
    std::optional<std::uint64_t> icon;
    PredefinedItem item = PredefinedItem::Separator;
    std::vector<std::uint64_t> items;
    static NewNode read(ArgumentReader& args);
};

struct Rid {
    std::uint64_t rid = 0;
    static Rid read(ArgumentReader& args);
};

struct Items {
    std::uint64_t rid = 0;
    std::vector<std::uint64_t> items;
    static Items read(ArgumentReader& args);
};

struct InsertItems {
    Items items;
    std::uint64_t position = 0;
    static InsertItems read(ArgumentReader& args);
};

struct RemoveItem {
    std::uint64_t rid = 0;
    std::uint64_t item = 0;
    static RemoveItem read(ArgumentReader& args);
};

struct Position {
    std::uint64_t rid = 0;
    std::uint64_t position = 0;
    static Position read(ArgumentReader& args);
};

struct GetItem {
    std::uint64_t rid = 0;
    std::string id;
    static GetItem read(ArgumentReader& args);
};

// A menu shown in a window: the calling one unless `label` names another.
struct InWindow {
    std::uint64_t rid = 0;
    std::optional<std::string> label;
    static InWindow read(ArgumentReader& args);
};

template <const char* Name>
struct SetFlag {
    std::uint64_t rid = 0;
    bool on = false;
    static SetFlag read(ArgumentReader& args) {
        return {.rid = args.required<std::uint64_t>("rid"), .on = args.required<bool>(Name)};
    }
};

struct SetAccelerator {
    std::uint64_t rid = 0;
    std::optional<std::string> accelerator;
    static SetAccelerator read(ArgumentReader& args);
};

struct SetIcon {
    std::uint64_t rid = 0;
    std::optional<std::uint64_t> icon;
    static SetIcon read(ArgumentReader& args);
};

struct SetText {
    std::uint64_t rid = 0;
    std::string text;
    static SetText read(ArgumentReader& args);
};
inline constexpr char kEnabled[] = "enabled";
inline constexpr char kChecked[] = "checked";

} // namespace menu_args

class MenuState {
public:
    MenuState(std::shared_ptr<PageMenus> menus, std::shared_ptr<ResourceTable> table)
        : m_menus(std::move(menus)), m_table(std::move(table)) {}

    void make(const CommandCall& call, menu_args::NewNode args);

    // Puts items at `position`, or at the end when there is none.
    void insert(const CommandCall& call, const menu_args::Items& args, std::optional<std::uint64_t> position);

    void remove(const CommandCall& call, const menu_args::RemoveItem& args);

    void remove_at(const CommandCall& call, const menu_args::Position& args);

    void items(const CommandCall& call, const menu_args::Rid& args);

    void get(const CommandCall& call, const menu_args::GetItem& args);

    void popup(const CommandCall& call, const menu_args::InWindow& args);

    void create_default(const CommandCall& call);

    void set_window_menu(const CommandCall& call, std::uint64_t rid, const std::string& window);

    void set_as_window_menu(const CommandCall& call, const menu_args::InWindow& args);

    void set_as_app_menu(const CommandCall& call, const menu_args::Rid& args);

    // The macOS application's Window and Help menus: a submenu is accepted, and nothing changes here.
    void macos_only(const CommandCall& call, const menu_args::Rid& args);

    void text(const CommandCall& call, const menu_args::Rid& args);

    void set_text(const CommandCall& call, menu_args::SetText args);

    void is_enabled(const CommandCall& call, const menu_args::Rid& args);

    void set_enabled(const CommandCall& call, const menu_args::SetFlag<menu_args::kEnabled>& args);

    void is_checked(const CommandCall& call, const menu_args::Rid& args);

    void set_checked(const CommandCall& call, const menu_args::SetFlag<menu_args::kChecked>& args);

    void set_accelerator(const CommandCall& call, const menu_args::SetAccelerator& args);

    void set_icon(const CommandCall& call, const menu_args::SetIcon& args);

private:
    void done(const CommandCall& call, const PageMenuNode& node);

    Result<nlohmann::json> describe(const CommandCall& call, const std::shared_ptr<PageMenuNode>& node);

    void answer(const CommandCall& call, const std::shared_ptr<PageMenuNode>& node);

    // The page's node `rid` when it holds items, or null once the call is rejected.
    std::shared_ptr<PageMenuNode> container(const CommandCall& call, std::uint64_t rid);

    std::shared_ptr<PageMenuNode> menu_of(const CommandCall& call, std::uint64_t rid);

    std::shared_ptr<PageMenuNode> item(const CommandCall& call, std::uint64_t rid);

    std::shared_ptr<PageMenuNode> check_item(const CommandCall& call, std::uint64_t rid);

    Result<std::vector<std::shared_ptr<PageMenuNode>>> items_of(const CommandCall& call,
                                                                const std::vector<std::uint64_t>& rids);

    // The icon of the page's image `rid` and the claim that counts its pixels, or why there is none (no
    // such image, or its pixels do not fit in the page's share).
    Result<std::pair<MenuIcon, ResourceTable::Hold>> icon_of(const CommandCall& call,
                                                             std::uint64_t rid) const;

    // The window `label` names (the caller's when none), or none once the call is rejected.
    std::optional<std::string> window_of(const CommandCall& call, const std::optional<std::string>& label);

    std::shared_ptr<PageMenus> m_menus;
    std::shared_ptr<ResourceTable> m_table;
};

} // namespace zs
