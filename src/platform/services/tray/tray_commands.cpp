/*
 * Lets a web page make, find, change and remove desktop status items through commands. Small
 * argument structs read and bound what the page sent, then handlers registered by init pass it to
 * one shared TrayState, which resolves or rejects the call. A page names an item by a rid, the key
 * of an entry in the resource table; destroying the entry of a page-made item takes that item off
 * the desktop. TrayState also maps web view and id to the rid, so that a lookup by id finds the
 * entry again. The handlers are registered for the main thread, and the state has no lock.
 */
#include "platform/services/tray/tray_commands.hpp"

#include "platform/fs/page_file.hpp"
#include "platform/services/event/event_service.hpp"
#include "platform/services/image/page_image.hpp"
#include "platform/services/menu/page_menus.hpp"
#include "platform/services/resources/resource_table.hpp"
#include "platform/services/tray/status_item_service.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

namespace zs {

namespace {

// The id under which the manifest declares its status item: the one such item a page may reach.
constexpr std::string_view kDeclaredId = "main";
// How the ids fresh_platform_id hands out begin: the program's own items have such ids.
constexpr std::string_view kPlatformIdPrefix = "zs-";
// The refusal texts in NewItem::read and ById::read spell out 64 themselves, so a change here must
// be made there too.
constexpr std::size_t kMaxIdBytes = 64;
constexpr std::size_t kMaxTooltipBytes = 4096;
constexpr std::size_t kMaxTitleBytes = 1024;
constexpr std::size_t kMaxPathBytes = 4096;
// One event name carries double clicks, enter, move and leave as well as clicks; the payload's
// "kind" tells them apart.
constexpr std::string_view kClickEvent = "zs:tray:click";

// A status item as a page holds it. One the page made leaves the desktop when the entry goes (closed,
// or its page's documents gone), and its menu with it; the declared one stays, with the menu it shows.
struct PageStatusItem {
    // Weak, because entries sit in the resource table and must not keep the services alive. Once a
    // service has gone, the destructor skips its part of the work.
    std::weak_ptr<StatusItemService> service;
    std::weak_ptr<PageMenus> menus;
    std::string id;
    // True for an item built by create, false for the declared one taken up by get_by_id. The
    // destructor touches neither item nor menu when it is false.
    bool owned = false;
    // Set by remove_by_id, so that the destructor does not remove the item a second time and
    // lookups treat the entry as gone.
    bool removed = false;
    std::optional<std::string> temp_dir;
    // Counts the copy of a page's image the item shows as its icon.
    ResourceTable::Hold icon_hold;

