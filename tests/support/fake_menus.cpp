/*
 * Asks the journal for an injected failure, then records the operation and makes the entry or
 * menu; a call that fails by injection is not recorded.
 */
#include "support/fake_menus.hpp"

namespace zs::testing {

Result<MenuItem> FakeMenus::create_menu_item(MenuItemOptions options) {
    // Put together before options is moved into make_text, which takes the id along.
    std::string operation = "create-item " + options.id;
    if (auto failure = m_journal->take_failure(operation))
        return fail(*failure);
    m_journal->record(operation);
    return MenuItem::make_text(std::move(options));
}

Result<MenuItem> FakeMenus::create_separator() {
    if (auto failure = m_journal->take_failure("create-separator"))
        return fail(*failure);
    m_journal->record("create-separator");
    return MenuItem::make_separator();
}

Result<Menu> FakeMenus::create_menu(std::vector<MenuItem> items) {
    if (auto failure = m_journal->take_failure("create-menu"))
        return fail(*failure);
    m_journal->record("create-menu");
    return Menu::make(std::move(items));
}

} // namespace zs::testing
