#pragma once
// Menus that accept every entry unless a failure is injected; recorded as "create-item show",
// "create-separator", "create-menu".

#include "platform/services/menu/menu_service.hpp"
#include "support/fake_journal.hpp"

#include <memory>

namespace zs::testing {

class FakeMenus final : public MenuService {
public:
    explicit FakeMenus(std::shared_ptr<FakeJournal> journal) : m_journal(std::move(journal)) {}

    Result<MenuItem> create_menu_item(MenuItemOptions options) override;
    Result<MenuItem> create_separator() override;
    Result<Menu> create_menu(std::vector<MenuItem> items) override;

private:
    std::shared_ptr<FakeJournal> m_journal;
};

} // namespace zs::testing