    PageStatusItem(std::weak_ptr<StatusItemService> items, std::weak_ptr<PageMenus> page_menus,
                   std::string item_id, bool made_by_page)
        : service(std::move(items)), menus(std::move(page_menus)), id(std::move(item_id)),
          owned(made_by_page) {}
    // A copy would have a destructor of its own, and the item would leave the desktop when the
    // first of the two ended.
    PageStatusItem(const PageStatusItem&) = delete;
    PageStatusItem& operator=(const PageStatusItem&) = delete;
    ~PageStatusItem() {
        // The result is dropped because a destructor has no call to answer.
        if (owned && !removed)
            if (auto items = service.lock())
                (void)items->remove_tray(id);
        // This runs for a removed item too: remove_by_id leaves the menu link of an entry it
        // closes to this place.
        if (owned)
            if (auto shown = menus.lock())
                shown->forget_status_item(id);
    }
};

// The arguments of "new". Members that are not given stay null, and create then leaves that part
// of the item out or at its default.
struct NewItem {
    std::optional<std::string> id;
    std::optional<std::uint64_t> icon;
    std::optional<std::string> tooltip;
    std::optional<std::string> title;
    std::optional<std::uint64_t> menu;
    bool icon_as_template = false;
    bool show_menu_on_left_click = true;
    std::optional<std::string> temp_dir_path;
    static NewItem read(ArgumentReader& args) {
        // Designated initializers must follow the order in which the members are declared, and
        // they are evaluated in that order.
        NewItem read{.id = args.optional<std::string>("id"),
                     .icon = args.optional<std::uint64_t>("icon"),
                     .tooltip = args.optional<std::string>("tooltip"),
                     .title = args.optional<std::string>("title"),
                     .menu = args.optional<std::uint64_t>("menu"),
                     .icon_as_template = args.optional<bool>("icon_as_template", false),
                     .show_menu_on_left_click = args.optional<bool>("show_menu_on_left_click", true),
                     .temp_dir_path = args.optional<std::string>("temp_dir_path")};
        // After a failed read the values mean nothing, so the checks below would only add
        // misleading refusals.
        if (args.failed())
            return read;
        if (read.id) {
            // Size is checked before characters, and an empty id is refused because all_of holds
            // for an empty range. "my.item-2" passes; "my item" fails on the space.
            const bool fits =
                !read.id->empty() && read.id->size() <= kMaxIdBytes &&
                std::ranges::all_of(*read.id, [](char c) {
                    // The cast matters: isalnum is undefined for negative values, which a plain
                    // char can have for bytes above 127.
                    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
                });
            if (!fits)
                args.refuse("id", "must be 1 to 64 of A-Z a-z 0-9 _ - .");
            // The program's own items have platform ids: one text for all of them, standing or not, so
            // that a refusal never tells which exist.
            else if (*read.id == kDeclaredId || read.id->starts_with(kPlatformIdPrefix))
                args.refuse("id", "must not be 'main' or begin with '" + std::string(kPlatformIdPrefix) +
                                      "': those are the program's");
        }
        args.refuse_longer("tooltip", read.tooltip, kMaxTooltipBytes);
        args.refuse_longer("title", read.title, kMaxTitleBytes);
        args.refuse_longer("temp_dir_path", read.temp_dir_path, kMaxPathBytes);
        return read;
    }
};

// The argument of the two commands that work by id. Unlike NewItem it accepts "main" and any
// characters, because an unknown id simply matches nothing.
struct ById {
    std::string id;
    static ById read(ArgumentReader& args) {
        ById read{.id = args.required<std::string>("id")};
        // The bound also limits the text that remove_by_id puts back into its refusal.
        if (!args.failed() && read.id.size() > kMaxIdBytes)
            args.refuse("id", "must be at most 64 bytes");
        return read;
    }
};

// Arguments of "set_icon"; a null icon is a valid request and reaches the item as an empty image.
struct SetImage {
    std::uint64_t rid = 0;
    std::optional<std::uint64_t> icon;
    static SetImage read(ArgumentReader& args) {
        return {.rid = args.required<std::uint64_t>("rid"), .icon = args.optional<std::uint64_t>("icon")};
    }
};

// Arguments of "set_menu"; a null menu asks for the item to have none.
struct SetMenu {
    std::uint64_t rid = 0;
    std::optional<std::uint64_t> menu;
    static SetMenu read(ArgumentReader& args) {
        return {.rid = args.required<std::uint64_t>("rid"), .menu = args.optional<std::uint64_t>("menu")};
    }
};

// A text member that may be null, bounded.
template <const char* Name, std::size_t Bound>
struct SetText {
    std::uint64_t rid = 0;
    std::optional<std::string> text;
    static SetText read(ArgumentReader& args) {
        SetText read{.rid = args.required<std::uint64_t>("rid"), .text = args.optional<std::string>(Name)};
        if (!args.failed())
            args.refuse_longer(Name, read.text, Bound);
        return read;
    }
};
// The names are arrays with static storage because a string literal cannot be a template argument.
// SetText and SetFlag take their address, so each name gives a distinct type.
constexpr char kTooltip[] = "tooltip";
constexpr char kTitle[] = "title";
constexpr char kPath[] = "path";
using SetTooltip = SetText<kTooltip, kMaxTooltipBytes>;
using SetTitle = SetText<kTitle, kMaxTitleBytes>;
using SetTempDir = SetText<kPath, kMaxPathBytes>;

// A rid and one boolean named Name. Both are required: leaving the flag out is an error, not
// false.
template <const char* Name>
struct SetFlag {
    std::uint64_t rid = 0;
    bool on = false;
    static SetFlag read(ArgumentReader& args) {
        return {.rid = args.required<std::uint64_t>("rid"), .on = args.required<bool>(Name)};
    }
};
constexpr char kVisible[] = "visible";
constexpr char kAsTemplate[] = "as_template";
constexpr char kOnLeft[] = "on_left";

void reject(const CommandCall& call, const std::string& why) {
    call.resolver.reject(why);
}

// The directory `path` as it really is, when it is one inside the application cache directory.
Result<std::string> cache_subdirectory(const AppHandle& app, const std::string& path) {
    auto cache = app.path().app_cache_dir();
    // Without a known cache directory the list stays empty, so no directory is named as permitted.
    std::vector<std::filesystem::path> dirs;
    if (cache)
        dirs.push_back(std::move(*cache));
    // Whatever the cause of a failure, the page gets one fixed text, so it cannot tell a missing
    // directory from one outside the cache. On success the path from the opened directory is
    // returned, not the text the page sent.
    auto dir = fs::open_page_directory(path, dirs, "temporary directory");
    if (!dir)
        return fail_message(
            "the temporary directory must be an existing directory inside the application cache "
            "directory");
    return std::move(dir->path);
}

// The names are part of the event payload that pages compare against. The switch has no default,
// so that a compiler can warn about a new enumerator; the last return serves values outside the
// enumeration.
const char* button_name(MouseButton button) {
    switch (button) {
    case MouseButton::Left:
        return "Left";
    case MouseButton::Right:
        return "Right";
    case MouseButton::Middle:
        return "Middle";
    }
    return "Left";
}

// Built like button_name: the strings go to pages, and a value outside the enumeration is reported
// as a click.
const char* kind_name(TrayIconEvent::Kind kind) {
    switch (kind) {
    case TrayIconEvent::Kind::Click:
        return "Click";
    case TrayIconEvent::Kind::DoubleClick:
        return "DoubleClick";
    case TrayIconEvent::Kind::Enter:
        return "Enter";
    case TrayIconEvent::Kind::Move:
        return "Move";
    case TrayIconEvent::Kind::Leave:
        return "Leave";
    }
    return "Click";
}

// The state behind the handlers, which share it by shared_ptr and so keep it alive while they are
// registered. Its public commands answer the call once on each path; helpers such as item_of may
// already have rejected it, and then the caller must return without a further answer.
class TrayState {
public:
    TrayState(std::shared_ptr<ResourceTable> table, std::shared_ptr<StatusItemService> items,
              std::weak_ptr<EventService> events, std::shared_ptr<PageMenus> menus)
        : m_table(std::move(table)), m_items(std::move(items)), m_events(std::move(events)),
          m_menus(std::move(menus)) {}

