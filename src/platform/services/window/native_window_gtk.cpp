/*
 * Wraps one GTK top-level window that holds an optional menu bar above a web view, and translates
 * between GTK's logical pixels and the physical pixels of the callers. create builds the widgets,
 * connects the signals and loads the page; after that the static handlers keep the flags up to
 * date and pass events to the attached handlers and to GtkWindows. A size request may finish
 * later: set_inner_size stores one PendingResize, and finish_resize answers it on a matching
 * allocation, a timeout, a newer request or the window's end.
 */
#include "platform/services/window/native_window_gtk.hpp"

#include "platform/glib/gobject_ptr.hpp"
#include "platform/services/menu/menu_widgets_gtk.hpp"
#include "platform/services/webview/page_recovery_gtk.hpp"
#include "platform/services/window/app_menu_gtk.hpp"
#include "platform/services/window/window_label_gtk.hpp"
#include "platform/services/window/window_service_gtk.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <webkit2/webkit2.h>

namespace zs::gtk {

namespace {

int pixels(double logical) {
    return static_cast<int>(std::lround(logical));
}

// The product is taken in 64 bits and then held to the 32-bit range, so a large coordinate cannot
// wrap. The sign is kept for monitors left of or above the origin: -1920 at scale 2 gives -3840.
std::int32_t physical(int logical, int scale) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{logical} * scale,
                                                              std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

std::uint32_t physical_length(int logical, int scale) {
    return static_cast<std::uint32_t>(std::max<std::int64_t>(0, std::int64_t{logical} * scale));
}

// The desktop's preference as GTK 3 knows it: the dark variant asked for, or a dark theme chosen by name
// ("Adwaita-dark", or "Adwaita:dark" as GTK_THEME has it).
WindowTheme desktop_theme(GtkWidget* widget) {
    GtkSettings* settings = gtk_widget_get_settings(widget);
    gboolean prefer_dark = FALSE;
    GCharPtr name;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", name.out(),
                 nullptr);
    std::string theme = name ? name.get() : "";
    // GTK_THEME overrides the theme of the settings in GTK itself, so it replaces the name before
    // the test. Lower-casing below lets "Adwaita-Dark" count too.
    if (const char* forced = g_getenv("GTK_THEME"))
        theme = forced;
    std::transform(theme.begin(), theme.end(), theme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool dark = prefer_dark || theme.ends_with("-dark") || theme.ends_with(":dark");
    return dark ? WindowTheme::Dark : WindowTheme::Light;
}

} // namespace

// GDK reports logical pixels, and each value is multiplied by this monitor's own scale: 1920 by
// 1080 at scale 2 is described as 3840 by 2160.
MonitorInfo describe_monitor(GdkMonitor* monitor) {
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry{};
    GdkRectangle work{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    const char* model = gdk_monitor_get_model(monitor);
    return MonitorInfo{
        .name = model ? model : "",
        .position = {physical(geometry.x, scale), physical(geometry.y, scale)},
        .size = {physical_length(geometry.width, scale), physical_length(geometry.height, scale)},
        .work_area_position = {physical(work.x, scale), physical(work.y, scale)},
        .work_area_size = {physical_length(work.width, scale), physical_length(work.height, scale)},
        .scale_factor = static_cast<double>(scale),
    };
}

namespace {

// Where a window not on screen yet opens: the primary monitor's work area, or the first monitor's.
std::optional<GdkRectangle> opening_work_area(GdkDisplay* display) {
    // A display may name no primary monitor, so the first one stands in. With no monitor at all
    // the caller gets nullopt and takes the configured sizes as they are.
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return std::nullopt;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    return area;
}

// The largest inner area any monitor shows, in logical pixels: the widest monitor's width by the tallest
// one's height. A view past it shows nothing more and costs its backing store all the same.
std::optional<std::pair<int, int>> display_ceiling(GdkDisplay* display) {
    const int count = display ? gdk_display_get_n_monitors(display) : 0;
    int width = 0;
    int height = 0;
    for (int i = 0; i < count; ++i) {
        GdkRectangle geometry{};
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &geometry);
        // The two maxima are independent: 2560 by 1080 beside 1200 by 1920 gives 2560 by 1920, a
        // size that neither monitor has.
        width = std::max(width, geometry.width);
        height = std::max(height, geometry.height);
    }
    if (width <= 0 || height <= 0)
        return std::nullopt;
    return std::pair{width, height};
}

} // namespace

NativeWindow::NativeWindow(GtkWindows& windows, WindowConfig config)
    : m_windows(windows), m_config(std::move(config)) {}

// The object is on the heap from the start, because the menu actions and signal handlers connected
// here keep its raw address; moving the returned unique_ptr does not change it. m_window is set as
// soon as the window exists, so the destructor can take it down if a later step throws.
Result<std::unique_ptr<NativeWindow>> NativeWindow::create(GtkWindows& windows, const WindowConfig& config) {
    std::unique_ptr<NativeWindow> self(new NativeWindow(windows, config));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    self->m_window = window;
    set_window_label(GTK_WINDOW(window), config.label);
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    self->m_box = box;
    install_menu_actions(*self, window);
    GtkWidget* menu_bar = shows_menu_bar(config.label) ? create_menu_bar(*self) : nullptr;
    self->m_menu_bar = menu_bar;
    if (menu_bar)
        gtk_box_pack_start(GTK_BOX(box), menu_bar, FALSE, FALSE, 0);
    self->m_web_view = windows.web_views().create_view(config.label);
    GtkWidget* view = GTK_WIDGET(self->m_web_view);
    // Packing takes the floating reference that create_view leaves to its caller. The view expands
    // and fills, so it gets all the height the menu bar leaves.
    gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    // Shows the contents but not the window, which stays hidden unless the configuration asks for
    // it at the end.
    gtk_widget_show_all(box);
    // Only the workspace's own window shows our page for failed loads; others keep the engine's.
    self->m_recovery = std::make_unique<PageRecovery>(self->m_web_view, config.label, config.url,
                                                      windows.options().product_name, config.label == "main");

    // The inner size and the minimum belong to the web view, so a menu bar never takes from them. Both
    // give way where the work area cannot hold them with the menu bar, so the window opens all on screen.
    int menu_height = 0;
    if (menu_bar)
        gtk_widget_get_preferred_height(menu_bar, nullptr, &menu_height);
    const std::optional<GdkRectangle> area = opening_work_area(gtk_widget_get_display(window));
    // Takes the smaller of the wanted length and the room, counting the room as at least 1: a
    // wanted height of 900 in a work area of 768 with a menu bar of 28 becomes 740. Without a
    // known work area the wanted length stands.
    auto fit = [&](double wanted, int room) {
        return area ? std::min(pixels(wanted), std::max(1, room)) : pixels(wanted);
    };
    const int room_width = area ? area->width : 0;
    const int room_height = area ? area->height - menu_height : 0;
    self->m_min_width = fit(config.min_width, room_width);
    self->m_min_height = fit(config.min_height, room_height);
    if (self->m_min_width > 0 || self->m_min_height > 0)
        gtk_widget_set_size_request(view, self->m_min_width, self->m_min_height);
    gtk_window_set_default_size(GTK_WINDOW(window), fit(config.width, room_width),
                                fit(config.height, room_height) + menu_height);
    if (config.centered)
        gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);

