/*
 * Carries out the page's menu commands on PageMenuNode objects, which PageMenus finds by the
 * calling webview's label and a rid. The menu_args readers first bound and check the arguments; a
 * MenuState method then looks up its nodes, changes them, reports the change through
 * PageMenus::changed and resolves the call. Lookups that return a pointer or an optional reject
 * the call themselves, so their callers just return; those that return a Result leave the
 * rejection to the caller. Replacement values are parsed or found before a node is touched, so a
 * refused setter leaves it as it was.
 */
#include "platform/services/menu/menu_state.hpp"

#include "platform/core/accelerator.hpp"
#include "platform/services/image/page_image.hpp"
#include "platform/services/menu/default_menu.hpp"
#include "platform/services/menu/menu_display.hpp"
#include "platform/services/menu/page_menus.hpp"
#include "platform/services/resources/resource_table.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <fmt/format.h>

namespace zs {

using namespace menu_args;

namespace {

// The refusal texts for ids spell out 64, so they have to change along with this limit.
constexpr std::size_t kMaxIdBytes = 64;
constexpr std::size_t kMaxLabelBytes = 1024;

struct KindName {
    PageMenuKind kind;
    std::string_view name;
};
// Read in both directions: from the page's "kind" to the enum when a node is made, and back to the
// name when one is described.
constexpr std::array<KindName, 6> kKinds{{
    {PageMenuKind::Menu, "Menu"},
    {PageMenuKind::Text, "MenuItem"},
    {PageMenuKind::Check, "Check"},
    {PageMenuKind::Icon, "Icon"},
    {PageMenuKind::Submenu, "Submenu"},
    {PageMenuKind::Predefined, "Predefined"},
}};

// Dereferences the search result unchecked, so each PageMenuKind needs a row in kKinds.
std::string_view kind_name(PageMenuKind kind) {
    return std::ranges::find(kKinds, kind, &KindName::kind)->name;
}

// Bounds a list while the arguments are read, before its rids are looked up.
void refuse_many(ArgumentReader& args, const std::vector<std::uint64_t>& items) {
    if (items.size() > max_page_menu_items)
        args.refuse("items", fmt::format("must hold at most {} items", max_page_menu_items));
}

void reject(const CommandCall& call, std::string_view why) {
    call.resolver.reject(std::string(why));
}

// Submenus and predefined items are left out: make drops a shortcut given for them, and
// set_accelerator rejects one.
bool takes_accelerator(const PageMenuNode& node) {
    return node.kind() == PageMenuKind::Text || node.kind() == PageMenuKind::Check ||
           node.kind() == PageMenuKind::Icon;
}

} // namespace

namespace menu_args {

// Reads all the fields before judging them, because which ones matter depends on the kind. Fields
// that do not suit the kind are not refused here; make ignores them.
NewNode NewNode::read(ArgumentReader& args) {
    NewNode read;
    const auto kind = args.required<std::string>("kind");
    read.id = args.optional<std::string>("id");
    read.text = args.optional<std::string>("text");
    read.enabled = args.optional<bool>("enabled", true);
    read.accelerator = args.optional<std::string>("accelerator");
    read.checked = args.optional<bool>("checked", false);
    read.icon = args.optional<std::uint64_t>("icon");
    const auto item = args.optional<std::string>("item");
    read.items = args.optional<std::vector<std::uint64_t>>("items", {});
    // After a failed read the values may be mere placeholders, so checking them further would only
    // judge what the page never sent.
    if (args.failed())
        return read;
    auto known = std::ranges::find(kKinds, kind, &KindName::name);
    if (known == kKinds.end()) {
        args.refuse("kind", "must be one of 'Menu', 'MenuItem', 'Check', 'Icon', 'Submenu', 'Predefined'");
        return read;
    }
    read.kind = known->kind;
    // An id is optional, but one that is given must not be empty. The cast to unsigned char is
    // needed because isalnum is undefined for negative values, which bytes above 127 can be where
    // char is signed.
    if (read.id) {
        const bool fits =
            !read.id->empty() && read.id->size() <= kMaxIdBytes && std::ranges::all_of(*read.id, [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
            });
        if (!fits)
            args.refuse("id", "must be 1 to 64 of A-Z a-z 0-9 _ - .");
    }
    args.refuse_longer("text", read.text, max_page_menu_text_bytes);
    args.refuse_longer("accelerator", read.accelerator, max_accelerator_bytes);
    refuse_many(args, read.items);
    // Only a predefined item needs "item". A missing name and an unknown one get different
    // messages, and read.item is set only when the name is known.
    if (read.kind == PageMenuKind::Predefined) {
        auto named = item ? predefined_item_named(*item) : std::nullopt;
        if (!item)
            args.refuse("item", "is missing");
        else if (!named)
            args.refuse("item", "must name a predefined item, such as 'Copy' or 'Separator'");
        else
            read.item = *named;
    }
    return read;
}

Rid Rid::read(ArgumentReader& args) {
    return {.rid = args.required<std::uint64_t>("rid")};
}

Items Items::read(ArgumentReader& args) {
    Items read{.rid = args.required<std::uint64_t>("rid"),
               .items = args.required<std::vector<std::uint64_t>>("items")};
    refuse_many(args, read.items);
    return read;
}

// Builds on Items::read, so the limit on the number of items holds for insert as it does for
// append and prepend.
InsertItems InsertItems::read(ArgumentReader& args) {
    Items items = Items::read(args);
    return {.items = std::move(items), .position = args.required<std::uint64_t>("position")};
}

RemoveItem RemoveItem::read(ArgumentReader& args) {
    return {.rid = args.required<std::uint64_t>("rid"), .item = args.required<std::uint64_t>("item")};
}

Position Position::read(ArgumentReader& args) {
    return {.rid = args.required<std::uint64_t>("rid"), .position = args.required<std::uint64_t>("position")};
}

// Checks only the length of the id, not its characters, as it is used for a search and not to name
// a new node.
GetItem GetItem::read(ArgumentReader& args) {
    GetItem read{.rid = args.required<std::uint64_t>("rid"), .id = args.required<std::string>("id")};
    if (!args.failed() && read.id.size() > kMaxIdBytes)
        args.refuse("id", "must be at most 64 bytes");
    return read;
}

// A missing label stands for the calling window, which window_of fills in later.
InWindow InWindow::read(ArgumentReader& args) {
    InWindow read{.rid = args.required<std::uint64_t>("rid"), .label = args.optional<std::string>("label")};
    args.refuse_longer("label", read.label, kMaxLabelBytes);
    return read;
}

// The text is only bounded here and is parsed in set_accelerator. Leaving it out is how a page
// clears the shortcut.
SetAccelerator SetAccelerator::read(ArgumentReader& args) {
    SetAccelerator read{.rid = args.required<std::uint64_t>("rid"),
                        .accelerator = args.optional<std::string>("accelerator")};
    args.refuse_longer("accelerator", read.accelerator, max_accelerator_bytes);
    return read;
}

// A missing icon clears the one the item has.
SetIcon SetIcon::read(ArgumentReader& args) {
    return {.rid = args.required<std::uint64_t>("rid"), .icon = args.optional<std::uint64_t>("icon")};
}

SetText SetText::read(ArgumentReader& args) {
    SetText read{.rid = args.required<std::uint64_t>("rid"), .text = args.required<std::string>("text")};
    if (!args.failed() && read.text.size() > max_page_menu_text_bytes)
        args.refuse("text", fmt::format("must be at most {} bytes", max_page_menu_text_bytes));
    return read;
}

} // namespace menu_args

// Builds the node completely and hands it to PageMenus last, so a bad shortcut, icon or child
// rejects the call before the new node has a rid.
void MenuState::make(const CommandCall& call, NewNode args) {
    const std::string id = args.id ? std::move(*args.id) : fresh_platform_id();
    auto node = std::make_shared<PageMenuNode>(args.kind, id);
    // A predefined item without a text gets the standard one, which may use the product name.
    // Other items start with an empty text, and a Menu is given none.
    if (args.kind == PageMenuKind::Predefined) {
        node->predefined = args.item;
        node->text = args.text.value_or(predefined_item_text(args.item, m_menus->product_name()));
    } else if (args.kind != PageMenuKind::Menu) {
        node->text = args.text.value_or("");
    }
    node->enabled = args.enabled;
    // Only a check item can start checked; the flag is dropped for other kinds.
    node->checked = args.kind == PageMenuKind::Check && args.checked;
    // Stores the canonical spelling, not the page's, so that equal shortcuts written differently
    // end up the same on the node.
    if (args.accelerator && takes_accelerator(*node)) {
        auto parsed = parse_accelerator(*args.accelerator);
        if (!parsed)
            return reject(call, parsed.error().message());
        node->accelerator = parsed->canonical();
    }
    // The hold is stored beside the pixels so that they stay accounted for as long as the node
    // keeps them.
    if (args.icon && args.kind == PageMenuKind::Icon) {
        auto icon = icon_of(call, *args.icon);
        if (!icon)
            return reject(call, icon.error().message());
        node->icon = std::move(icon->first);
        node->icon_hold = std::move(icon->second);
    }
    // Items given for a kind that holds none are ignored. An empty list skips the lookup and the
    // insertion altogether.
    if (node->holds_items() && !args.items.empty()) {
        auto items = items_of(call, args.items);
        if (!items)
            return reject(call, items.error().message());
        if (auto inserted = node->insert(0, *items); !inserted)
            return reject(call, inserted.error().message());
    }
    auto rid = m_menus->keep(call.webview_label, node);
    if (!rid)
        return reject(call, rid.error().message());
    call.resolver.resolve({{"id", id}, {"rid", *rid}});
}

// Serves append, prepend and insert. All the rids are resolved before the menu is touched, so one
// unknown rid in the list means nothing is inserted.
void MenuState::insert(const CommandCall& call, const Items& args, std::optional<std::uint64_t> position) {
    auto menu = container(call, args.rid);
    if (!menu)
        return;
    auto items = items_of(call, args.items);
    if (!items)
        return reject(call, items.error().message());
    // No position means the end, taken from the current number of items: with three items, append
    // inserts at 3. A position from the page goes to the node as given, and its insert decides
    // whether it fits.
    const std::size_t at = position ? static_cast<std::size_t>(*position) : menu->items().size();
    if (auto inserted = menu->insert(at, *items); !inserted)
        return reject(call, inserted.error().message());
    m_menus->changed(*menu);
    call.resolver.resolve(nullptr);
}

// Tells two failures apart: a rid that names no item at all, and an item that exists but is not in
// this menu.
void MenuState::remove(const CommandCall& call, const RemoveItem& args) {
    auto menu = container(call, args.rid);
    if (!menu)
        return;
    auto item = m_menus->node(call.webview_label, args.item);
    if (!item || !item->is_item())
        return reject(call, fmt::format("no menu item has the rid {}", args.item));
    if (!menu->remove(*item))
        return reject(call, fmt::format("the item {} is not in the menu {}", args.item, args.rid));
    m_menus->changed(*menu);
    call.resolver.resolve(nullptr);
}

// Answers with the description of the item taken out, so the page learns which one stood at that
// position and can go on using it by its rid.
void MenuState::remove_at(const CommandCall& call, const Position& args) {
    auto menu = container(call, args.rid);
    if (!menu)
        return;
    auto removed = menu->remove_at(static_cast<std::size_t>(args.position));
    if (!removed)
        return reject(call, removed.error().message());
    m_menus->changed(*menu);
    answer(call, *removed);
}

// Lists the items in menu order. If one cannot be described the whole call is rejected, so the
// page never gets a partial list.
void MenuState::items(const CommandCall& call, const Rid& args) {
    auto menu = container(call, args.rid);
    if (!menu)
        return;
    nlohmann::json listed = nlohmann::json::array();
    for (const auto& item : menu->items()) {
        auto described = describe(call, item);
        if (!described)
            return reject(call, described.error().message());
        listed.push_back(std::move(*described));
    }
    call.resolver.resolve(listed);
}

// An id that is not found is an ordinary answer, null, and not a rejection.
void MenuState::get(const CommandCall& call, const GetItem& args) {
    auto menu = container(call, args.rid);
    if (!menu)
        return;
    auto found = menu->find(args.id);
    if (!found)
        return call.resolver.resolve(nullptr);
    answer(call, found);
}

// window_of has to come first: it rejects the call when there is no display, which is what makes
// the unchecked display() pointer usable below. The display gets a snapshot of the menu, not the
// node itself.
void MenuState::popup(const CommandCall& call, const InWindow& args) {
    auto menu = container(call, args.rid);
    if (!menu)
        return;
    auto window = window_of(call, args.label);
    if (!window)
        return;
    if (auto shown = m_menus->display()->popup(*window, m_menus->snapshot(call.webview_label, menu)); !shown)
        return reject(call, shown.error().message());
    call.resolver.resolve(nullptr);
}

// Builds the whole tree from default_menu's list of titles and items. Only the root is passed to
// keep; submenus and items get their rids through describe when the page lists or finds them.
void MenuState::create_default(const CommandCall& call) {
    const std::string& product = m_menus->product_name();
    auto predefined = [&](PredefinedItem item) {
        auto node = std::make_shared<PageMenuNode>(PageMenuKind::Predefined, fresh_platform_id());
        node->predefined = item;
        node->text = predefined_item_text(item, product);
        return node;
    };
    auto root = std::make_shared<PageMenuNode>(PageMenuKind::Menu, fresh_platform_id());
    std::vector<std::shared_ptr<PageMenuNode>> bar;
    for (const auto& [text, items] : default_menu(product)) {
        auto submenu = std::make_shared<PageMenuNode>(PageMenuKind::Submenu, fresh_platform_id());
        submenu->text = text;
        // Set only for these submenus; those a page makes through make keep the node's own
        // default.
        submenu->mnemonic = true;
        std::vector<std::shared_ptr<PageMenuNode>> children;
        for (PredefinedItem item : items)
            children.push_back(predefined(item));
        (void)submenu->insert(0, children); // far within every bound
        bar.push_back(std::move(submenu));
    }
    (void)root->insert(0, bar);
    auto rid = m_menus->keep(call.webview_label, root);
    if (!rid)
        return reject(call, rid.error().message());
    call.resolver.resolve({{"id", root->id()}, {"rid", *rid}});
}

// Takes a Menu only, as a submenu cannot be a menu bar. The window that shows it may differ from
// the calling one, so both the window and the webview that owns the menu are passed on.
void MenuState::set_window_menu(const CommandCall& call, std::uint64_t rid, const std::string& window) {
    auto menu = menu_of(call, rid);
    if (!menu)
        return;
    if (!m_menus->display())
        return reject(call, "menus cannot be shown on this system");
    if (auto shown = m_menus->set_window_menu(window, call.webview_label, menu); !shown)
        return reject(call, shown.error().message());
    call.resolver.resolve(nullptr);
}

// Nothing is left to do without a window, since window_of has already rejected the call.
void MenuState::set_as_window_menu(const CommandCall& call, const InWindow& args) {
    if (auto window = window_of(call, args.label))
        set_window_menu(call, args.rid, *window);
}

void MenuState::set_as_app_menu(const CommandCall& call, const Rid& args) {
    // On Linux the application's menu is the menu bar of "main".
    MenuDisplay* display = m_menus->display();
    // Without a display this check is skipped, and set_window_menu rejects the call with the
    // message for systems that show no menus.
    if (display && !display->has_window("main"))
        return reject(call, "there is no window 'main' to carry the application menu");
    set_window_menu(call, args.rid, "main");
}

// Checks that the rid names a submenu and then succeeds without doing anything, so a page written
// for both systems need not tell them apart.
void MenuState::macos_only(const CommandCall& call, const Rid& args) {
    auto node = m_menus->node(call.webview_label, args.rid);
    if (!node || node->kind() != PageMenuKind::Submenu)
        return reject(call, fmt::format("no submenu has the rid {}", args.rid));
    call.resolver.resolve(nullptr);
}

void MenuState::text(const CommandCall& call, const Rid& args) {
    if (auto node = item(call, args.rid))
        call.resolver.resolve(node->text);
}

// A separator is refused, while the text of other predefined items can be replaced.
void MenuState::set_text(const CommandCall& call, SetText args) {
    auto node = item(call, args.rid);
    if (!node)
        return;
    if (node->is_separator())
        return reject(call, fmt::format("the item {} is a separator, which shows no text", args.rid));
    node->text = std::move(args.text);
    done(call, *node);
}

void MenuState::is_enabled(const CommandCall& call, const Rid& args) {
    if (auto node = item(call, args.rid))
        call.resolver.resolve(node->enabled);
}

void MenuState::set_enabled(const CommandCall& call, const SetFlag<kEnabled>& args) {
    if (auto node = item(call, args.rid)) {
        node->enabled = args.on;
        done(call, *node);
    }
}

void MenuState::is_checked(const CommandCall& call, const Rid& args) {
    if (auto node = check_item(call, args.rid))
        call.resolver.resolve(node->checked);
}

void MenuState::set_checked(const CommandCall& call, const SetFlag<kChecked>& args) {
    if (auto node = check_item(call, args.rid)) {
        node->checked = args.on;
        done(call, *node);
    }
}

// The new text is parsed before the node is touched, so a shortcut that does not parse leaves the
// old one in place. With no text, canonical stays empty and clears it.
void MenuState::set_accelerator(const CommandCall& call, const SetAccelerator& args) {
    auto node = item(call, args.rid);
    if (!node)
        return;
    if (!takes_accelerator(*node))
        return reject(call, fmt::format("the item {} takes no shortcut of its own", args.rid));
    std::optional<std::string> canonical;
    if (args.accelerator) {
        auto parsed = parse_accelerator(*args.accelerator);
        if (!parsed)
            return reject(call, parsed.error().message());
        canonical = parsed->canonical();
    }
    node->accelerator = std::move(canonical);
    done(call, *node);
}

void MenuState::set_icon(const CommandCall& call, const SetIcon& args) {
    auto node = item(call, args.rid);
    if (!node)
        return;
    if (node->kind() != PageMenuKind::Icon)
        return reject(call, fmt::format("the item {} is not an icon item", args.rid));
    // Both stay empty when no icon is given, so the assignments below clear the picture and
    // release its hold together. A failed lookup returns before either is replaced.
    std::optional<MenuIcon> icon;
    ResourceTable::Hold hold;
    if (args.icon) {
        auto found = icon_of(call, *args.icon);
        if (!found)
            return reject(call, found.error().message());
        icon = std::move(found->first);
        hold = std::move(found->second);
    }
    node->icon = std::move(icon);
    node->icon_hold = std::move(hold); // the pixels it held before go back unless held elsewhere
    done(call, *node);
}

// The common end of the setters: the node must already hold its new value, because changed is told
// of it before the page gets its answer.
void MenuState::done(const CommandCall& call, const PageMenuNode& node) {
    m_menus->changed(node);
    call.resolver.resolve(nullptr);
}

// Gives an item in the form the page knows it by. rid_of can fail, and that error is returned and
// not rejected here, so items can stop in the middle of its list.
Result<nlohmann::json> MenuState::describe(const CommandCall& call,
                                           const std::shared_ptr<PageMenuNode>& node) {
    auto rid = m_menus->rid_of(call.webview_label, node);
    if (!rid)
        return fail(rid.error());
    return nlohmann::json{{"id", node->id()}, {"kind", kind_name(node->kind())}, {"rid", *rid}};
}

void MenuState::answer(const CommandCall& call, const std::shared_ptr<PageMenuNode>& node) {
    auto described = describe(call, node);
    if (!described)
        return reject(call, described.error().message());
    call.resolver.resolve(*described);
}

// Accepts a menu or a submenu. On null the call has already been answered, so a caller must return
// without resolving or rejecting it again.
std::shared_ptr<PageMenuNode> MenuState::container(const CommandCall& call, std::uint64_t rid) {
    auto node = m_menus->node(call.webview_label, rid);
    if (!node || !node->holds_items()) {
        reject(call, fmt::format("no menu or submenu has the rid {}", rid));
        return nullptr;
    }
    return node;
}

// Narrower than container: a submenu is rejected here, although it holds items too.
std::shared_ptr<PageMenuNode> MenuState::menu_of(const CommandCall& call, std::uint64_t rid) {
    auto node = m_menus->node(call.webview_label, rid);
    if (!node || node->kind() != PageMenuKind::Menu) {
        reject(call, fmt::format("no menu has the rid {}", rid));
        return nullptr;
    }
    return node;
}

// Accepts whatever can stand in a menu, submenus included. A rid that names a Menu gets the same
// message as one that names nothing.
std::shared_ptr<PageMenuNode> MenuState::item(const CommandCall& call, std::uint64_t rid) {
    auto node = m_menus->node(call.webview_label, rid);
    if (!node || !node->is_item()) {
        reject(call, fmt::format("no menu item has the rid {}", rid));
        return nullptr;
    }
    return node;
}

// A null from item passes straight through, because that call is rejected already and a second
// rejection must not follow.
std::shared_ptr<PageMenuNode> MenuState::check_item(const CommandCall& call, std::uint64_t rid) {
    auto node = item(call, rid);
    if (node && node->kind() != PageMenuKind::Check) {
        reject(call, fmt::format("the item {} is not a check item", rid));
        return nullptr;
    }
    return node;
}

// Keeps the order of the rids and stops at the first that is unknown or names a Menu. It does not
// look for repeats: a rid listed twice yields the same node twice, and insert has to deal with
// that.
Result<std::vector<std::shared_ptr<PageMenuNode>>>
MenuState::items_of(const CommandCall& call, const std::vector<std::uint64_t>& rids) {
    std::vector<std::shared_ptr<PageMenuNode>> items;
    items.reserve(rids.size());
    for (std::uint64_t rid : rids) {
        auto node = m_menus->node(call.webview_label, rid);
        if (!node)
            return fail_message(fmt::format("no menu item has the rid {}", rid));
        if (!node->is_item())
            return fail_message(fmt::format("the rid {} is a menu, which cannot stand in another menu", rid));
        items.push_back(std::move(node));
    }
    return items;
}

// Finds the image under the calling webview's label and returns its pixels with the hold that
// accounts for them; the caller must store both. The pixel pointer uses shared_ptr's aliasing
// form: it points at rgba but owns the whole PageImage, so the image lives as long as an icon uses
// it.
Result<std::pair<MenuIcon, ResourceTable::Hold>> MenuState::icon_of(const CommandCall& call,
                                                                    std::uint64_t rid) const {
    auto image = m_table->find<PageImage>(call.webview_label, rid);
    if (!image)
        return fail_message(fmt::format("no image has the rid {}", rid));
    // The pixels count once however many items share them, and still after the page closes the image.
    auto hold = m_table->hold(call.webview_label, image.get(), image->rgba.size());
    if (!hold)
        return fail(hold.error());
    // Shares the image's pixels, which never change: closing the image later changes nothing here.
    return std::pair{MenuIcon{.rgba = std::shared_ptr<const std::vector<std::uint8_t>>(image, &image->rgba),
                              .width = image->width,
                              .height = image->height},
                     std::move(*hold)};
}

// Settles which window a command means and rejects the call itself if there is none. A result also
// proves that the display exists, which popup relies on.
std::optional<std::string> MenuState::window_of(const CommandCall& call,
                                                const std::optional<std::string>& label) {
    const std::string window = label.value_or(call.window_label);
    MenuDisplay* display = m_menus->display();
    if (!display) {
        reject(call, "menus cannot be shown on this system");
        return std::nullopt;
    }
    // The calling window is checked as well, since it may have closed before the command ran. The
    // message depends on whether the page named the window or left it out.
    if (!display->has_window(window)) {
        reject(call, label ? "argument 'label' names no window" : "the calling window has gone");
        return std::nullopt;
    }
    return window;
}

} // namespace zs
