/*
 * Records which document of which page holds each grabbed shortcut, and turns the grabber's
 * presses into presses for that page. A request passes the checks in add, sits in m_waiting until
 * the grabber answers, and becomes entries in grabbed, one for each grab. Letting a page go erases
 * its entries and releases their grabs, but a waiting request is only marked as dropped, so that
 * its late answer still finds it and the keys can be given back. The maps have no lock, so calls
 * and the grabber's answers must come on one thread.
 */
#include "plugins/global_shortcut/page_shortcuts.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <set>

namespace zs::plugins {

// add needs weak_from_this, which works only when a shared_ptr owns the object.
std::shared_ptr<PageShortcuts> PageShortcuts::create(std::shared_ptr<ShortcutGrabber> grabber,
                                                     Listener listener) {
    return std::shared_ptr<PageShortcuts>(new PageShortcuts(std::move(grabber), std::move(listener)));
}

PageShortcuts::PageShortcuts(std::shared_ptr<ShortcutGrabber> grabber, Listener listener)
    : m_grabber(std::move(grabber)), m_listener(std::move(listener)) {
    m_grabber->set_listener(
        [this](ShortcutGrabber::Grab grab, ShortcutState state) { pressed(grab, state); });
}

// The grabber is shared and may live on, and its listener holds a bare `this`: it is cleared
// first, then the remaining grabs go back.
PageShortcuts::~PageShortcuts() {
    m_grabber->set_listener(nullptr);
    std::vector<ShortcutGrabber::Grab> held;
    for (const auto& [grab, entry] : m_entries)
        held.push_back(grab);
    m_grabber->release(held);
}

// A new document in the same view and frame ends the hold of the one before: a call from document
// 8 lets go what document 7 took there, while other frames keep theirs. A document number of 0
// releases nothing.
void PageShortcuts::follow(const ShortcutPage& page) {
    if (page.document.document == 0)
        return;
    auto earlier = [&](const ShortcutPage& other) {
        return same_view(other, page) && other.document.frame == page.document.frame &&
               other.document.document != page.document.document;
    };
    release_if([&](const Entry& entry) { return earlier(entry.page); });
    drop_waiting(earlier);
}

// All or nothing: the first shortcut to fail a check refuses the whole list, before anything is
// released or grabbed. `done` may run before add returns.
void PageShortcuts::add(const ShortcutPage& page, const std::vector<std::string>& shortcuts, Added done) {
    std::vector<Accelerator> accelerators;
    std::vector<std::string> canonicals;
    std::set<std::string> asked;
    for (const std::string& text : shortcuts) {
        auto accelerator = parse_global_shortcut(text);
        if (!accelerator)
            return done(fail(accelerator.error()));
        // Comparisons use the canonical form, so two spellings of the same keys count as one
        // shortcut.
        const std::string canonical = accelerator->canonical();
        if (!asked.insert(canonical).second)
            return done(fail_message(fmt::format("shortcut '{}' is given twice", text)));
        if (auto held = find(page, canonical); held != m_entries.end()) {
            // Another document of the page has gone, or is a frame beside this one: the newest holds it.
            if (held->second.page.document == page.document)
                return done(fail_message(fmt::format("shortcut '{}' is registered already", text)));
        } else if (std::any_of(m_entries.begin(), m_entries.end(),
                               [&](const auto& e) { return e.second.canonical == canonical; })) {
            return done(
                fail_message(fmt::format("shortcut '{}' is registered already by another page", text)));
        }
        // Requests of every page count, this one's included. A dropped request no longer blocks,
        // since its keys go back once the desktop answers.
        if (std::any_of(m_waiting.begin(), m_waiting.end(), [&](const auto& w) {
                return !w.second.dropped && std::ranges::count(w.second.canonicals, canonical) > 0;
            }))
            return done(fail_message(
                fmt::format("shortcut '{}' is being registered already, waiting for the desktop", text)));
        canonicals.push_back(canonical);
        accelerators.push_back(std::move(*accelerator));
    }
    // Shortcuts asked for again are left out, as they are replaced and not added: a page holding A
    // and B that asks for B and C counts 1 held plus 2 asked, 3 in all.
    auto held =
        static_cast<std::size_t>(std::count_if(m_entries.begin(), m_entries.end(), [&](const auto& e) {
            return same_view(e.second.page, page) && !asked.contains(e.second.canonical);
        }));
    // Waiting requests count in full; none can overlap this list, as that was refused above.
    for (const auto& [id, waiting] : m_waiting)
        if (!waiting.dropped && same_view(waiting.page, page))
            held += waiting.canonicals.size();
    if (held + accelerators.size() > max_shortcuts_per_page)
        return done(fail_message(fmt::format("a page holds at most {} shortcuts", max_shortcuts_per_page)));

    // The earlier documents' holds of the same shortcuts go before the new ones are grabbed.
    release_if(
        [&](const Entry& entry) { return same_view(entry.page, page) && asked.contains(entry.canonical); });
    // Recorded before the grab, so that an answer given from inside the call finds its request.
    const std::uint64_t id = m_next_waiting++;
    m_waiting.emplace(id, Waiting{page, shortcuts, std::move(canonicals)});
    m_grabber->grab(std::move(accelerators), [weak = weak_from_this(), grabber = std::weak_ptr(m_grabber), id,
                                              done = std::move(done)](auto grabs) {
        if (auto self = weak.lock())
            return self->grabbed(id, std::move(grabs), done);
        // With this object gone no entry would remember the grabs, so they are handed straight
        // back if the grabber still lives.
        if (auto live = grabber.lock(); live && grabs)
            live->release(*grabs);
        done(fail_message("the shortcuts were let go before the desktop answered"));
    });
}

void PageShortcuts::grabbed(std::uint64_t id,
                            std::expected<std::vector<ShortcutGrabber::Grab>, GrabRefusal> grabs,
                            const Added& done) {
    // Taken out of the map before `done` runs, so the request no longer counts as waiting, while
    // the node keeps its data alive to the end of this method.
    auto node = m_waiting.extract(id);
    if (node.empty())
        return;
    const Waiting& waiting = node.mapped();
    if (!grabs) {
        const GrabRefusal& refusal = grabs.error();
        // The refusal may carry the index of the shortcut at fault; it is checked against the list
        // before use. Without one, a request for a single shortcut can still be named.
        if (refusal.shortcut && *refusal.shortcut < waiting.shortcuts.size())
            return done(fail_message(fmt::format("shortcut '{}' cannot be registered: {}",
                                                 waiting.shortcuts[*refusal.shortcut], refusal.reason)));
        if (waiting.shortcuts.size() == 1)
            return done(fail_message(
                fmt::format("shortcut '{}' cannot be registered: {}", waiting.shortcuts[0], refusal.reason)));
        return done(fail_message(fmt::format("the shortcuts cannot be registered: {}", refusal.reason)));
    }
    // Grabs are matched to shortcuts by position, so a differing count cannot be paired and is
    // given back like a dropped request.
    if (waiting.dropped || grabs->size() != waiting.shortcuts.size()) {
        m_grabber->release(*grabs);
        return done(fail_message("the shortcuts were let go before the desktop answered"));
    }
    for (std::size_t i = 0; i < grabs->size(); ++i)
        m_entries.emplace((*grabs)[i], Entry{waiting.page, waiting.shortcuts[i], waiting.canonicals[i]});
    // The grab numbers themselves are the page's ids, the same that each press carries.
    done(std::vector<std::uint64_t>(grabs->begin(), grabs->end()));
}

// Every shortcut is looked up before any is erased, so an error leaves all of them held.
Result<void> PageShortcuts::remove(const ShortcutPage& page, const std::vector<std::string>& shortcuts) {
    std::vector<ShortcutGrabber::Grab> doomed;
    for (const std::string& text : shortcuts) {
        auto accelerator = parse_global_shortcut(text);
        if (!accelerator)
            return fail(accelerator.error());
        auto held = find(page, accelerator->canonical());
        if (held == m_entries.end())
            return fail_message(fmt::format("shortcut '{}' is not registered", text));
        doomed.push_back(held->first);
    }
    std::vector<ShortcutGrabber::Grab> released;
    // A shortcut listed twice is erased once, and the second erase returns 0, so its grab is
    // released a single time.
    for (ShortcutGrabber::Grab grab : doomed)
        if (m_entries.erase(grab))
            released.push_back(grab);
    m_grabber->release(released);
    return {};
}

Result<bool> PageShortcuts::contains(const ShortcutPage& page, std::string_view shortcut) const {
    auto accelerator = parse_global_shortcut(shortcut);
    if (!accelerator)
        return fail(accelerator.error());
    // A shortcut still waiting for the desktop is not held yet and gives false.
    return find(page, accelerator->canonical()) != m_entries.end();
}

// Covers the whole view, whichever frame or document took the shortcut.
void PageShortcuts::remove_all(const ShortcutPage& page) {
    release_if([&](const Entry& entry) { return same_view(entry.page, page); });
    drop_waiting([&](const ShortcutPage& other) { return same_view(other, page); });
}

void PageShortcuts::page_gone(std::string_view webview) {
    release_if([&](const Entry& entry) { return entry.page.webview == webview; });
    drop_waiting([&](const ShortcutPage& other) { return other.webview == webview; });
}

PageShortcuts::Entries::const_iterator PageShortcuts::find(const ShortcutPage& page,
                                                           const std::string& canonical) const {
    return std::find_if(m_entries.begin(), m_entries.end(), [&](const auto& e) {
        return same_view(e.second.page, page) && e.second.canonical == canonical;
    });
}

// Entries are erased before the grabs are released, so a press arriving meanwhile finds no holder
// and is ignored.
void PageShortcuts::release_if(const std::function<bool(const Entry&)>& doomed) {
    std::vector<ShortcutGrabber::Grab> released;
    for (auto entry = m_entries.begin(); entry != m_entries.end();) {
        if (doomed(entry->second)) {
            released.push_back(entry->first);
            entry = m_entries.erase(entry);
        } else {
            ++entry;
        }
    }
    // One call, so that a desktop that binds shortcuts in sets rebinds each set once.
    if (!released.empty())
        m_grabber->release(released);
}

// From here on the request neither blocks its shortcuts nor counts towards the page's limit.
void PageShortcuts::drop_waiting(const std::function<bool(const ShortcutPage&)>& doomed) {
    for (auto& [id, waiting] : m_waiting)
        if (doomed(waiting.page))
            waiting.dropped = true;
}

void PageShortcuts::pressed(ShortcutGrabber::Grab grab, ShortcutState state) const {
    auto entry = m_entries.find(grab);
    if (entry == m_entries.end() || !m_listener)
        return;
    // The page gets the shortcut as it wrote it, not the canonical form.
    m_listener(ShortcutPress{entry->second.page.webview, entry->second.shortcut, grab, state});
}

} // namespace zs::plugins
