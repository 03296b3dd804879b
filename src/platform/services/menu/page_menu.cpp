/*
 * Keeps a graph of mutable menu nodes: each holder owns its items through shared pointers, and
 * each item points back, without owning, at its holders. insert and remove_at keep both directions
 * in step, and insert also refuses loops and results past the bounds. page_menu_entries turns the
 * graph into MenuItem snapshots, leaving the entry it made cached on each item. touch clears those
 * caches from a changed node upwards, so it has to run between a change and the next snapshot. A
 * table of predefined items supplies their names, texts and shortcuts.
 */
#include "platform/services/menu/page_menu.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <fmt/format.h>
#include <set>
#include <unordered_map>

namespace zs {

namespace {

std::string out_of_range(std::size_t position, std::size_t held) {
    return fmt::format("position {} is out of range: the menu holds {} item{}", position, held,
                       held == 1 ? "" : "s");
}

// Drops a single occurrence: an item that stands twice in one menu lists that holder twice, and
// must keep one link when only one of its places goes.
void drop_one(std::vector<PageMenuNode*>& holders, const PageMenuNode* holder) {
    auto found = std::ranges::find(holders, holder);
    if (found != holders.end())
        holders.erase(found);
}

// The menus and submenus above `node`, and `node` itself, that nothing holds.
std::vector<const PageMenuNode*> tops_above(const PageMenuNode& node) {
    std::vector<const PageMenuNode*> tops;
    // Submenus can share holders, so without this set a shared ancestor would be walked, and
    // perhaps reported, once per path.
    std::set<const PageMenuNode*> seen{&node};
    std::vector<const PageMenuNode*> pending{&node};
    while (!pending.empty()) {
        const PageMenuNode* current = pending.back();
        pending.pop_back();
        if (current->holders().empty())
            tops.push_back(current);
        for (const PageMenuNode* holder : current->holders())
            if (seen.insert(holder).second)
                pending.push_back(holder);
    }
    return tops;
}

// How many submenus stand in one another below `node` (counting itself if it is one), and how many entries
// it shows in all: each remembered per node, the entries counted no further than just past their bound.
class Measure {
public:
    // The recursion ends because insert refuses loops before it measures. A menu holding submenu
    // A, which holds submenu B with one text item, gives 1 for B, 2 for A and 2 for the menu,
    // which adds no level itself.
    std::size_t depth(const PageMenuNode& node) {
        if (auto found = m_depth.find(&node); found != m_depth.end())
            return found->second;
        std::size_t deepest = 0;
        for (const auto& item : node.items())
            deepest = std::max(deepest, depth(*item));
        const std::size_t result = deepest + (node.kind() == PageMenuKind::Submenu ? 1 : 0);
        m_depth.emplace(&node, result);
        return result;
    }
    // A submenu standing in two places is worked out once but counted twice: with 3 text items in
    // it, a menu holding it twice shows 2 * (1 + 3) = 8 entries.
    std::size_t entries(const PageMenuNode& node) {
        if (auto found = m_entries.find(&node); found != m_entries.end())
            return found->second;
        std::size_t total = 0;
        for (const auto& item : node.items()) {
            total += 1 + entries(*item);
            if (total > max_page_menu_entries)
                break;
        }
        // Capping at 4097 keeps "too many" distinct from the allowed 4096, and keeps the sums
        // small however often submenus are shared: a total of at most 4096 grows by at most 1 +
        // 4097 before the loop stops.
        total = std::min(total, max_page_menu_entries + 1);
        m_entries.emplace(&node, total);
        return total;
    }

private:
    std::unordered_map<const PageMenuNode*, std::size_t> m_depth;
    std::unordered_map<const PageMenuNode*, std::size_t> m_entries;
};

// A separator is a predefined item among the nodes but has a kind of its own in the snapshot. Menu
// falls through to Text, though insert never lets a menu in as an item.
MenuItem::Kind entry_kind(const PageMenuNode& node) {
    switch (node.kind()) {
    case PageMenuKind::Check:
        return MenuItem::Kind::Check;
    case PageMenuKind::Icon:
        return MenuItem::Kind::Icon;
    case PageMenuKind::Submenu:
        return MenuItem::Kind::Submenu;
    case PageMenuKind::Predefined:
        return node.is_separator() ? MenuItem::Kind::Separator : MenuItem::Kind::Predefined;
    case PageMenuKind::Menu:
    case PageMenuKind::Text:
        break;
    }
    return MenuItem::Kind::Text;
}

struct PredefinedName {
    PredefinedItem item;
    std::string_view name;
    std::string_view text; // empty: named after the product
    std::string_view accelerator;
};

constexpr std::array<PredefinedName, 17> kPredefined{{
    {PredefinedItem::Separator, "Separator", "", ""},
    {PredefinedItem::About, "About", "About ", ""},
    {PredefinedItem::Hide, "Hide", "Hide ", ""},
    {PredefinedItem::HideOthers, "HideOthers", "Hide Others", ""},
    {PredefinedItem::ShowAll, "ShowAll", "Show All", ""},
    {PredefinedItem::Services, "Services", "Services", ""},
    {PredefinedItem::Quit, "Quit", "Quit ", "Control+Q"},
    {PredefinedItem::CloseWindow, "CloseWindow", "Close Window", "Control+W"},
    {PredefinedItem::Undo, "Undo", "Undo", "Control+Z"},
    {PredefinedItem::Redo, "Redo", "Redo", "Control+Shift+Z"},
    {PredefinedItem::Cut, "Cut", "Cut", "Control+X"},
    {PredefinedItem::Copy, "Copy", "Copy", "Control+C"},
    {PredefinedItem::Paste, "Paste", "Paste", "Control+V"},
    {PredefinedItem::SelectAll, "SelectAll", "Select All", "Control+A"},
    {PredefinedItem::Fullscreen, "Fullscreen", "Full Screen", "F11"},
    {PredefinedItem::Minimize, "Minimize", "Minimize", "Control+M"},
    {PredefinedItem::Maximize, "Maximize", "Maximize", ""},
}};

// The result of the search is dereferenced unchecked, so a PredefinedItem value must have its row
// in kPredefined before it is used here.
const PredefinedName& predefined_entry(PredefinedItem item) {
    return *std::ranges::find(kPredefined, item, &PredefinedName::item);
}

} // namespace

// Whether `to` is found from `from` going where `next` leads (down to the items held, or up to the holders).
template <typename Next>
bool PageMenuNode::linked(const PageMenuNode& from, const PageMenuNode& to, Next next) {
    // Nodes are marked when queued, so one reachable by several paths is expanded once. `from` is
    // itself the first node tested, which is why a node counts as linked to itself.
    std::set<const PageMenuNode*> seen{&from};
    std::vector<const PageMenuNode*> pending{&from};
    while (!pending.empty()) {
        const PageMenuNode* current = pending.back();
        pending.pop_back();
        if (current == &to)
            return true;
        next(*current, [&](const PageMenuNode* found) {
            if (seen.insert(found).second)
                pending.push_back(found);
        });
    }
    return false;
}

PageMenuNode::PageMenuNode(PageMenuKind kind, std::string id) : m_kind(kind), m_id(std::move(id)) {
    // One counter serves all nodes, whatever menu they end up in, so a serial never has to be
    // paired with a menu to tell two items apart.
    static std::atomic<std::uint64_t> next{1};
    m_serial = next.fetch_add(1);
}

// Items can outlive this node through other owners, and a link left in their m_holders would
// dangle for touch and tops_above to follow. No holder needs telling, since a holder's shared
// pointer would have kept this node alive. `on_end` runs while the members still exist.
PageMenuNode::~PageMenuNode() {
    for (const auto& item : m_items)
        drop_one(item->m_holders, this);
    if (on_end)
        on_end(*this);
}

Result<void> PageMenuNode::insert(std::size_t position,
                                  std::span<const std::shared_ptr<PageMenuNode>> items) {
    if (!holds_items())
        return fail_message("only a menu or a submenu holds items");
    if (position > m_items.size())
        return fail_message(out_of_range(position, m_items.size()));
    if (m_items.size() + items.size() > max_page_menu_items)
        return fail_message(fmt::format("a menu or submenu holds at most {} items", max_page_menu_items));
    for (const auto& item : items) {
        if (!item->is_item())
            return fail_message("a menu cannot stand in another menu");
        // Searched from the item downwards: if it already leads here, the new link would close a
        // loop, and the recursive walks (depth, find, page_menu_entries) would not end. It also
        // catches a submenu put into itself.
        if (item->reaches(*this))
            return fail_message("a submenu cannot stand in itself or in its own submenus");
    }
    const auto at = m_items.begin() + static_cast<std::ptrdiff_t>(position);
    m_items.insert(at, items.begin(), items.end());
    for (const auto& item : items)
        item->m_holders.push_back(this);

    // Made only after the items are in, because it remembers its results. Judging the tops is
    // enough, since no node below a top is deeper or shows more entries than the top does. An
    // insertion low down can pass a bound far above: one more submenu inside the innermost of 16
    // nested ones makes the top 17 deep.
    Measure measure;
    std::optional<Error> passed;
    // Bounds are judged on the result, and the insertion undone when one is passed.
    for (const PageMenuNode* top : tops_above(*this)) {
        if (measure.depth(*top) > max_page_menu_depth)
            passed = Error::message(fmt::format("submenus nest at most {} deep", max_page_menu_depth));
        else if (measure.entries(*top) > max_page_menu_entries)
            passed = Error::message(
                fmt::format("a menu shows at most {} entries with all its submenus", max_page_menu_entries));
        if (passed)
            break;
    }
    if (passed) {
        // The position is looked up again because inserting may have moved the vector's storage
        // and left `at` invalid. Holders are dropped before the erase, while the pointers are
        // still there to follow. No touch is needed, as the cached entries again match what is
        // held.
        const auto first = m_items.begin() + static_cast<std::ptrdiff_t>(position);
        for (auto it = first; it != first + static_cast<std::ptrdiff_t>(items.size()); ++it)
            drop_one((*it)->m_holders, this);
        m_items.erase(first, first + static_cast<std::ptrdiff_t>(items.size()));
        return fail(std::move(*passed));
    }
    touch();
    return {};
}

// Unlike insert, which takes a position equal to the count as an append, this refuses it, as
// nothing stands there.
Result<std::shared_ptr<PageMenuNode>> PageMenuNode::remove_at(std::size_t position) {
    if (position >= m_items.size())
        return fail_message(out_of_range(position, m_items.size()));
    const auto at = m_items.begin() + static_cast<std::ptrdiff_t>(position);
    // Copied before the erase, so that the item survives to have its holder link dropped even when
    // this menu was its last owner.
    std::shared_ptr<PageMenuNode> item = *at;
    m_items.erase(at);
    drop_one(item->m_holders, this);
    touch();
    return item;
}

Result<void> PageMenuNode::remove(const PageMenuNode& item) {
    // Matched by address and not by id, as several items may carry the same id. remove_at then
    // does the unlinking and the touch.
    auto found = std::ranges::find_if(m_items, [&](const auto& held) { return held.get() == &item; });
    if (found == m_items.end())
        return fail_message("the item is not in the menu");
    auto removed = remove_at(static_cast<std::size_t>(found - m_items.begin()));
    if (!removed)
        return fail(removed.error());
    return {};
}

// Two passes make a direct item win over a nested one: with a submenu holding "x" followed by a
// text item "x", the text item is found although the submenu comes first.
std::shared_ptr<PageMenuNode> PageMenuNode::find(const std::string& id) const {
    for (const auto& item : m_items)
        if (item->id() == id)
            return item;
    for (const auto& item : m_items)
        if (item->holds_items())
            if (auto found = item->find(id))
                return found;
    return nullptr;
}

bool PageMenuNode::reaches(const PageMenuNode& other) const {
    return linked(*this, other, [](const PageMenuNode& node, auto&& visit) {
        for (const auto& item : node.m_items)
            visit(item.get());
    });
}

// Gives the cached entry if there is one, so a field changed without a touch keeps its old look
// here. A predefined item takes its shortcut from the table, and its own `accelerator` is not
// read.
MenuItem page_menu_entry(const PageMenuNode& item) {
    if (item.m_entry)
        return *item.m_entry;
    const bool predefined = item.kind() == PageMenuKind::Predefined;
    MenuItemOptions options{.id = item.id(),
                            .text = item.text,
                            .enabled = item.enabled,
                            .accelerator =
                                predefined ? predefined_item_accelerator(item.predefined) : item.accelerator,
                            .checked = item.checked,
                            .icon = item.icon,
                            .predefined = predefined ? std::optional(item.predefined) : std::nullopt,
                            .mnemonic = item.mnemonic,
                            .tag = item.serial()};
    std::vector<MenuItem> children;
    if (item.kind() == PageMenuKind::Submenu)
        children = page_menu_entries(item);
    // Stored after the children are made, so a submenu with an entry implies entries on the items
    // shown in it. That is what lets touch stop early.
    item.m_entry = MenuItem::make(entry_kind(item), std::move(options), std::move(children));
    return *item.m_entry;
}

// Positions can differ from those in the node, since hidden items are skipped: Copy, Services,
// Quit gives Copy at 0 and Quit at 1. Match entries to nodes by tag, not by index.
std::vector<MenuItem> page_menu_entries(const PageMenuNode& menu) {
    std::vector<MenuItem> entries;
    entries.reserve(menu.items().size());
    for (const auto& item : menu.items())
        if (item->kind() != PageMenuKind::Predefined || predefined_item_shown(item->predefined))
            entries.push_back(page_menu_entry(*item));
    return entries;
}

// Gives the answer `menu.reaches(*this)` would, but walks only this node's ancestors instead of
// everything in the menu.
bool PageMenuNode::held_by(const PageMenuNode& menu) const {
    return linked(*this, menu, [](const PageMenuNode& node, auto&& visit) {
        for (const PageMenuNode* holder : node.m_holders)
            visit(holder);
    });
}

// One pass is enough here, unlike in find, because serials do not repeat. The node it is called on
// is not tested itself, only what it holds.
std::shared_ptr<PageMenuNode> PageMenuNode::find_serial(std::uint64_t serial) const {
    for (const auto& item : m_items) {
        if (item->serial() == serial)
            return item;
        if (item->holds_items())
            if (auto found = item->find_serial(serial))
                return found;
    }
    return nullptr;
}

void PageMenuNode::touch() const {
    // No set of seen nodes is needed: an ancestor reached a second time has already lost its entry
    // and is skipped. This node is let through even without an entry, because a newly filled or
    // hidden item may have none while its holders do.
    std::vector<const PageMenuNode*> pending{this};
    while (!pending.empty()) {
        const PageMenuNode* current = pending.back();
        pending.pop_back();
        // Above a node with no entry there is none either: entries are made from the top down.
        if (!current->m_entry && current != this)
            continue;
        current->m_entry.reset();
        pending.insert(pending.end(), current->m_holders.begin(), current->m_holders.end());
    }
}

std::string_view predefined_item_name(PredefinedItem item) {
    return predefined_entry(item).name;
}

// The match is exact, case included: "SelectAll" is found and "selectall" is not.
std::optional<PredefinedItem> predefined_item_named(std::string_view name) {
    auto found = std::ranges::find(kPredefined, name, &PredefinedName::name);
    if (found == kPredefined.end())
        return std::nullopt;
    return found->item;
}

// A trailing space in the table marks the texts that take the product name: "Quit " with "Notes"
// gives "Quit Notes", while "Cut" comes back as it is and the separator's text stays empty.
std::string predefined_item_text(PredefinedItem item, std::string_view product) {
    const std::string_view text = predefined_entry(item).text;
    return text.ends_with(' ') ? std::string(text) + std::string(product) : std::string(text);
}

std::optional<std::string> predefined_item_accelerator(PredefinedItem item) {
    const std::string_view accelerator = predefined_entry(item).accelerator;
    if (accelerator.empty())
        return std::nullopt;
    return std::string(accelerator);
}

// The three left out still have names and can be held by a menu; page_menu_entries just makes no
// entry for them.
bool predefined_item_shown(PredefinedItem item) {
    return item != PredefinedItem::HideOthers && item != PredefinedItem::ShowAll &&
           item != PredefinedItem::Services;
}

} // namespace zs