    // Builds an item in an order that keeps failures cheap: menu, icon and directory are checked
    // before anything reaches the desktop. After build_tray, the entry is what undoes the work: an
    // early return destroys it, which removes the item and forgets its menu.
    void create(const CommandCall& call, NewItem args) {
        TrayOptions options;
        std::shared_ptr<PageMenuNode> menu;
        if (args.menu) {
            menu = menu_of(call, *args.menu);
            if (!menu)
                return reject(call, no_menu(*args.menu));
            // The item is built with a snapshot of the menu; set_status_item_menu further down
            // links it to the live menu for later changes.
            options.menu = m_menus->snapshot(call.webview_label, menu);
        }
        options.id = args.id;
        ResourceTable::Hold icon_hold;
        // The icon's bytes are charged to the page before the item exists, so a page over its
        // share is refused with nothing to undo.
        if (args.icon) {
            auto image = image_of(call, *args.icon);
            if (!image)
                return reject(call, image.error().message());
            icon_hold = std::move(image->second);
            options.image = std::move(image->first);
        }
        std::optional<std::string> temp_dir;
        if (args.temp_dir_path) {
            auto dir = cache_subdirectory(call.app, *args.temp_dir_path);
            if (!dir)
                return reject(call, dir.error().message());
            temp_dir = std::move(*dir);
        }
        options.tooltip = args.tooltip;
        options.icon_as_template = args.icon_as_template;
        options.show_menu_on_left_click = args.show_menu_on_left_click;
        // The handler outlives this call, so it captures copies: the page's label and a weak
        // reference to the event service. Events go to the web view that made the item, and are
        // dropped once the service has gone.
        options.on_icon_event = [events = m_events, label = call.webview_label](const TrayIcon&,
                                                                                const TrayIconEvent& event) {
            if (auto service = events.lock())
                (void)service->emit_to(
                    EventTarget{EventTarget::Kind::Webview, label}, kClickEvent,
                    {{"id", event.id},
                     {"kind", kind_name(event.kind)},
                     {"button", button_name(event.button)},
                     {"button_state", event.button_state == MouseButtonState::Up ? "Up" : "Down"},
                     {"x", event.x},
                     {"y", event.y}});
        };
        // From here on the id comes from the result, because args.id may be null.
        auto id = m_items->build_tray(std::move(options));
        if (!id)
            return reject(call, id.error().message());
        // The entry is made straight after the item, before any further step that can fail, so
        // that no return leaves an item without an owner.
        auto entry = std::make_shared<PageStatusItem>(m_items, m_menus, *id, true);
        entry->temp_dir = std::move(temp_dir);
        entry->icon_hold = std::move(icon_hold);
        if (menu) // shown already: the item was built with it
            (void)m_menus->set_status_item_menu(*id, call.webview_label, menu, false);
        // The title is not among the options set above; it is applied as a change to the finished
        // item.
        if (args.title)
            if (auto titled = m_items->change_tray(*id, TrayChange{.title = *args.title}); !titled)
                return reject(call, titled.error().message()); // the entry's end removes the item
        // If the table refuses the entry, the local pointer is its last owner and the item goes
        // when this method returns.
        auto rid = m_table->add(call.webview_label, entry);
        if (!rid)
            return reject(call, rid.error().message());
        // Assignment replaces an old rid that may still be noted for this id. If the page closed
        // rid 5 for "a" and makes "a" again as rid 9, the map now says 9.
        m_rids[{call.webview_label, *id}] = *rid;
        call.resolver.resolve({{"rid", *rid}, {"id", *id}});
    }