    // Connected before the window is shown below, so that its first "show" already reaches
    // on_visibility.
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), self.get());
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), self.get());
    g_signal_connect(window, "show", G_CALLBACK(on_visibility), self.get());
    g_signal_connect(window, "hide", G_CALLBACK(on_visibility), self.get());
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), self.get());
    g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), self.get());
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), self.get());
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), self.get());
    g_signal_connect(self->m_web_view, "close", G_CALLBACK(on_page_close), self.get());
    g_signal_connect(self->m_web_view, "size-allocate", G_CALLBACK(on_view_allocated), self.get());

    self->load(config.url);
    if (config.visible) {
        if (config.focused)
            gtk_window_present(GTK_WINDOW(window));
        else
            gtk_widget_show(window);
    }
    return self;
}

// A waiting size request is answered first, so its caller is not left waiting and its timer cannot
// fire on a dead object. Disconnecting before the destroy means that no Destroyed event is
// delivered from here. If GTK has destroyed the window already, m_destroyed keeps the stale
// m_window from being touched.
NativeWindow::~NativeWindow() {
    finish_resize();
    m_recovery.reset();
    if (m_window && !m_destroyed) {
        g_signal_handlers_disconnect_by_data(m_window, this);
        gtk_widget_destroy(m_window);
    }
}

GtkWindow* NativeWindow::gtk_window() const {
    return GTK_WINDOW(m_window);
}

void NativeWindow::load(const std::string& url) {
    webkit_web_view_load_uri(m_web_view, url.c_str());
}

