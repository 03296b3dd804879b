#pragma once
// The shortcuts each page holds, grabbed from the desktop through a ShortcutGrabber. A page is a web view
// (window and web view label); each of its shortcuts belongs to the document that registered it. What a
// document registered goes with it: when a later call comes from another document in the same frame (it
// was reloaded or navigated), when the same web view registers the shortcut again from another document,
// and when the window is destroyed (window_gone). Main thread only.

#include "platform/core/error.hpp"
#include "platform/ipc/invoke.hpp"
#include "plugins/global_shortcut/accelerator.hpp"
#include "plugins/global_shortcut/shortcut_grabber.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zs::plugins {

// The most shortcuts one page holds at a time.
inline constexpr std::size_t max_shortcuts_per_page = 100;

struct ShortcutPage {
    std::string window;
    std::string webview;
    CallerDocument document; // zero where the transport cannot tell
};

// A press or release of a shortcut a page holds, for that page.
struct ShortcutPress {
    std::string webview;
    std::string shortcut; // as the page wrote it
    std::uint64_t id = 0; // as register answered it
    ShortcutState state = ShortcutState::Pressed;
};

class PageShortcuts {
public:
    using Listener = std::function<void(const ShortcutPress&)>;

    PageShortcuts(std::shared_ptr<ShortcutGrabber> grabber, Listener listener);
    ~PageShortcuts();
    PageShortcuts(const PageShortcuts&) = delete;
    PageShortcuts& operator=(const PageShortcuts&) = delete;

    // Releases what the caller's frame registered in an earlier document. Every call of the page runs it
    // first.
    void follow(const ShortcutPage& page);
    // Grabs every one of `shortcuts` for the page, or none: the ids in their order, or why not.
    Result<std::vector<std::uint64_t>> add(const ShortcutPage& page,
                                           const std::vector<std::string>& shortcuts);
    // Releases every one of `shortcuts` the page holds, or none when one of them it does not hold.
    Result<void> remove(const ShortcutPage& page, const std::vector<std::string>& shortcuts);
    Result<bool> contains(const ShortcutPage& page, std::string_view shortcut) const;
    void remove_all(const ShortcutPage& page);
    // Releases what every page of the window holds.
    void window_gone(std::string_view window);

    std::size_t size() const { return m_entries.size(); }

private:
    struct Entry {
        ShortcutPage page;
        std::string shortcut;
        std::string canonical;
    };
    using Entries = std::map<ShortcutGrabber::Grab, Entry>;

    static bool same_view(const ShortcutPage& a, const ShortcutPage& b) {
        return a.window == b.window && a.webview == b.webview;
    }
    Entries::const_iterator find(const ShortcutPage& page, const std::string& canonical) const;
    void release_if(const std::function<bool(const Entry&)>& doomed);
    void pressed(ShortcutGrabber::Grab grab, ShortcutState state) const;

    std::shared_ptr<ShortcutGrabber> m_grabber;
    Listener m_listener;
    Entries m_entries;
};

} // namespace zs::plugins
