/*
 * Keeps the program's GTK windows in two maps keyed by label: the window objects, which belong to
 * the main thread, and a mutex-guarded record of visibility that answers simple queries from any
 * thread. Requests reach a window through a job that carries a copy of the label and looks the
 * window up when it runs, at once on the main thread or posted to it from elsewhere. A label
 * enters the visibility record before its window is built and leaves it when the window is
 * destroyed or its creation fails. A destroyed window object is parked until a later job frees it.
 */
#include "platform/services/window/window_service_gtk.hpp"

#include "platform/services/window/native_window_gtk.hpp"

#include <algorithm>
#include <gtk/gtk.h>

namespace zs::gtk {

GtkWindows::GtkWindows(std::shared_ptr<GtkEventLoop> loop, std::shared_ptr<GtkWebViews> web_views,
                       RuntimeOptions options, WindowAddressHook window_address)
    : m_loop(std::move(loop)), m_web_views(std::move(web_views)), m_options(std::move(options)),
      m_window_address(std::move(window_address)) {}

// Windows are built with a reference to this object, so they are dropped while all its members
// still exist. Left to member destruction, the visibility record and its mutex would go before the
// windows do.
GtkWindows::~GtkWindows() {
    m_windows.clear();
}

// Takes no lock, so it is for the main thread only. The pointer is borrowed: look the window up
// again in each job rather than keep it.
NativeWindow* GtkWindows::find_window(std::string_view label) const {
    auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second.get();
}

// Reads the visibility record, not the window map, so it already answers true while a window is
// still being built.
bool GtkWindows::has_window(std::string_view label) const {
    std::lock_guard lock(m_state_mutex);
    return m_visible.contains(label);
}

// An unknown label gives false, the same answer as a hidden window.
bool GtkWindows::is_window_visible(std::string_view label) const {
    std::lock_guard lock(m_state_mutex);
    auto found = m_visible.find(label);
    return found != m_visible.end() && found->second;
}

Result<void> GtkWindows::create_window(const WindowConfig& config) {
    // Windows are made on the main thread; another thread waits for the answer.
    return m_loop->on_main_thread<void>([this, config] { return create_window_here(config); });
}

// The label is checked before anything is registered, so a refused duplicate leaves the existing
// window's record untouched.
Result<void> GtkWindows::create_window_here(const WindowConfig& config) {
    if (config.label.empty())
        return fail_message("a window label must not be empty");
    // Every window here holds a web view of its own label, and web views are checked first.
    if (m_windows.contains(config.label))
        return fail_message("a webview with label `" + config.label + "` already exists");
    // Only the address may differ from the declared configuration; the hook itself is given the
    // original.
    WindowConfig effective = config;
    if (m_window_address)
        if (auto url = m_window_address(config))
            effective.url = *url;
    {
        // Registered before GTK can report the new window's visibility.
        std::lock_guard lock(m_state_mutex);
        // The entry has to exist first because window_visibility_changed ignores labels it does
        // not find.
        m_visible[config.label] = false;
    }
    auto window = NativeWindow::create(*this, effective);
    if (!window) {
        std::lock_guard lock(m_state_mutex);
        // Without this rollback has_window and window_labels would go on reporting a window that
        // was never made.
        m_visible.erase(config.label);
        return fail(window.error());
    }
    // Read before the move on the next line empties the pointer.
    const bool visible = (*window)->visible();
    m_windows.emplace(config.label, std::move(*window));
    // Replaces the initial false with the window's actual state, in case it was shown while being
    // built.
    window_visibility_changed(config.label, visible);
    return {};
}

void GtkWindows::apply(const std::string& label, WindowOp op) {
    NativeWindow* window = find_window(label);
    if (!window)
        return; // it has gone: nothing to do
    switch (op) {
    case WindowOp::Show:
        window->show();
        break;
    case WindowOp::Hide:
        window->hide();
        break;
    case WindowOp::Center:
        window->center();
        break;
    case WindowOp::Unminimize:
        window->unminimize();
        break;
    case WindowOp::Focus:
        window->focus();
        break;
    case WindowOp::Close:
        window->close();
        break;
    case WindowOp::Minimize:
        window->minimize();
        break;
    case WindowOp::ToggleMaximize:
        window->toggle_maximized();
        break;
    }
}

// Success means the operation ran or was queued, not that the window exists: apply passes over an
// unknown label silently. The job owns a copy of the label, since the caller's view may be gone
// when a posted job runs, and it keeps the service alive until then.
Result<void> GtkWindows::window_op(std::string_view label, WindowOp op) {
    auto run = [self = shared_from_this(), name = std::string(label), op] { self->apply(name, op); };
    // Closing is always queued, so a handler that closes its own window returns first.
    if (op == WindowOp::Close)
        return m_loop->post(std::move(run));
    return here_or_posted(std::move(run));
}

// The map is sorted by label, which gives the promised order. Labels are copied under the lock, so
// the list is a snapshot.
std::vector<std::string> GtkWindows::window_labels() const {
    std::lock_guard lock(m_state_mutex);
    std::vector<std::string> labels;
    for (const auto& [label, visible] : m_visible)
        labels.push_back(label);
    return labels;
}

// A call on the main thread runs ahead of jobs other threads have already posted. The result
// reports a failure to post, never one inside `run`.
Result<void> GtkWindows::here_or_posted(std::function<void()> run) {
    if (m_loop->is_main_thread()) {
        run();
        return {};
    }
    return m_loop->post(std::move(run));
}

Result<void> GtkWindows::with_window(std::string_view label, std::function<void(NativeWindow&)> work,
                                     std::function<void()> gone) {
    return here_or_posted([self = shared_from_this(), name = std::string(label), work = std::move(work),
                           gone = std::move(gone)] {
        // One of the two callbacks runs, never both; with no `gone` given, a missing window is
        // passed over.
        if (NativeWindow* window = self->find_window(name))
            work(*window);
        else if (gone)
            gone();
    });
}

Result<void> GtkWindows::set_window_title(std::string_view label, std::string title) {
    return with_window(label, [title = std::move(title)](NativeWindow& window) { window.set_title(title); });
}

Result<void> GtkWindows::set_window_size(std::string_view label, PhysicalSize size,
                                         std::function<void()> applied) {
    return with_applied(label, std::move(applied), [size](NativeWindow& window, std::function<void()> done) {
        window.set_inner_size(size, std::move(done));
    });
}

Result<void> GtkWindows::place_window(std::string_view label, WindowPlacement placement,
                                      std::function<void()> applied) {
    return with_applied(label, std::move(applied),
                        [placement](NativeWindow& window, std::function<void()> done) {
                            window.place(placement, std::move(done));
                        });
}

// Both callbacks need the single `applied`, so they share it through a pointer: the first moves it
// into the work, the second calls it. Since with_window runs just one of them, it is not called
// here after being handed over.
Result<void> GtkWindows::with_applied(std::string_view label, std::function<void()> applied,
                                      std::function<void(NativeWindow&, std::function<void()>)> work) {
    // The answer is owed even when the window has gone before the work runs.
    auto shared = std::make_shared<std::function<void()>>(std::move(applied));
    return with_window(
        label, [shared, work = std::move(work)](NativeWindow& window) { work(window, std::move(*shared)); },
        [shared] {
            // An empty callback is allowed, and calling an empty std::function would throw.
            if (*shared)
                (*shared)();
        });
}

std::optional<WindowState> GtkWindows::window_state(std::string_view label) const {
    NativeWindow* window = find_window(label);
    if (!window)
        return std::nullopt;
    return window->state();
}

// Without a display the list is empty rather than an error.
std::vector<MonitorInfo> GtkWindows::monitors() const {
    std::vector<MonitorInfo> all;
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return all;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i)
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, i))
            all.push_back(describe_monitor(monitor));
    return all;
}

