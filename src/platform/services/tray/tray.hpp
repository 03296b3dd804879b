#pragma once
// Status items (tray icons) for the program: a builder, and the handle of a built status item. A built
// status item belongs to the application until the process ends; dropping its handle changes nothing.
// Menus and their entries are in menu.hpp.

#include "platform/runtime/app_handle.hpp"
#include "platform/services/menu/menu.hpp"
#include "platform/services/tray/status_item.hpp"

#include <string>

namespace zs {

class TrayIcon {
public:
    TrayIcon(AppHandle app, std::string id) : m_app(std::move(app)), m_id(std::move(id)) {}

    const std::string& id() const { return m_id; }
    // The application the status item belongs to.
    const AppHandle& app_handle() const { return m_app; }

private:
    AppHandle m_app;
    std::string m_id;
};

class TrayIconBuilder {
public:
    TrayIconBuilder() = default; // the platform assigns a fresh id
    explicit TrayIconBuilder(std::string id) { m_options.id = std::move(id); }

    // A copy of the pixels; pixels that do not describe width x height leave the status item without an
    // image, which is no error.
    TrayIconBuilder& icon(const ImageView& image);
    TrayIconBuilder& icon_as_template(bool on);
    TrayIconBuilder& tooltip(std::string text);
    TrayIconBuilder& menu(const Menu& menu); // takes a reference of its own
    TrayIconBuilder& show_menu_on_left_click(bool on);
    TrayIconBuilder& on_menu_event(MenuEventHandler handler);
    TrayIconBuilder& on_tray_icon_event(TrayIconEventHandler handler);

    const TrayOptions& options() const { return m_options; }

    // Builds the status item through the application's backend. On failure no handler is registered.
    Result<TrayIcon> build(const AppHandle& app) const;

private:
    TrayOptions m_options;
};

// Builds a status item with the application's status-item service and gives its id; fails where the backend
// has none.
Result<std::string> build_status_item(const AppHandle& app, TrayOptions options);

} // namespace zs
