#pragma once
// The shortcuts each page holds, grabbed from the desktop through a ShortcutGrabber. A page is a web view
// (window and web view label); each of its shortcuts belongs to the document that registered it. What a
// document registered goes with it: when every document of its web view goes (page_gone: a main-frame
// navigation, a crashed web process, a destroyed view), when a later call comes from another document in
// the same frame (a sub-frame that navigated), and when the same web view registers the shortcut again
// from another document. Main thread only.

#include "platform/core/error.hpp"
#include "platform/ipc/invoke.hpp"
#include "plugins/global_shortcut/global_shortcut_text.hpp"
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

class PageShortcuts : public std::enable_shared_from_this<PageShortcuts> {
public:
    using Listener = std::function<void(const ShortcutPress&)>;
    using Added = std::function<void(Result<std::vector<std::uint64_t>>)>;

    // The grabber's answers reach it while it lives; grabs answered after it has gone are given back.
    static std::shared_ptr<PageShortcuts> create(std::shared_ptr<ShortcutGrabber> grabber, Listener listener);
    ~PageShortcuts();
    PageShortcuts(const PageShortcuts&) = delete;
    PageShortcuts& operator=(const PageShortcuts&) = delete;

    // Releases what the caller's frame registered in an earlier document, and drops its registrations
    // still waiting for the desktop. Every call of the page runs it first.
    void follow(const ShortcutPage& page);
    // Grabs every one of `shortcuts` for the page, or none; `done` gets the ids in their order, or why not:
    // at once when refused before the desktop is asked, else when the desktop answers (which may take
    // until the user has confirmed them).
    void add(const ShortcutPage& page, const std::vector<std::string>& shortcuts, Added done);
    // Releases every one of `shortcuts` the page holds, or none when one of them it does not hold.
    Result<void> remove(const ShortcutPage& page, const std::vector<std::string>& shortcuts);
    Result<bool> contains(const ShortcutPage& page, std::string_view shortcut) const;
    // Releases what the page holds, and drops its registrations still waiting for the desktop.
    void remove_all(const ShortcutPage& page);
    // Every document of the web view has gone: as remove_all for each of its pages.
    void page_gone(std::string_view webview);

    std::size_t size() const { return m_entries.size(); }

private:
    PageShortcuts(std::shared_ptr<ShortcutGrabber> grabber, Listener listener);

    struct Entry {
        ShortcutPage page;
        std::string shortcut;
        std::string canonical;
    };
    using Entries = std::map<ShortcutGrabber::Grab, Entry>;
    // A registration the desktop has not answered yet; `dropped` when its page let it go meanwhile.
    struct Waiting {
        ShortcutPage page;
        std::vector<std::string> shortcuts;
        std::vector<std::string> canonicals;
        bool dropped = false;
    };

    static bool same_view(const ShortcutPage& a, const ShortcutPage& b) {
        return a.window == b.window && a.webview == b.webview;
    }
    Entries::const_iterator find(const ShortcutPage& page, const std::string& canonical) const;
    void release_if(const std::function<bool(const Entry&)>& doomed);
    void drop_waiting(const std::function<bool(const ShortcutPage&)>& doomed);
    void grabbed(std::uint64_t waiting, std::expected<std::vector<ShortcutGrabber::Grab>, GrabRefusal> grabs,
                 const Added& done);
    void pressed(ShortcutGrabber::Grab grab, ShortcutState state) const;

    std::shared_ptr<ShortcutGrabber> m_grabber;
    Listener m_listener;
    Entries m_entries;
    std::map<std::uint64_t, Waiting> m_waiting;
    std::uint64_t m_next_waiting = 1;
};

} // namespace zs::plugins
