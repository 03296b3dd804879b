#include "plugins/global_shortcut/page_shortcuts.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <set>

namespace zs::plugins {

PageShortcuts::PageShortcuts(std::shared_ptr<ShortcutGrabber> grabber, Listener listener)
    : m_grabber(std::move(grabber)), m_listener(std::move(listener)) {
    m_grabber->set_listener(
        [this](ShortcutGrabber::Grab grab, ShortcutState state) { pressed(grab, state); });
}

PageShortcuts::~PageShortcuts() {
    m_grabber->set_listener(nullptr);
    for (const auto& [grab, entry] : m_entries)
        m_grabber->release(grab);
}

void PageShortcuts::follow(const ShortcutPage& page) {
    if (page.document.document == 0)
        return;
    release_if([&](const Entry& entry) {
        return same_view(entry.page, page) && entry.page.document.frame == page.document.frame &&
               entry.page.document.document != page.document.document;
    });
}

Result<std::vector<std::uint64_t>> PageShortcuts::add(const ShortcutPage& page,
                                                      const std::vector<std::string>& shortcuts) {
    std::vector<Accelerator> accelerators;
    std::set<std::string> asked;
    for (const std::string& text : shortcuts) {
        auto accelerator = parse_accelerator(text);
        if (!accelerator)
            return fail(accelerator.error());
        const std::string canonical = accelerator->canonical();
        if (!asked.insert(canonical).second)
            return fail_message(fmt::format("shortcut '{}' is given twice", text));
        if (auto held = find(page, canonical); held != m_entries.end()) {
            // Another document of the page has gone, or is a frame beside this one: the newest holds it.
            if (held->second.page.document == page.document)
                return fail_message(fmt::format("shortcut '{}' is registered already", text));
        } else if (std::any_of(m_entries.begin(), m_entries.end(),
                               [&](const auto& e) { return e.second.canonical == canonical; })) {
            return fail_message(fmt::format("shortcut '{}' is registered already by another page", text));
        }
        accelerators.push_back(std::move(*accelerator));
    }
    const auto held = std::count_if(m_entries.begin(), m_entries.end(), [&](const auto& e) {
        return same_view(e.second.page, page) && !asked.contains(e.second.canonical);
    });
    if (static_cast<std::size_t>(held) + accelerators.size() > max_shortcuts_per_page)
        return fail_message(fmt::format("a page holds at most {} shortcuts", max_shortcuts_per_page));

    // The earlier documents' holds of the same shortcuts go before the new ones are grabbed.
    release_if(
        [&](const Entry& entry) { return same_view(entry.page, page) && asked.contains(entry.canonical); });
    std::vector<std::uint64_t> ids;
    for (std::size_t i = 0; i < accelerators.size(); ++i) {
        auto grab = m_grabber->grab(accelerators[i]);
        if (!grab) {
            for (std::uint64_t id : ids) {
                m_grabber->release(id);
                m_entries.erase(id);
            }
            return fail_message(
                fmt::format("shortcut '{}' cannot be registered: {}", shortcuts[i], grab.error().message()));
        }
        m_entries.emplace(*grab, Entry{page, shortcuts[i], accelerators[i].canonical()});
        ids.push_back(*grab);
    }
    return ids;
}

Result<void> PageShortcuts::remove(const ShortcutPage& page, const std::vector<std::string>& shortcuts) {
    std::vector<ShortcutGrabber::Grab> doomed;
    for (const std::string& text : shortcuts) {
        auto accelerator = parse_accelerator(text);
        if (!accelerator)
            return fail(accelerator.error());
        auto held = find(page, accelerator->canonical());
        if (held == m_entries.end())
            return fail_message(fmt::format("shortcut '{}' is not registered", text));
        doomed.push_back(held->first);
    }
    for (ShortcutGrabber::Grab grab : doomed)
        if (m_entries.erase(grab))
            m_grabber->release(grab);
    return {};
}

Result<bool> PageShortcuts::contains(const ShortcutPage& page, std::string_view shortcut) const {
    auto accelerator = parse_accelerator(shortcut);
    if (!accelerator)
        return fail(accelerator.error());
    return find(page, accelerator->canonical()) != m_entries.end();
}

void PageShortcuts::remove_all(const ShortcutPage& page) {
    release_if([&](const Entry& entry) { return same_view(entry.page, page); });
}

void PageShortcuts::window_gone(std::string_view window) {
    release_if([&](const Entry& entry) { return entry.page.window == window; });
}

PageShortcuts::Entries::const_iterator PageShortcuts::find(const ShortcutPage& page,
                                                           const std::string& canonical) const {
    return std::find_if(m_entries.begin(), m_entries.end(), [&](const auto& e) {
        return same_view(e.second.page, page) && e.second.canonical == canonical;
    });
}

void PageShortcuts::release_if(const std::function<bool(const Entry&)>& doomed) {
    for (auto entry = m_entries.begin(); entry != m_entries.end();) {
        if (doomed(entry->second)) {
            m_grabber->release(entry->first);
            entry = m_entries.erase(entry);
        } else {
            ++entry;
        }
    }
}

void PageShortcuts::pressed(ShortcutGrabber::Grab grab, ShortcutState state) const {
    auto entry = m_entries.find(grab);
    if (entry == m_entries.end() || !m_listener)
        return;
    m_listener(ShortcutPress{entry->second.page.webview, entry->second.shortcut, grab, state});
}

} // namespace zs::plugins