    // Answers with a rid, or null when the page may not reach the item or it does not exist. An id
    // that belongs to the program or another page gets the same null as an unknown one.
    void get_by_id(const CommandCall& call, const ById& args) {
        // Asking twice gives the same rid, not a second entry for one item.
        if (auto rid = held(call.webview_label, args.id))
            return call.resolver.resolve(*rid);
        if (args.id != kDeclaredId) // the program's own items and other pages' are not this page's
            return call.resolver.resolve(nullptr);
        // The declared item, if it stands: a change of nothing tells.
        if (!m_items->change_tray(args.id, TrayChange{}))
            return call.resolver.resolve(nullptr);
        // Marked as not made by the page, so closing the rid or leaving the page does not take the
        // declared item off the desktop.
        auto rid = m_table->add(call.webview_label,
                                std::make_shared<PageStatusItem>(m_items, m_menus, args.id, false));
        if (!rid)
            return reject(call, rid.error().message());
        m_rids[{call.webview_label, args.id}] = *rid;
        call.resolver.resolve(*rid);
    }

    // There are two ways to remove: an item the page holds goes through its entry, and the
    // declared item can also be removed by a page that never asked for its rid.
    void remove_by_id(const CommandCall& call, const ById& args) {
        auto rid = held(call.webview_label, args.id);
        // With no entry, nothing else would drop the menu link, so this branch calls
        // forget_status_item itself. The empty change first tests whether the item stands; if not,
        // the call ends in the refusal below.
        if (!rid && args.id == kDeclaredId && m_items->change_tray(args.id, TrayChange{})) {
            if (auto removed = m_items->remove_tray(args.id); !removed)
                return reject(call, removed.error().message());
            if (m_menus)
                m_menus->forget_status_item(args.id);
            return call.resolver.resolve(nullptr);
        }
        if (!rid)
            return reject(call, "no tray icon has the id `" + args.id + "`");
        // The pointer is not null: held found this entry a moment ago, and nothing in between
        // closes it.
        auto entry = m_table->find<PageStatusItem>(call.webview_label, *rid);
        entry->removed = true;
        if (auto removed = m_items->remove_tray(entry->id); !removed)
            return reject(call, removed.error().message());
        // The map forgets the rid before the table closes it. The local pointer keeps the entry
        // alive until the method returns; then its destructor runs.
        m_rids.erase({call.webview_label, args.id});
        (void)m_table->close(call.webview_label, *rid);
        call.resolver.resolve(nullptr);
    }

    // Runs `change` on the page's status item `rid`, answering null or why not.
    void change(const CommandCall& call, std::uint64_t rid, TrayChange change) {
        // On null, item_of has already rejected the call, so a plain return is right here and in
        // the other setters.
        auto entry = item_of(call, rid);
        if (!entry)
            return;
        if (auto changed = m_items->change_tray(entry->id, std::move(change)); !changed)
            return reject(call, changed.error().message());
        call.resolver.resolve(nullptr);
    }

    // Shows another image, or none when the icon is null. The old icon and its hold stay in place
    // until change_tray has succeeded.
    void set_icon(const CommandCall& call, const SetImage& args) {
        auto entry = item_of(call, args.rid);
        if (!entry)
            return;
        std::optional<RgbaImage> image;
        ResourceTable::Hold hold;
        if (args.icon) {
            auto found = image_of(call, *args.icon);
            if (!found)
                return reject(call, found.error().message());
            image = std::move(found->first);
            hold = std::move(found->second);
        }
        // The new copy is counted before the old one goes: a refusal changes nothing.
        if (auto changed = m_items->change_tray(entry->id, TrayChange{.image = std::move(image)}); !changed)
            return reject(call, changed.error().message());
        // Assigning releases the hold on the former icon. Until then both copies count, so
        // replacing one 4096-byte icon with another needs 4096 bytes free in the page's share.
        entry->icon_hold = std::move(hold);
        call.resolver.resolve(nullptr);
    }

