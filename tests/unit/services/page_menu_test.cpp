// The rules of the menus a page makes, on the nodes themselves: where inserted items land, what removal
// takes, and the bounds a menu keeps (no menu inside itself, nesting depth, items per menu, entries shown).

#include "platform/services/menu/page_menu.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using zs::PageMenuKind;
using zs::PageMenuNode;
using Node = std::shared_ptr<PageMenuNode>;

Node make(PageMenuKind kind, std::string id) {
    return std::make_shared<PageMenuNode>(kind, std::move(id));
}

// Joins the ids with one blank, so the order of a whole menu is compared as one string such as "x
// y a b"; an empty menu gives an empty string.
std::string ids(const PageMenuNode& menu) {
    std::string out;
    for (const auto& item : menu.items())
        out += (out.empty() ? "" : " ") + item->id();
    return out;
}

// Folds the outcome of insert into one string, "ok" or the refusal's message, so a table of cases
// can name both the same way.
std::string inserted(PageMenuNode& menu, std::size_t position, std::vector<Node> items) {
    auto result = menu.insert(position, items);
    return result ? "ok" : result.error().message();
}

TEST(PageMenu, ItemsGoWhereTheyAreInsertedAndNowhereWhenThePositionIsOutOfRange) {
    struct Case {
        const char* name;
        std::size_t position;
        std::string outcome;
        std::string ids;
    };
    // A position counts the places between items, so with two items 0 to 2 are valid and 2
    // appends. Position 3 is refused, and neither x nor y goes in.
    const Case cases[] = {
        {"first", 0, "ok", "x y a b"},
        {"between", 1, "ok", "a x y b"},
        {"last", 2, "ok", "a b x y"},
        {"past the end", 3, "position 3 is out of range: the menu holds 2 items", "a b"},
    };
    for (const Case& c : cases) {
        auto menu = make(PageMenuKind::Menu, "menu");
        ASSERT_EQ(inserted(*menu, 0, {make(PageMenuKind::Text, "a"), make(PageMenuKind::Text, "b")}), "ok");
        auto x = make(PageMenuKind::Text, "x");
        EXPECT_EQ(inserted(*menu, c.position, {x, make(PageMenuKind::Check, "y")}), c.outcome) << c.name;
        EXPECT_EQ(ids(*menu), c.ids) << c.name;
        // Checked from the item's side as well: a refused insertion must leave no link behind, or
        // the item would name a menu it does not stand in.
        EXPECT_EQ(x->holders().size(), c.outcome == "ok" ? 1U : 0U) << c.name;
    }
}

TEST(PageMenu, RemovalTakesOnePlaceAndStaysWithinBounds) {
    auto menu = make(PageMenuKind::Menu, "menu");
    auto a = make(PageMenuKind::Text, "a");
    auto b = make(PageMenuKind::Text, "b");
    // The same item may stand in a menu twice, and holders has one entry for each place rather
    // than for each menu.
    ASSERT_EQ(inserted(*menu, 0, {a, b, a}), "ok");
    EXPECT_EQ(a->holders().size(), 2U);

    // Removal names an item, not a gap between items, so the number of items is already out of
    // range here, while insert takes it.
    auto out_of_range = menu->remove_at(3);
    ASSERT_FALSE(out_of_range);
    EXPECT_EQ(out_of_range.error().message(), "position 3 is out of range: the menu holds 3 items");
    auto taken = menu->remove_at(1);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->get(), b.get());
    EXPECT_TRUE(b->holders().empty());

    ASSERT_TRUE(menu->remove(*a)); // the first place only
    EXPECT_EQ(ids(*menu), "a");
    EXPECT_EQ(a->holders().size(), 1U);
    EXPECT_EQ(menu->remove(*b).error().message(), "the item is not in the menu");

    // An item outlives a menu that held it, and no longer names it as a holder.
    menu.reset();
    EXPECT_TRUE(a->holders().empty());
}