void NativeWindow::show() {
    m_minimize_requested = false;
    gtk_widget_show(m_window);
}

void NativeWindow::hide() {
    gtk_widget_hide(m_window);
}

void NativeWindow::center() {
    // Before the window is mapped, GTK can centre it as it opens; afterwards it has to be moved by
    // hand within the work area of its present monitor.
    if (!gtk_widget_get_mapped(m_window)) {
        gtk_window_set_position(GTK_WINDOW(m_window), GTK_WIN_POS_CENTER);
        return;
    }
    GdkDisplay* display = gtk_widget_get_display(m_window);
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(m_window));
    if (!monitor)
        return;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(m_window), &width, &height);
    // A work area 1920 wide starting at 0 and a window 1200 wide give x = 360. A window larger
    // than the area gets a negative offset and overhangs both sides alike.
    gtk_window_move(GTK_WINDOW(m_window), area.x + (area.width - width) / 2,
                    area.y + (area.height - height) / 2);
}

void NativeWindow::unminimize() {
    m_minimize_requested = false;
    gtk_window_deiconify(GTK_WINDOW(m_window));
}

void NativeWindow::focus() {
    // Presenting also shows and deiconifies; a hidden window stays hidden. The active window is not
    // presented again: that changes nothing and waits on the X server.
    if (gtk_widget_get_visible(m_window)) {
        m_minimize_requested = false;
        if (!gtk_window_is_active(GTK_WINDOW(m_window)))
            gtk_window_present(GTK_WINDOW(m_window));
    }
}

// GTK raises "delete-event" for this, so on_delete still lets a handler keep the window open.
void NativeWindow::close() {
    gtk_window_close(GTK_WINDOW(m_window));
}

bool NativeWindow::visible() const {
    return gtk_widget_get_visible(m_window);
}

// The flag makes state() report the window as minimized before the window manager has answered;
// on_window_state clears it once the iconified state changes.
void NativeWindow::minimize() {
    m_minimize_requested = true;
    gtk_window_iconify(GTK_WINDOW(m_window));
}

int NativeWindow::scale() const {
    return std::max(1, gtk_widget_get_scale_factor(m_window));
}

int NativeWindow::menu_height() const {
    int height = 0;
    if (m_menu_bar)
        gtk_widget_get_preferred_height(m_menu_bar, nullptr, &height);
    return height;
}

// Shows a page's menu, or with nullopt goes back to the default bar on the main window and to no
// bar elsewhere. The old height is measured before anything changes, for keep_inner_size to
// compare with. The update in place needs an earlier page menu as well as a bar, because the
// default bar is built from a different model and has to be replaced.
void NativeWindow::set_menu_bar(const std::optional<Menu>& menu) {
    const int before = menu_height();
    auto on_entry = [on_activate = menu ? menu->on_activate() : nullptr, label = m_config.label](
                        const MenuItem& item) { activate_later(on_activate, item, label); };
    // A page's bar that shows another look of a menu changes in place.
    if (menu && m_page_menu && m_menu_bar) {
        update_menu_shell(m_menu_bar, *m_page_menu, *menu, on_entry, m_menu_accelerators.get());
        // Replaced only after the update, which is given the menu the bar still shows along with
        // the new one.
        m_page_menu = menu;
        keep_inner_size(before);
        return;
    }
    m_page_menu = menu;
    if (m_menu_bar)
        gtk_widget_destroy(m_menu_bar);
    m_menu_bar = nullptr;
    if (m_menu_accelerators) {
        gtk_window_remove_accel_group(GTK_WINDOW(m_window), m_menu_accelerators.get());
        m_menu_accelerators = {};
    }
    GtkWidget* bar = nullptr;
    if (menu) {
        m_menu_accelerators = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
        gtk_window_add_accel_group(GTK_WINDOW(m_window), m_menu_accelerators.get());
        bar = gtk_menu_bar_of(*menu, on_entry, m_menu_accelerators.get());
    } else if (shows_menu_bar(m_config.label)) {
        bar = create_menu_bar(*this);
    }
    if (bar) {
        gtk_box_pack_start(GTK_BOX(m_box), bar, FALSE, FALSE, 0);
        // Packing puts the bar after the web view, so it is moved to the first place.
        gtk_box_reorder_child(GTK_BOX(m_box), bar, 0);
        gtk_widget_show_all(bar);
    }
    m_menu_bar = bar;
    keep_inner_size(before);
}