    void set_menu(const CommandCall& call, const SetMenu& args) {
        std::shared_ptr<PageMenuNode> menu;
        if (args.menu) {
            // The menu is checked before the item, so when both rids are wrong the refusal names
            // the menu.
            menu = menu_of(call, *args.menu);
            if (!menu)
                return reject(call, no_menu(*args.menu));
        }
        auto entry = item_of(call, args.rid);
        if (!entry)
            return;
        // Without a menu service, menu_of finds nothing and a given menu was rejected above. Only
        // a null menu gets here, and it is served by a plain change that removes the menu.
        if (!m_menus)
            return change(call, args.rid, TrayChange{.remove_menu = true});
        // From now on the item follows the menu's changes, until the menu or the item goes.
        if (auto shown = m_menus->set_status_item_menu(entry->id, call.webview_label, menu); !shown)
            return reject(call, shown.error().message());
        call.resolver.resolve(nullptr);
    }

    void set_temp_dir(const CommandCall& call, const SetTempDir& args) {
        auto entry = item_of(call, args.rid);
        if (!entry)
            return;
        // Stays empty for a null path, which clears the kept directory. A refused path returns
        // before the assignment, so the former one remains.
        std::optional<std::string> dir;
        if (args.text) {
            auto checked = cache_subdirectory(call.app, *args.text);
            if (!checked)
                return reject(call, checked.error().message());
            dir = std::move(*checked);
        }
        // Icons reach the desktop as pixels here: nothing is written there; it is kept for the page.
        entry->temp_dir = std::move(dir);
        call.resolver.resolve(nullptr);
    }

    // The page's status item `rid`, or null once the call is rejected.
    std::shared_ptr<PageStatusItem> item_of(const CommandCall& call, std::uint64_t rid) {
        // The lookup includes the caller's label, so a rid held by another web view is not found.
        auto entry = m_table->find<PageStatusItem>(call.webview_label, rid);
        if (!entry || entry->removed) {
            reject(call, "no tray icon has the rid " + std::to_string(rid));
            return nullptr;
        }
        return entry;
    }

private:
    static std::string no_menu(std::uint64_t rid) { return "no menu has the rid " + std::to_string(rid); }

    // The page's menu `rid` (a menu, not a submenu), or null.
    std::shared_ptr<PageMenuNode> menu_of(const CommandCall& call, std::uint64_t rid) const {
        // A missing menu service, an unknown rid and a submenu all give null, and callers report
        // them with the same text.
        auto node = m_menus ? m_menus->node(call.webview_label, rid) : nullptr;
        return node && node->kind() == PageMenuKind::Menu ? node : nullptr;
    }

    // A copy of the page's image `rid` for the desktop, and the claim that counts it in the page's share.
    Result<std::pair<RgbaImage, ResourceTable::Hold>> image_of(const CommandCall& call,
                                                               std::uint64_t rid) const {
        auto image = m_table->find<PageImage>(call.webview_label, rid);
        if (!image)
            return fail_message("no image has the rid " + std::to_string(rid));
        // The size is charged before the copy is made, so a page over its share causes no
        // allocation. At four bytes a pixel, a 32 by 32 image counts 4096 bytes.
        auto hold = m_table->hold(call.webview_label, image->rgba.size());
        if (!hold)
            return fail(hold.error());
        // A copy, so that the icon does not depend on the page keeping its image open.
        auto copy = RgbaImage::copy_of(ImageView{image->rgba, image->width, image->height});
        if (!copy)
            return fail_message("no image has the rid " + std::to_string(rid));
        return std::pair{std::move(*copy), std::move(*hold)};
    }

    // The rid under which the page holds the status item `id`, while it holds it.
    std::optional<std::uint64_t> held(const std::string& label, const std::string& id) {
        // The map is only a hint: the table can drop an entry without telling it. The entry is
        // therefore looked up again and its id compared, and a stale note is erased on the way.
        auto found = m_rids.find({label, id});
        if (found == m_rids.end())
            return std::nullopt;
        auto entry = m_table->find<PageStatusItem>(label, found->second);
        if (!entry || entry->removed || entry->id != id) {
            m_rids.erase(found); // closed, or gone with the page's documents
            return std::nullopt;
        }
        return found->second;
    }

