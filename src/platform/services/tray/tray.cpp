/*
 * Collects the options of a status item and builds it through the application's StatusItemService.
 * Each setter stores one option and returns the builder for chaining; nothing reaches the service
 * before build.
 */
#include "platform/services/tray/tray.hpp"

#include "platform/services/tray/status_item_service.hpp"

namespace zs {

TrayIconBuilder& TrayIconBuilder::icon(const ImageView& image) {
    // The pixels are copied, so the caller's buffer may go once this returns.
    m_options.image = RgbaImage::copy_of(image);
    return *this;
}

TrayIconBuilder& TrayIconBuilder::icon_as_template(bool on) {
    m_options.icon_as_template = on;
    return *this;
}

TrayIconBuilder& TrayIconBuilder::tooltip(std::string text) {
    m_options.tooltip = std::move(text);
    return *this;
}

TrayIconBuilder& TrayIconBuilder::menu(const Menu& menu) {
    m_options.menu = menu;
    return *this;
}

TrayIconBuilder& TrayIconBuilder::show_menu_on_left_click(bool on) {
    m_options.show_menu_on_left_click = on;
    return *this;
}

TrayIconBuilder& TrayIconBuilder::on_menu_event(MenuEventHandler handler) {
    m_options.on_menu_event = std::move(handler);
    return *this;
}

TrayIconBuilder& TrayIconBuilder::on_tray_icon_event(TrayIconEventHandler handler) {
    m_options.on_icon_event = std::move(handler);
    return *this;
}

Result<std::string> build_status_item(const AppHandle& app, TrayOptions options) {
    // An application without this service gives an error here instead of a null call below.
    auto service = app.service<StatusItemService>();
    if (!service)
        return fail_message("status items are not available");
    return service->build_tray(std::move(options));
}

Result<TrayIcon> TrayIconBuilder::build(const AppHandle& app) const {
    // The options are passed as a copy, so the builder keeps its own, handlers included.
    auto id = build_status_item(app, m_options);
    if (!id)
        return fail(id.error());
    // The handle carries the id the service gave, which matters when the builder was made without
    // one.
    return TrayIcon(app, std::move(*id));
}

} // namespace zs