// Each case builds a holder and an item and tries one insertion. The check has to follow the whole
// chain, not just the direct parent: in the third case a holds b and b holds c, and putting a into
// c would make a walk over the menu run without end.
TEST(PageMenu, NoMenuComesToHoldItself) {
    struct Case {
        const char* name;
        // Builds the menus and gives the holder and the item to insert into it.
        std::function<std::pair<Node, Node>(std::vector<Node>& keep)> build;
        std::string outcome;
    };
    const Case cases[] = {
        {"a submenu into itself",
         [](std::vector<Node>&) {
             auto s = make(PageMenuKind::Submenu, "s");
             return std::pair{s, s};
         },
         "a submenu cannot stand in itself or in its own submenus"},
        {"a submenu into its own submenu",
         [](std::vector<Node>& keep) {
             auto outer = make(PageMenuKind::Submenu, "outer");
             auto inner = make(PageMenuKind::Submenu, "inner");
             EXPECT_TRUE(outer->insert(0, std::vector{inner}));
             keep.push_back(outer);
             return std::pair{inner, outer};
         },
         "a submenu cannot stand in itself or in its own submenus"},
        {"a submenu three levels down",
         [](std::vector<Node>& keep) {
             auto a = make(PageMenuKind::Submenu, "a");
             auto b = make(PageMenuKind::Submenu, "b");
             auto c = make(PageMenuKind::Submenu, "c");
             EXPECT_TRUE(b->insert(0, std::vector{c}));
             EXPECT_TRUE(a->insert(0, std::vector{b}));
             keep.push_back(a);
             return std::pair{c, a};
         },
         "a submenu cannot stand in itself or in its own submenus"},
        {"a menu into a menu",
         [](std::vector<Node>&) {
             return std::pair{make(PageMenuKind::Menu, "outer"), make(PageMenuKind::Menu, "inner")};
         },
         "a menu cannot stand in another menu"},
        {"into an item that holds none",
         [](std::vector<Node>&) {
             return std::pair{make(PageMenuKind::Text, "text"), make(PageMenuKind::Text, "other")};
         },
         "only a menu or a submenu holds items"},
        {"one submenu in two others",
         [](std::vector<Node>& keep) {
             auto shared = make(PageMenuKind::Submenu, "shared");
             auto first = make(PageMenuKind::Submenu, "first");
             EXPECT_TRUE(first->insert(0, std::vector{shared}));
             // Nothing else owns first: holders do not keep a menu alive, as the removal test
             // shows, so without keep it would be gone on return and shared would stand in one
             // submenu instead of two.
             keep.push_back(first);
             return std::pair{make(PageMenuKind::Submenu, "second"), shared};
         },
         "ok"},
    };
    for (const Case& c : cases) {
        std::vector<Node> keep;
        auto [holder, item] = c.build(keep);
        EXPECT_EQ(inserted(*holder, 0, {item}), c.outcome) << c.name;
    }
}

// A chain of `length` submenus, each in the one before; gives the first and the last.
std::pair<Node, Node> chain(std::size_t length) {
    // The first submenu is made before the loop, so a length of 1 gives the same node twice. Each
    // later one is owned by the items of the one before, and the link upwards does not own; the
    // caller has to keep the first for the chain to stay whole.
    auto first = make(PageMenuKind::Submenu, "level-1");
    Node last = first;
    for (std::size_t level = 2; level <= length; ++level) {
        auto next = make(PageMenuKind::Submenu, "level-" + std::to_string(level));
        EXPECT_TRUE(last->insert(0, std::vector{next}));
        last = next;
    }
    return {first, last};
}