    std::shared_ptr<ResourceTable> m_table;
    std::shared_ptr<StatusItemService> m_items;
    std::weak_ptr<EventService> m_events;
    std::shared_ptr<PageMenus> m_menus;                                  // null: no menus to show
    // The web view is part of the key because several pages can hold the declared item at once,
    // each under a rid of its own.
    std::map<std::pair<std::string, std::string>, std::uint64_t> m_rids; // (web view, id) to rid
};

} // namespace

Result<void> TrayCommands::init(const PluginContext& context) {
    const Services& services = context.app.services();
    // The resource table is required, since rids live in it. The other services may be missing.
    auto table = services.find<ResourceTable>();
    if (!table)
        return fail_message("the tray service needs the resources service");
    auto items = services.find<StatusItemService>();
    if (!items) // a backend without status items: the keys stay unserved
        return {};
    // Neither of the last two services is checked: without events clicks go nowhere, and without
    // menus a request that names one is rejected.
    auto state =
        std::make_shared<TrayState>(table, items, services.find<EventService>(), services.find<PageMenus>());
    CommandRegistry& commands = context.commands;
    // Registration results are collected and checked together at the end, so one failure does not
    // stop the later keys from being tried.
    std::vector<Result<void>> added;
    added.push_back(commands.add<NewItem>(
        context.key("new"), CommandThread::Main,
        [state](const CommandCall& call, NewItem args) { state->create(call, std::move(args)); }));
    added.push_back(
        commands.add<ById>(context.key("get_by_id"), CommandThread::Main,
                           [state](const CommandCall& call, ById args) { state->get_by_id(call, args); }));
    added.push_back(
        commands.add<ById>(context.key("remove_by_id"), CommandThread::Main,
                           [state](const CommandCall& call, ById args) { state->remove_by_id(call, args); }));
    added.push_back(commands.add<SetImage>(
        context.key("set_icon"), CommandThread::Main,
        [state](const CommandCall& call, SetImage args) { state->set_icon(call, args); }));
    added.push_back(commands.add<SetMenu>(
        context.key("set_menu"), CommandThread::Main,
        [state](const CommandCall& call, SetMenu args) { state->set_menu(call, args); }));
    // The setters for tooltip, title, visibility and left click differ in one TrayChange member
    // and share TrayState::change, which finds the item and answers.
    added.push_back(commands.add<SetTooltip>(
        context.key("set_tooltip"), CommandThread::Main, [state](const CommandCall& call, SetTooltip args) {
            state->change(call, args.rid, TrayChange{.tooltip = std::move(args.text)});
        }));
    added.push_back(commands.add<SetTitle>(
        context.key("set_title"), CommandThread::Main, [state](const CommandCall& call, SetTitle args) {
            // A null title falls back to the product's name.
            state->change(call, args.rid, TrayChange{.title = args.text.value_or(call.app.product_name())});
        }));
    added.push_back(commands.add<SetFlag<kVisible>>(context.key("set_visible"), CommandThread::Main,
                                                    [state](const CommandCall& call, SetFlag<kVisible> args) {
                                                        state->change(call, args.rid,
                                                                      TrayChange{.visible = args.on});
                                                    }));
    added.push_back(commands.add<SetTempDir>(
        context.key("set_temp_dir_path"), CommandThread::Main,
        [state](const CommandCall& call, SetTempDir args) { state->set_temp_dir(call, args); }));
    added.push_back(
        commands.add<SetFlag<kAsTemplate>>(context.key("set_icon_as_template"), CommandThread::Main,
                                           [state](const CommandCall& call, SetFlag<kAsTemplate> args) {
                                               // Template icons are drawn by other desktops only: accepted,
                                               // and nothing changes here.
                                               if (state->item_of(call, args.rid))
                                                   call.resolver.resolve(nullptr);
                                           }));
    added.push_back(commands.add<SetFlag<kOnLeft>>(
        context.key("set_show_menu_on_left_click"), CommandThread::Main,
        [state](const CommandCall& call, SetFlag<kOnLeft> args) {
            state->change(call, args.rid, TrayChange{.show_menu_on_left_click = args.on});
        }));
    // The first failure in order of registration is the one reported.
    for (auto& result : added)
        if (!result)
            return result;
    return {};
}

} // namespace zs