std::optional<MonitorInfo> GtkWindows::primary_monitor() const {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    // X servers need not name a primary output; the first one stands in then.
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return std::nullopt;
    return describe_monitor(monitor);
}

// GDK reports the pointer in scaled units, so the position is multiplied by the scale of the
// monitor under it: 960, 540 at scale 2 becomes 1920, 1080. With no monitor at that point the
// scale is 1.
std::optional<PhysicalPosition> GtkWindows::cursor_position() const {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return std::nullopt;
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    const int scale = monitor ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
    return PhysicalPosition{x * scale, y * scale};
}

// The job is mutable so that the handler can be moved into the window. If the window has gone by
// then, the handler is dropped, although the caller was already told of success.
Result<void> GtkWindows::on_window_event(std::string_view label, WindowEventHandler handler) {
    return m_loop->post(
        [self = shared_from_this(), name = std::string(label), handler = std::move(handler)]() mutable {
            if (NativeWindow* window = self->find_window(name))
                window->add_handler(std::move(handler));
        });
}

// The label leaves the shared record first, so other threads stop seeing the window before its
// object is put aside.
void GtkWindows::window_destroyed(const std::string& label) {
    {
        std::lock_guard lock(m_state_mutex);
        m_visible.erase(label);
    }
    auto found = m_windows.find(label);
    if (found == m_windows.end())
        return;
    // The window's own signal handler is still on the stack: release the object once it has returned.
    m_released.push_back(std::move(found->second));
    // The pointer has been moved out, so this removes only the map entry and frees the label for a
    // new window. The job posted next empties the whole parking list: if two windows are destroyed
    // before it runs, the first job releases both and the second finds nothing.
    m_windows.erase(found);
    (void)m_loop->post([self = shared_from_this()] { self->m_released.clear(); });
}

// Updates an existing entry and never inserts one, so a late report from a destroyed window cannot
// bring its label back.
void GtkWindows::window_visibility_changed(const std::string& label, bool visible) {
    std::lock_guard lock(m_state_mutex);
    if (auto found = m_visible.find(label); found != m_visible.end())
        found->second = visible;
}

// Windows that are already hidden are skipped and stay hidden.
void GtkWindows::hide_application() {
    for (auto& [label, window] : m_windows)
        if (window->visible())
            window->minimize();
}

// The dialog takes property names and values in pairs, and the closing null ends the list.
void GtkWindows::show_about(NativeWindow& parent) {
    // The window's icon is the default window icon.
    gtk_show_about_dialog(parent.gtk_window(), "program-name", m_options.product_name.c_str(), "version",
                          m_options.version.c_str(), "logo", gtk_window_get_icon(parent.gtk_window()),
                          nullptr);
}

} // namespace zs::gtk