void NativeWindow::keep_inner_size(int before) {
    const int after = menu_height();
    if (after != before) {
        int width = 0;
        int height = 0;
        gtk_window_get_size(GTK_WINDOW(m_window), &width, &height);
        // The window takes up the bar's change so that the view does not: when a bar of 28
        // appears, a window 800 high becomes 828 and the view keeps its 800.
        gtk_window_resize(GTK_WINDOW(m_window), std::max(1, width), std::max(1, height + after - before));
    }
}

void NativeWindow::set_title(const std::string& title) {
    gtk_window_set_title(GTK_WINDOW(m_window), title.c_str());
}

// Gathers the geometry in logical pixels and scales it together at the end. Each value has a
// fallback, so the state can also be read before the window has been realized or laid out.
WindowState NativeWindow::state() const {
    GtkWindow* window = GTK_WINDOW(m_window);
    GtkWidget* view = GTK_WIDGET(m_web_view);
    const int factor = scale();
    WindowState state;
    state.title = gtk_window_get_title(window) ? gtk_window_get_title(window) : "";

    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    gtk_window_get_position(window, &x, &y);
    gtk_window_get_size(window, &width, &height);
    GdkWindow* surface = gtk_widget_get_window(m_window);
    int outer_x = x;
    int outer_y = y;
    int outer_width = width;
    int outer_height = height;
    int inner_x = x;
    int inner_y = y;
    // The frame extents take in the window manager's decorations, while the origin is that of the
    // window's own surface, so the outer and inner positions part here. Without a surface both
    // keep GTK's position.
    if (surface && gtk_widget_get_realized(m_window)) {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(surface, &frame);
        outer_x = frame.x;
        outer_y = frame.y;
        outer_width = frame.width;
        outer_height = frame.height;
        gdk_window_get_origin(surface, &inner_x, &inner_y);
    }
    // Below the menu bar; a view never laid out yet has the size its window asks for.
    int view_x = 0;
    int view_y = menu_height();
    int view_width = width;
    int view_height = std::max(0, height - view_y);
    // Once the view is mapped, its real allocation replaces the estimate. The offset is relative
    // to the window and is added to the surface's origin below: origin y 100 under a bar of 28
    // gives an inner y of 128, or 256 at scale 2.
    if (gtk_widget_get_mapped(view)) {
        GtkAllocation allocation{};
        gtk_widget_get_allocation(view, &allocation);
        gtk_widget_translate_coordinates(view, m_window, 0, 0, &view_x, &view_y);
        view_width = allocation.width;
        view_height = allocation.height;
    }
    state.outer_position = {physical(outer_x, factor), physical(outer_y, factor)};
    state.outer_size = {physical_length(outer_width, factor), physical_length(outer_height, factor)};
    state.inner_position = {physical(inner_x + view_x, factor), physical(inner_y + view_y, factor)};
    state.inner_size = {physical_length(view_width, factor), physical_length(view_height, factor)};
    state.scale_factor = static_cast<double>(factor);

    state.visible = gtk_widget_get_visible(m_window);
    state.focused = gtk_window_is_active(window);
    state.maximized = gtk_window_is_maximized(window);
    state.minimized = m_iconified || m_minimize_requested;
    state.fullscreen = m_fullscreen;
    state.always_on_top = m_above;
    state.decorated = gtk_window_get_decorated(window);
    state.resizable = gtk_window_get_resizable(window);
    // GTK offers maximizing only where it offers resizing; minimizing is always offered.
    state.maximizable = state.resizable;
    state.minimizable = true;
    state.closable = gtk_window_get_deletable(window);
    state.enabled = gtk_widget_get_sensitive(m_window);
    state.theme = desktop_theme(m_window);

    GdkDisplay* display = gtk_widget_get_display(m_window);
    // A window without a surface cannot be looked up itself, so its position picks the monitor.
    GdkMonitor* monitor = surface && gtk_widget_get_realized(m_window)
                              ? gdk_display_get_monitor_at_window(display, surface)
                              : gdk_display_get_monitor_at_point(display, x, y);
    if (monitor)
        state.monitor = describe_monitor(monitor);
    return state;
}

