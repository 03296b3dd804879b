/*
 * Builds a GTK window around a web view and turns GTK's signals into WindowEvents for the attached
 * handlers. The static callbacks get the NativeWindow as their signal data and pass state changes
 * on to GtkWindows. A close request goes to the handlers first; unless they prevent it, GTK
 * destroys the window, and on_destroy sends the last event and hands the object back for release.
 * m_destroyed records that GTK has already done its part, so the destructor leaves the widget
 * alone.
 */
#include "platform/gtk/native_window.hpp"

#include "platform/gtk/app_menu.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/gtk_windows.hpp"
#include "platform/gtk/page_recovery.hpp"

#include <cmath>
#include <webkit2/webkit2.h>

namespace zs::gtk {

namespace {

// Rounds to the nearest whole pixel, halves away from zero: 799.5 becomes 800 and 800.4 becomes
// 800.
int pixels(double logical) {
    return static_cast<int>(std::lround(logical));
}

// Rows must be packed with four bytes per pixel and no padding, so an image 32 wide has a row
// stride of 128 bytes. The caller checks valid() first.
GObjectPtr<GdkPixbuf> pixbuf_of(const ImageView& image) {
    // The pixels live in read-only data for the life of the process: no copy, nothing to free.
    return GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
        image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
        static_cast<int>(image.height), static_cast<int>(image.width * 4), nullptr, nullptr));
}

} // namespace

NativeWindow::NativeWindow(GtkWindows& windows, WindowConfig config)
    : m_windows(windows), m_config(std::move(config)) {}

Result<std::unique_ptr<NativeWindow>> NativeWindow::create(GtkWindows& windows, const WindowConfig& config) {
    // The object is on the heap, so the raw pointer given to the signals below stays right when
    // ownership moves into the map of GtkWindows.
    std::unique_ptr<NativeWindow> self(new NativeWindow(windows, config));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    self->m_window = window;
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
    if (auto icon = windows.options().default_window_icon; icon && icon->valid())
        gtk_window_set_icon(GTK_WINDOW(window), pixbuf_of(*icon).get());

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    install_menu_actions(*self, window);
    GtkWidget* menu_bar = shows_menu_bar(config.label) ? create_menu_bar(*self) : nullptr;
    if (menu_bar)
        gtk_box_pack_start(GTK_BOX(box), menu_bar, FALSE, FALSE, 0);
    self->m_web_view = windows.web_views().create_view(config.label);
    GtkWidget* view = GTK_WIDGET(self->m_web_view);
    // The view expands and fills, taking all the height that the menu bar leaves.
    gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    // Shows the contents only; the window itself stays hidden until config.visible is looked at
    // below.
    gtk_widget_show_all(box);
    // Made before the first load, so it sees that page commit and catches its web process dying.
    self->m_recovery = std::make_unique<PageRecovery>(self->m_web_view, config.label, config.url,
                                                      windows.options().product_name);

    // The inner size and the minimum belong to the web view, so a menu bar never takes from them.
    if (config.min_width > 0 || config.min_height > 0)
        gtk_widget_set_size_request(view, pixels(config.min_width), pixels(config.min_height));
    // For a configured height of 600 and a bar that asks for 28, the default height is 628, which
    // leaves 600 for the page. Without a bar this stays 0.
    int menu_height = 0;
    if (menu_bar)
        gtk_widget_get_preferred_height(menu_bar, nullptr, &menu_height);
    gtk_window_set_default_size(GTK_WINDOW(window), pixels(config.width),
                                pixels(config.height) + menu_height);
    if (config.centered)
        gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);

    // Connected before the window is first shown, so that showing it already reaches GtkWindows
    // through on_visibility.
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), self.get());
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), self.get());
    g_signal_connect(window, "show", G_CALLBACK(on_visibility), self.get());
    g_signal_connect(window, "hide", G_CALLBACK(on_visibility), self.get());
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), self.get());
    g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), self.get());
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), self.get());
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), self.get());
    g_signal_connect(self->m_web_view, "close", G_CALLBACK(on_page_close), self.get());

    self->load(config.url);
    if (config.visible) {
        // Presenting also asks for the focus; a plain show does not.
        if (config.focused)
            gtk_window_present(GTK_WINDOW(window));
        else
            gtk_widget_show(window);
    }
    return self;
}

