#pragma once
// Menu bars and pop-ups in the fake windows: the menus shown are kept by window, for tests to read and to
// click (through the menu's own listener); recorded as "window-menu <label>", "window-menu <label> own",
// "popup <label>" and "predefined <item> <label>". Main thread only.

#include "platform/services/menu/menu_display.hpp"
#include "support/fake_journal.hpp"
#include "support/fake_windows.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace zs::testing {

class FakeMenuDisplay final : public MenuDisplay {
public:
    FakeMenuDisplay(std::shared_ptr<FakeJournal> journal, std::shared_ptr<FakeWindows> windows)
        : m_journal(std::move(journal)), m_windows(std::move(windows)) {}

    bool has_window(std::string_view window_label) const override {
        return m_windows->has_window(window_label);
    }
    Result<void> set_window_menu(std::string_view window_label, const std::optional<Menu>& menu) override;
    Result<void> popup(std::string_view window_label, const Menu& menu) override;
    Result<void> run_predefined(PredefinedItem item, std::string_view window_label) override;

    // The page's menu the window shows as its bar; none while it shows its own.
    std::optional<Menu> window_menu(const std::string& label) const;
    std::optional<Menu> last_popup() const { return m_last_popup; }

private:
    std::shared_ptr<FakeJournal> m_journal;
    std::shared_ptr<FakeWindows> m_windows;
    std::map<std::string, Menu, std::less<>> m_window_menus;
    std::optional<Menu> m_last_popup;
};

} // namespace zs::testing