std::pair<int, int> NativeWindow::inner_size_within_limits(PhysicalSize size) const {
    const auto factor = static_cast<std::uint32_t>(scale());
    // Rounds up, so that a view does not fall short of the request: 1001 at scale 2 gives 501.
    const auto logical = [&](std::uint32_t length) {
        return static_cast<int>(
            std::min<std::uint32_t>((length + factor - 1) / factor, std::numeric_limits<int>::max()));
    };
    // GTK holds a window at its minimum without ever allocating a smaller asked size, so the size is
    // raised to the minimum here and the answer waits for a size that comes.
    const auto ceiling = display_ceiling(gtk_widget_get_display(m_window));
    const auto within = [](int wanted, int least, std::optional<int> most) {
        // The minimum wins over the ceiling, as std::clamp needs its lower bound not to exceed the
        // upper: a minimum of 1200 on a display 1000 wide gives 1200. Without a ceiling the upper
        // bound is the wanted length itself, so only the minimum applies.
        const int low = std::max(1, least);
        return std::clamp(wanted, low, most ? std::max(low, *most) : std::max(low, wanted));
    };
    return {
        within(logical(size.width), m_min_width, ceiling ? std::optional(ceiling->first) : std::nullopt),
        within(logical(size.height), m_min_height, ceiling ? std::optional(ceiling->second) : std::nullopt)};
}

void NativeWindow::set_inner_size(PhysicalSize size, std::function<void()> applied) {
    finish_resize(); // an earlier request is overtaken: answer it now
    const auto [width, height] = inner_size_within_limits(size);
    GtkWindow* window = GTK_WINDOW(m_window);
    // GTK sizes the menu bar and the view together, so the bar's height is added to what the view
    // is to get.
    gtk_window_set_default_size(window, width, height + menu_height());
    gtk_window_resize(window, width, height + menu_height());
    GtkAllocation allocation{};
    gtk_widget_get_allocation(GTK_WIDGET(m_web_view), &allocation);
    if (!gtk_widget_get_mapped(GTK_WIDGET(m_web_view)) ||
        (allocation.width == width && allocation.height == height)) {
        applied(); // a window not on screen takes the size when it is shown
        return;
    }
    m_resize = std::make_unique<PendingResize>(
        PendingResize{.width = width, .height = height, .applied = std::move(applied), .timeout = 0});
    // The window manager may give another size than the one asked for, and then no allocation
    // matches; after a second the caller is answered all the same.
    m_resize->timeout = g_timeout_add(1000, on_resize_timeout, this);
}

// Only the fields that are set take effect: an empty optional equals neither true nor false in
// these comparisons. The order matters, since maximizing or going full screen comes last, after
// the geometry to return to has been set.
void NativeWindow::place(const WindowPlacement& placement, std::function<void()> applied) {
    GtkWindow* window = GTK_WINDOW(m_window);
    if (placement.decorated)
        gtk_window_set_decorated(window, *placement.decorated);
    // Out of maximized and full screen first: the geometry below is the one the window comes back to.
    if (placement.fullscreen == false && m_fullscreen)
        gtk_window_unfullscreen(window);
    if (placement.maximized == false && gtk_window_is_maximized(window))
        gtk_window_unmaximize(window);
    if (placement.outer_position) {
        const int factor = scale();
        // The division drops the fraction: 301 at scale 2 moves the window to 150.
        gtk_window_move(window, placement.outer_position->x / factor, placement.outer_position->y / factor);
    }
    if (placement.visible == true)
        show();
    else if (placement.visible == false)
        hide();
    // The callback has one owner at a time. A size request takes it and leaves `answer` null, so
    // the check at the end calls it only when no size was asked for.
    std::function<void()> answer = std::move(applied);
    if (placement.inner_size)
        set_inner_size(*placement.inner_size, std::exchange(answer, nullptr));
    if (placement.maximized == true)
        gtk_window_maximize(window);
    if (placement.fullscreen == true)
        gtk_window_fullscreen(window);
    if (answer)
        answer();
}

// m_resize is emptied before the callback runs, so a callback that asks for another size starts a
// fresh request, and no request is answered twice. A timeout of 0 means there is no source left to
// remove.
void NativeWindow::finish_resize() {
    if (!m_resize)
        return;
    std::unique_ptr<PendingResize> done = std::move(m_resize);
    if (done->timeout)
        g_source_remove(done->timeout);
    if (done->applied)
        done->applied();
}

void NativeWindow::on_view_allocated(GtkWidget*, void* allocation, NativeWindow* self) {
    const auto* given = static_cast<GtkAllocation*>(allocation);
    // Both sides are logical pixels, and only an exact match ends the wait; sizes passed through
    // on the way are ignored.
    if (self->m_resize && given->width == self->m_resize->width && given->height == self->m_resize->height)
        self->finish_resize();
}