NativeWindow::~NativeWindow() {
    // Recovery goes first, so it does not react to signals sent while the view is torn down. The
    // handlers are then disconnected before the widget is destroyed, because on_destroy would
    // otherwise deliver events and call GtkWindows from a half-destroyed object. On this path no
    // Destroyed event is sent.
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

// The visibility kept by GtkWindows is not set here; it follows from GTK's show and hide signals.
void NativeWindow::show() {
    gtk_widget_show(m_window);
}

void NativeWindow::hide() {
    gtk_widget_hide(m_window);
}

void NativeWindow::center() {
    // A window not yet on screen has no position to work from, so GTK is told to centre it when it
    // appears.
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
    // The work area leaves out panels and may not start at 0. With an area of 1920 by 1050 at (0,
    // 30) and a window of 800 by 600, the window moves to (560, 255).
    gtk_window_move(GTK_WINDOW(m_window), area.x + (area.width - width) / 2,
                    area.y + (area.height - height) / 2);
}

void NativeWindow::unminimize() {
    gtk_window_deiconify(GTK_WINDOW(m_window));
}

void NativeWindow::focus() {
    // Presenting also shows; a hidden window stays hidden.
    if (gtk_widget_get_visible(m_window))
        gtk_window_present(GTK_WINDOW(m_window));
}

void NativeWindow::close() {
    // GTK sends the delete-event later from its main loop, so the handlers have not run when this
    // returns.
    gtk_window_close(GTK_WINDOW(m_window));
}

bool NativeWindow::visible() const {
    // This is GTK's visible flag, so a minimised window still counts as visible.
    return gtk_widget_get_visible(m_window);
}

void NativeWindow::minimize() {
    gtk_window_iconify(GTK_WINDOW(m_window));
}

void NativeWindow::toggle_maximized() {
    if (gtk_window_is_maximized(GTK_WINDOW(m_window)))
        gtk_window_unmaximize(GTK_WINDOW(m_window));
    else
        gtk_window_maximize(GTK_WINDOW(m_window));
}

void NativeWindow::toggle_fullscreen() {
    // m_fullscreen changes only when on_window_state reports it, so it also follows changes made
    // by the window manager. Until that report arrives, a second toggle repeats the first request.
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

void NativeWindow::deliver(WindowEvent& event) {
    // A handler may attach another or close the window: walk a copy.
    auto handlers = m_handlers;
    // The handlers share one event object, which is how on_delete learns that one of them
    // prevented the close. A handler attached meanwhile first hears the next event.
    for (auto& handler : handlers)
        handler(event);
}

int NativeWindow::on_delete(GtkWidget*, void*, NativeWindow* self) {
    WindowEvent event(WindowEvent::Kind::CloseRequested, self->cause());
    self->deliver(event);
    // TRUE stops GTK here and keeps the window; FALSE lets it go on to destroy the window, which
    // leads to on_destroy.
    return event.close_prevented() ? TRUE : FALSE;
}

void NativeWindow::on_destroy(GtkWidget*, NativeWindow* self) {
    // Set first, so the destructor will not touch the widget again. The event goes out before
    // window_destroyed, while the label can still be looked up.
    self->m_destroyed = true;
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
    // FALSE lets GTK carry on with its own focus handling.
    return FALSE;
}

int NativeWindow::on_focus_out(GtkWidget*, void*, NativeWindow* self) {
    WindowEvent event(WindowEvent::Kind::Unfocused, self->cause());
    self->deliver(event);
    return FALSE;
}

int NativeWindow::on_window_state(GtkWidget*, void* event, NativeWindow* self) {
    auto* state = static_cast<GdkEventWindowState*>(event);
    // The event carries the complete new state, not just the change, so the bit is right whichever
    // state changed.
    self->m_fullscreen = (state->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return FALSE;
}

int NativeWindow::on_key_press(GtkWidget* widget, void* event, NativeWindow*) {
    auto* key = static_cast<GdkEventKey*>(event);
    // This runs before GTK passes the key to the focused widget. TRUE therefore keeps a menu
    // shortcut from the page, and FALSE lets the page have the key.
    return activate_menu_shortcut(widget, key->keyval, key->state) ? TRUE : FALSE;
}

// The page's window.close() goes the way of the close button: close requested first, which may keep it.
void NativeWindow::on_page_close(WebKitWebView*, NativeWindow* self) {
    self->close();
}

} // namespace zs::gtk