TEST(PageMenu, SubmenusNestNoDeeperThanTheBound) {
    auto menu = make(PageMenuKind::Menu, "menu");
    // The Menu at the top does not count as a level, so a chain of the full 16 submenus still fits
    // in it.
    auto [first, last] = chain(zs::max_page_menu_depth);
    EXPECT_EQ(inserted(*menu, 0, {first}), "ok");
    auto one_more = make(PageMenuKind::Submenu, "too-deep");
    EXPECT_EQ(inserted(*last, 0, {one_more}), "submenus nest at most 16 deep");
    EXPECT_TRUE(last->items().empty());
    EXPECT_TRUE(one_more->holders().empty());
    // Plain items at the deepest level are no deeper.
    EXPECT_EQ(inserted(*last, 0, {make(PageMenuKind::Text, "leaf")}), "ok");

    // Two chains that fit apart do not fit joined, whichever is inserted into which.
    auto [upper_first, upper_last] = chain(9);
    auto [lower_first, lower_last] = chain(8);
    EXPECT_EQ(inserted(*upper_last, 0, {lower_first}), "submenus nest at most 16 deep");
    auto [fits_first, fits_last] = chain(7);
    EXPECT_EQ(inserted(*upper_last, 0, {fits_first}), "ok");
}

TEST(PageMenu, AMenuHoldsAndShowsNoMoreThanTheBounds) {
    auto menu = make(PageMenuKind::Menu, "menu");
    // One node repeated 1025 times: the bound is on places, not on different items. The insertion
    // is refused as a whole, since after it the menu still has room for all 1024.
    std::vector<Node> many(zs::max_page_menu_items + 1, make(PageMenuKind::Text, "same"));
    EXPECT_EQ(inserted(*menu, 0, many), "a menu or submenu holds at most 1024 items");
    many.pop_back();
    EXPECT_EQ(inserted(*menu, 0, many), "ok");
    EXPECT_EQ(inserted(*menu, 0, {make(PageMenuKind::Text, "one-more")}),
              "a menu or submenu holds at most 1024 items");

    // Entries are counted each time they stand in the menu: 64 places of a submenu of 63 items show 4096.
    auto shown = make(PageMenuKind::Menu, "shown");
    auto inner = make(PageMenuKind::Submenu, "inner");
    // The submenu's own entry counts too: 1 + 63 = 64 entries a place, and 64 places make 4096,
    // exactly the bound.
    ASSERT_EQ(inserted(*inner, 0, std::vector<Node>(63, make(PageMenuKind::Text, "leaf"))), "ok");
    ASSERT_EQ(inserted(*shown, 0, std::vector<Node>(64, inner)), "ok");
    // One more item in the submenu would show 64 more entries in the menu above it.
    auto extra = make(PageMenuKind::Text, "extra");
    // A change below is measured against the menus above: 64 places of 1 + 64 entries would be
    // 4160. The insertion is refused though inner itself is far from its own bound of 1024.
    EXPECT_EQ(inserted(*inner, 0, {extra}), "a menu shows at most 4096 entries with all its submenus");
    EXPECT_EQ(inner->items().size(), 63U);
    EXPECT_TRUE(extra->holders().empty());
}

TEST(PageMenu, ItsSnapshotShowsEachKindAndTagsEveryEntry) {
    auto menu = make(PageMenuKind::Menu, "menu");
    auto check = make(PageMenuKind::Check, "check");
    check->text = "Sync";
    check->checked = true;
    auto submenu = make(PageMenuKind::Submenu, "more");
    submenu->text = "More";
    auto copy = make(PageMenuKind::Predefined, "copy");
    copy->predefined = zs::PredefinedItem::Copy;
    copy->text = "Copy";
    auto services = make(PageMenuKind::Predefined, "services");
    services->predefined = zs::PredefinedItem::Services;
    // Left without a predefined item of its own, this node takes the default, and the snapshot
    // below shows that to be a separator.
    auto separator = make(PageMenuKind::Predefined, "line");
    ASSERT_TRUE(submenu->insert(0, std::vector{copy, separator, services}));
    ASSERT_TRUE(menu->insert(0, std::vector{check, submenu}));

    const std::vector<zs::MenuItem> entries = zs::page_menu_entries(*menu);
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[0].kind(), zs::MenuItem::Kind::Check);
    EXPECT_TRUE(entries[0].checked());
    // The tag is the way back from a shown entry to its node. The lookup starts at the top menu
    // and goes down into submenus, so it serves for copy and separator as well.
    EXPECT_EQ(menu->find_serial(entries[0].tag()), check);
    EXPECT_EQ(entries[1].kind(), zs::MenuItem::Kind::Submenu);
    // Services has no counterpart here and is left out.
    ASSERT_EQ(entries[1].children().size(), 2U);
    EXPECT_EQ(entries[1].children()[0].kind(), zs::MenuItem::Kind::Predefined);
    EXPECT_EQ(entries[1].children()[0].accelerator(), "Control+C");
    EXPECT_EQ(entries[1].children()[1].kind(), zs::MenuItem::Kind::Separator);
    EXPECT_EQ(menu->find_serial(entries[1].tag()), submenu);
    EXPECT_EQ(menu->find_serial(entries[1].children()[0].tag()), copy);
    EXPECT_EQ(menu->find_serial(entries[1].children()[1].tag()), separator);
}

