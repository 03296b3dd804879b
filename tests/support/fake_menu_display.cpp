/*
 * Checks the window label of each request against the fake windows, then records the request in
 * the journal and keeps the menu it brings. A request for an unknown label returns an error and
 * leaves both the journal and the kept menus as they were.
 */
#include "support/fake_menu_display.hpp"

#include "platform/services/menu/page_menu.hpp"

namespace zs::testing {

namespace {

Result<void> refuse_unknown(const FakeWindows& windows, std::string_view label) {
    if (!windows.has_window(label))
        return fail_message("no window has the label `" + std::string(label) + "`");
    return {};
}

} // namespace

Result<void> FakeMenuDisplay::set_window_menu(std::string_view window_label,
                                              const std::optional<Menu>& menu) {
    if (auto known = refuse_unknown(*m_windows, window_label); !known)
        return known;
    const std::string label(window_label);
    m_journal->record("window-menu " + label + (menu ? "" : " own"));
    // An empty optional drops the entry, so window_menu returns nothing for that label again;
    // erasing a label that has no entry changes nothing.
    if (menu)
        m_window_menus.insert_or_assign(label, *menu);
    else
        m_window_menus.erase(label);
    return {};
}

Result<void> FakeMenuDisplay::popup(std::string_view window_label, const Menu& menu) {
    if (auto known = refuse_unknown(*m_windows, window_label); !known)
        return known;
    m_journal->record("popup " + std::string(window_label));
    // One slot serves all windows, so the next popup replaces this menu whichever window it is
    // for.
    m_last_popup = menu;
    return {};
}

Result<void> FakeMenuDisplay::run_predefined(PredefinedItem item, std::string_view window_label) {
    if (auto known = refuse_unknown(*m_windows, window_label); !known)
        return known;
    m_journal->record("predefined " + std::string(predefined_item_name(item)) + " " +
                      std::string(window_label));
    return {};
}

std::optional<Menu> FakeMenuDisplay::window_menu(const std::string& label) const {
    auto found = m_window_menus.find(label);
    if (found == m_window_menus.end())
        return std::nullopt;
    return found->second;
}

} // namespace zs::testing
