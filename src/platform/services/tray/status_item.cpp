/*
 * Makes checked images for status items, merges partial changes into their options and keeps the
 * registry of ids and event handlers. An id is reserved first; then commit adds the handlers, or
 * release frees the id if the native item could not be built, and forget ends a committed one. One
 * mutex guards the registry's state, and dispatch calls handlers only after letting go of it.
 */
#include "platform/services/tray/status_item.hpp"

#include "platform/services/tray/status_item_service.hpp"

#include "platform/core/logger.hpp"
#include "platform/services/tray/tray.hpp"

#include <exception>

namespace zs {

std::optional<RgbaImage> RgbaImage::view_of(const ImageView& view) {
    if (!view.valid() || view.rgba.empty())
        return std::nullopt;
    return RgbaImage(view);
}

std::optional<RgbaImage> RgbaImage::copy_of(const ImageView& view) {
    if (!view.valid() || view.rgba.empty())
        return std::nullopt;
    auto owned = std::make_shared<const std::vector<std::uint8_t>>(view.rgba.begin(), view.rgba.end());
    // The view must point into the copy, not at the caller's pixels. Moving the shared_ptr
    // afterwards leaves the vector where it is, so the view holds.
    const ImageView pixels{*owned, view.width, view.height};
    return RgbaImage(pixels, std::move(owned));
}

void apply(TrayOptions& options, const TrayChange& change) {
    if (change.image)
        options.image = *change.image;
    if (change.tooltip)
        options.tooltip = *change.tooltip;
    if (change.title)
        options.title = *change.title;
    if (change.visible)
        options.visible = *change.visible;
    // Removal comes before the new menu, so a change that carries both ends with the new menu.
    if (change.remove_menu)
        options.menu = std::nullopt;
    if (change.menu)
        options.menu = *change.menu;
    if (change.show_menu_on_left_click)
        options.show_menu_on_left_click = *change.show_menu_on_left_click;
}

Result<std::string> StatusItemRegistry::reserve(const std::optional<std::string>& wanted) {
    std::lock_guard lock(m_mutex);
    if (wanted) {
        // The insertion both tests and takes the id, under the lock, so two threads that want the
        // same one cannot both get it.
        if (!m_ids.insert(*wanted).second)
            return fail_message("a tray icon with id `" + *wanted + "` already exists");
        return *wanted;
    }
    // A fresh id may equal one that a program chose itself, so this tries until one is free.
    for (;;) {
        std::string id = fresh_platform_id();
        if (m_ids.insert(id).second)
            return id;
    }
}

void StatusItemRegistry::release(const std::string& id) {
    std::lock_guard lock(m_mutex);
    m_ids.erase(id);
}

void StatusItemRegistry::forget(const std::string& id) {
    std::lock_guard lock(m_mutex);
    m_ids.erase(id);
    m_icon_handlers.erase(id);
}

void StatusItemRegistry::commit(const std::string& id, MenuEventHandler on_menu_event,
                                TrayIconEventHandler on_icon_event) {
    std::lock_guard lock(m_mutex);
    // Empty handlers are left out, since calling an empty std::function throws.
    if (on_menu_event)
        m_menu_listeners.push_back(std::move(on_menu_event));
    if (on_icon_event)
        m_icon_handlers.insert_or_assign(id, std::move(on_icon_event));
}

bool StatusItemRegistry::contains(const std::string& id) const {
    std::lock_guard lock(m_mutex);
    return m_ids.contains(id);
}

std::size_t StatusItemRegistry::menu_listener_count() const {
    std::lock_guard lock(m_mutex);
    return m_menu_listeners.size();
}

namespace {
// Handlers run inside native callbacks: nothing they throw may unwind into the toolkit.
template <typename Call>
void guarded(Call&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        log::error("zs::tray", std::string("an event handler failed: ") + e.what());
    } catch (...) {
        log::error("zs::tray", "an event handler failed");
    }
}
} // namespace

void StatusItemRegistry::dispatch_menu_event(const AppHandle& app, const MenuEvent& event) const {
    std::vector<MenuEventHandler> listeners;
    {
        std::lock_guard lock(m_mutex);
        // Copied so that a listener may call the registry without locking the mutex twice. One
        // added meanwhile first hears the next event.
        listeners = m_menu_listeners;
    }
    for (const auto& listener : listeners)
        guarded([&] { listener(app, event); });
}

void StatusItemRegistry::dispatch_icon_event(const TrayIcon& tray, const TrayIconEvent& event) const {
    TrayIconEventHandler handler;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_icon_handlers.find(event.id);
        if (found == m_icon_handlers.end())
            return;
        // The copy keeps the handler alive even if it makes the registry forget its own id while
        // it runs.
        handler = found->second;
    }
    guarded([&] { handler(tray, event); });
}

} // namespace zs