// After one change, a new snapshot makes the changed entry and those above it again, and hands the very
// same values for everything else, which the backends then pass over.
TEST(PageMenu, ASnapshotAfterAChangeSharesEveryEntryThatDidNotChange) {
    auto menu = make(PageMenuKind::Menu, "menu");
    auto files = make(PageMenuKind::Submenu, "files");
    auto edit = make(PageMenuKind::Submenu, "edit");
    auto open = make(PageMenuKind::Text, "open");
    auto save = make(PageMenuKind::Text, "save");
    auto undo = make(PageMenuKind::Text, "undo");
    ASSERT_TRUE(files->insert(0, std::vector{open, save}));
    ASSERT_TRUE(edit->insert(0, std::vector{undo}));
    ASSERT_TRUE(menu->insert(0, std::vector{files, edit}));
    const std::vector<zs::MenuItem> before = zs::page_menu_entries(*menu);

    save->text = "Save as";
    // touch comes after the field is set and marks the item and what holds it as changed, so the
    // next snapshot makes those entries again.
    save->touch();
    const std::vector<zs::MenuItem> after = zs::page_menu_entries(*menu);
    ASSERT_EQ(after.size(), 2U);
    // files is made again because it carries its children, while open, which stands beside save,
    // is handed over as it was.
    EXPECT_FALSE(after[0].same(before[0]));
    EXPECT_TRUE(after[0].children()[0].same(before[0].children()[0]));
    EXPECT_FALSE(after[0].children()[1].same(before[0].children()[1]));
    EXPECT_EQ(after[0].children()[1].text(), "Save as");
    EXPECT_TRUE(after[1].same(before[1]));

    // What a submenu holds is part of its look: an insertion makes it again, and what stood there stays.
    auto close = make(PageMenuKind::Text, "close");
    // insert and remove need no touch: they mark the submenu themselves.
    ASSERT_TRUE(edit->insert(1, std::vector{close}));
    // This local hides the helper function of the same name for the rest of the test, so
    // insertions here are written out.
    const std::vector<zs::MenuItem> inserted = zs::page_menu_entries(*menu);
    EXPECT_TRUE(inserted[0].same(after[0]));
    ASSERT_EQ(inserted[1].children().size(), 2U);
    EXPECT_TRUE(inserted[1].children()[0].same(after[1].children()[0]));
    ASSERT_TRUE(edit->remove(*close));
    EXPECT_EQ(zs::page_menu_entries(*menu)[1].children().size(), 1U);

    // An item in two menus is made again in both.
    auto other = make(PageMenuKind::Submenu, "other");
    ASSERT_TRUE(other->insert(0, std::vector{undo}));
    ASSERT_TRUE(menu->insert(2, std::vector{other}));
    const std::vector<zs::MenuItem> shared = zs::page_menu_entries(*menu);
    undo->text = "Undo typing";
    // One touch has to reach each holder of undo: it stands in edit and in other, and both entries
    // are checked for the new text.
    undo->touch();
    const std::vector<zs::MenuItem> changed = zs::page_menu_entries(*menu);
    EXPECT_EQ(changed[1].children()[0].text(), "Undo typing");
    EXPECT_EQ(changed[2].children()[0].text(), "Undo typing");
    EXPECT_TRUE(changed[0].same(shared[0]));
}

} // namespace
