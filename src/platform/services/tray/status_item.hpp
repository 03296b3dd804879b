#pragma once
// Status items (tray icons) as a backend builds them: their settings, the events of their icons, and the
// registry that routes events to the handlers the program attached. The program's side is tray.hpp.

#include "platform/core/error.hpp"
#include "platform/core/image.hpp"
#include "platform/services/menu/menu.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace zs {

class TrayIcon;

// RGBA pixels of a status item: a view of pixels that outlive it (the program's read-only data), or a
// copy of its own. Copies of an image share its pixels.
class RgbaImage {
public:
    // Refers to `view`'s pixels, which must stay alive and unchanged for as long as the image is used.
    // None when the byte count does not describe width x height pixels or is empty.
    static std::optional<RgbaImage> view_of(const ImageView& view);
    // A copy of `view`'s pixels; none as for view_of.
    static std::optional<RgbaImage> copy_of(const ImageView& view);

    std::span<const std::uint8_t> rgba() const { return m_view.rgba; }
    std::uint32_t width() const { return m_view.width; }
    std::uint32_t height() const { return m_view.height; }

private:
    explicit RgbaImage(ImageView view, std::shared_ptr<const std::vector<std::uint8_t>> owned = nullptr)
        : m_view(view), m_owned(std::move(owned)) {}

    ImageView m_view;
    std::shared_ptr<const std::vector<std::uint8_t>> m_owned; // empty for a view
};

enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Up, Down };

struct TrayIconEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave };
    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
    };

    Kind kind = Kind::Click;
    std::string id = {}; // the status item's id
    double x = 0;        // pointer position, physical screen coordinates
    double y = 0;
    Rect icon_rect = {};
    MouseButton button = MouseButton::Left;               // Click and DoubleClick
    MouseButtonState button_state = MouseButtonState::Up; // Click
};

// Called on the main thread for the events of one status item only.
using TrayIconEventHandler = std::function<void(const TrayIcon&, const TrayIconEvent&)>;

struct TrayOptions {
    std::optional<std::string> id = std::nullopt; // none: a fresh one
    std::optional<RgbaImage> image = std::nullopt;
    bool icon_as_template = false; // drawn as a monochrome template; no meaning on Linux
    std::optional<std::string> tooltip = std::nullopt;
    std::optional<std::string> title = std::nullopt; // none: the application's name
    std::optional<Menu> menu = std::nullopt;
    bool show_menu_on_left_click = true;
    bool visible = true;
    MenuEventHandler on_menu_event;     // joins the application-wide menu listeners
    TrayIconEventHandler on_icon_event; // bound to this status item's id
};

// The status items of an application by id, the application-wide menu listeners and each item's icon
// handler. Safe from any thread; handlers are called on the caller's thread (the backend's main thread),
// outside the registry's lock, so a handler may build more status items.
class StatusItemRegistry {
public:
    // Takes the id `wanted`, or a fresh one when none is given. Fails when the id is already taken.
    Result<std::string> reserve(const std::optional<std::string>& wanted);
    // The native status item could not be built: the id is free again and no handler is registered.
    void release(const std::string& id);
    // The status item is gone: its id is free again and its icon handler dropped (menu listeners are the
    // application's and stay).
    void forget(const std::string& id);
    // The status item stands: its handlers join the registry.
    void commit(const std::string& id, MenuEventHandler on_menu_event, TrayIconEventHandler on_icon_event);

    bool contains(const std::string& id) const;
    std::size_t menu_listener_count() const;

    void dispatch_menu_event(const AppHandle& app, const MenuEvent& event) const;
    // Only the handler registered under event.id, if that status item exists.
    void dispatch_icon_event(const TrayIcon& tray, const TrayIconEvent& event) const;

private:
    mutable std::mutex m_mutex;
    std::set<std::string, std::less<>> m_ids;
    std::vector<MenuEventHandler> m_menu_listeners;
    std::map<std::string, TrayIconEventHandler, std::less<>> m_icon_handlers;
};

} // namespace zs