int NativeWindow::on_resize_timeout(void* data) {
    auto* self = static_cast<NativeWindow*>(data);
    // With the id at 0, finish_resize does not remove the source that is running now; the return
    // value ends it.
    if (self->m_resize)
        self->m_resize->timeout = 0; // the source ends with this call
    self->finish_resize();
    return G_SOURCE_REMOVE;
}

void NativeWindow::toggle_maximized() {
    if (gtk_window_is_maximized(GTK_WINDOW(m_window)))
        gtk_window_unmaximize(GTK_WINDOW(m_window));
    else
        gtk_window_maximize(GTK_WINDOW(m_window));
}

void NativeWindow::toggle_fullscreen() {
    // GTK 3 has no query for full screen, so the flag that on_window_state keeps decides.
    if (m_fullscreen)
        gtk_window_unfullscreen(GTK_WINDOW(m_window));
    else
        gtk_window_fullscreen(GTK_WINDOW(m_window));
}

void NativeWindow::editing_command(const char* command) {
    webkit_web_view_execute_editing_command(m_web_view, command);
}

WindowEvent::Cause NativeWindow::cause() const {
    return m_windows.loop().exiting() ? WindowEvent::Cause::AppExit : WindowEvent::Cause::Window;
}

// The handlers share one event by reference, so a close prevented by one of them is still seen by
// on_delete after the last has run.
void NativeWindow::deliver(WindowEvent& event) {
    // A handler may attach another or close the window: walk a copy.
    auto handlers = m_handlers;
    for (auto& handler : handlers)
        handler(event);
}

// TRUE stops GTK's default handling, which would destroy the window; FALSE lets it go on, and
// on_destroy follows.
int NativeWindow::on_delete(GtkWidget*, void*, NativeWindow* self) {
    WindowEvent event(WindowEvent::Kind::CloseRequested, self->cause());
    self->deliver(event);
    return event.close_prevented() ? TRUE : FALSE;
}

// m_destroyed is set before any callback runs, so the destructor will not destroy the window
// again. The service is told last, when nothing here needs `self` any more.
void NativeWindow::on_destroy(GtkWidget*, NativeWindow* self) {
    self->m_destroyed = true;
    self->finish_resize();
    WindowEvent event(WindowEvent::Kind::Destroyed, self->cause());
    self->deliver(event);
    self->m_windows.window_destroyed(self->m_config.label);
}

void NativeWindow::on_visibility(GtkWidget* widget, NativeWindow* self) {
    self->m_windows.window_visibility_changed(self->m_config.label, gtk_widget_get_visible(widget));
}

int NativeWindow::on_focus_in(GtkWidget*, void*, NativeWindow* self) {
    WindowEvent event(WindowEvent::Kind::Focused, self->cause());
    self->deliver(event);
    return FALSE;
}

int NativeWindow::on_focus_out(GtkWidget*, void*, NativeWindow* self) {
    WindowEvent event(WindowEvent::Kind::Unfocused, self->cause());
    self->deliver(event);
    return FALSE;
}

int NativeWindow::on_window_state(GtkWidget*, void* event, NativeWindow* self) {
    auto* state = static_cast<GdkEventWindowState*>(event);
    // Full screen and above are read from the new state on every event, but iconified only when
    // the mask says it changed; otherwise an unrelated change would clear a minimize request still
    // waiting for its answer.
    self->m_fullscreen = (state->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    self->m_above = (state->new_window_state & GDK_WINDOW_STATE_ABOVE) != 0;
    if (state->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
        // The window manager has answered: from now on its word counts.
        self->m_iconified = (state->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
        self->m_minimize_requested = false;
    }
    return FALSE;
}

int NativeWindow::on_key_press(GtkWidget* widget, void* event, NativeWindow*) {
    auto* key = static_cast<GdkEventKey*>(event);
    // The window sees the key before the focused web view, and TRUE keeps it from going further.
    // Editing keys are not bound there, so they reach the page.
    return activate_menu_shortcut(widget, key->keyval, key->state) ? TRUE : FALSE;
}

// The page's window.close() goes the way of the close button: close requested first, which may keep it.
void NativeWindow::on_page_close(WebKitWebView*, NativeWindow* self) {
    self->close();
}

} // namespace zs::gtk
