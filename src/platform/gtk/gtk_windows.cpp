/*
 * Creates, finds, operates and releases the application's windows by label. The window objects sit
 * in m_windows, while m_visible holds a label and a visibility flag under m_state_mutex, so
 * queries about them need not touch GTK. Operations reach a window through a fresh label lookup in
 * apply, either at once or as a task on the loop. Each NativeWindow reports back through
 * window_visibility_changed and window_destroyed, which keep the two maps in step.
 */
#include "platform/gtk/gtk_windows.hpp"

#include "platform/gtk/native_window.hpp"

#include <gtk/gtk.h>

namespace zs::gtk {

GtkWindows::GtkWindows(std::shared_ptr<GtkEventLoop> loop, std::shared_ptr<GtkWebViews> web_views,
                       RuntimeOptions options, WindowAddressHook window_address)
    : m_loop(std::move(loop)), m_web_views(std::move(web_views)), m_options(std::move(options)),
      m_window_address(std::move(window_address)) {}

GtkWindows::~GtkWindows() {
    // Each window refers back to this object, so the windows go while the other members still
    // exist. Their destructors disconnect the GTK signals first, so window_destroyed is not called
    // while the map is being cleared.
    m_windows.clear();
}

NativeWindow* GtkWindows::find_window(std::string_view label) {
    auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second.get();
}

bool GtkWindows::has_window(std::string_view label) const {
    std::lock_guard lock(m_state_mutex);
    return m_visible.contains(label);
}

bool GtkWindows::is_window_visible(std::string_view label) const {
    std::lock_guard lock(m_state_mutex);
    auto found = m_visible.find(label);
    // An unknown label gives the same answer as a hidden window.
    return found != m_visible.end() && found->second;
}

Result<void> GtkWindows::create_window(const WindowConfig& config) {
    // Windows are made on the main thread; another thread waits for the answer.
    return m_loop->on_main_thread<void>([this, config] { return create_window_here(config); });
}

Result<void> GtkWindows::create_window_here(const WindowConfig& config) {
    if (config.label.empty())
        return fail_message("a window label must not be empty");
    // Every window here holds a web view of its own label, and web views are checked first.
    if (m_windows.contains(config.label))
        return fail_message("a webview with label `" + config.label + "` already exists");
    // The address hook sees the caller's config and can replace only the URL; when it gives none,
    // the configured one stays.
    WindowConfig effective = config;
    if (m_window_address)
        if (auto url = m_window_address(config))
            effective.url = *url;
    {
        // Registered before GTK can report the new window's visibility.
        std::lock_guard lock(m_state_mutex);
        // window_visibility_changed ignores labels that are not registered, so a show signal sent
        // during creation would otherwise be lost. That signal takes the same lock, so the lock
        // must be released before NativeWindow::create runs.
        m_visible[config.label] = false;
    }
    auto window = NativeWindow::create(*this, effective);
    if (!window) {
        std::lock_guard lock(m_state_mutex);
        m_visible.erase(config.label);
        return fail(window.error());
    }
    // Read before the move below empties the result.
    const bool visible = (*window)->visible();
    m_windows.emplace(config.label, std::move(*window));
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
    }
}

Result<void> GtkWindows::window_op(std::string_view label, WindowOp op) {
    std::string name(label);
    // Close goes through the loop even from the main thread, whereas the other operations run at
    // once there and may overtake tasks still waiting. An unknown label is no error: apply ignores
    // it.
    if (m_loop->is_main_thread() && op != WindowOp::Close) {
        apply(name, op);
        return {};
    }
    return m_loop->post([self = shared_from_this(), name, op] { self->apply(name, op); });
}

Result<void> GtkWindows::on_window_event(std::string_view label, WindowEventHandler handler) {
    // Posted on every thread, so events delivered before the task runs do not reach this handler.
    // If the window has gone by then, the handler is dropped.
    return m_loop->post(
        [self = shared_from_this(), name = std::string(label), handler = std::move(handler)]() mutable {
            if (NativeWindow* window = self->find_window(name))
                window->add_handler(std::move(handler));
        });
}

void GtkWindows::window_destroyed(const std::string& label) {
    {
        // From here has_window answers false, although the object lives on in m_released for a
        // while. The label passed by on_destroy is a member of that object, so the object must not
        // be freed in this call.
        std::lock_guard lock(m_state_mutex);
        m_visible.erase(label);
    }
    auto found = m_windows.find(label);
    if (found == m_windows.end())
        return;
    // The window's own signal handler is still on the stack: release the object once it has returned.
    m_released.push_back(std::move(found->second));
    m_windows.erase(found);
    (void)m_loop->post([self = shared_from_this()] { self->m_released.clear(); });
}

void GtkWindows::window_visibility_changed(const std::string& label, bool visible) {
    std::lock_guard lock(m_state_mutex);
    // Only an existing entry is updated, so a late signal cannot bring back a label that
    // window_destroyed has removed.
    if (auto found = m_visible.find(label); found != m_visible.end())
        found->second = visible;
}

// Windows are minimised, not hidden, so their entries in m_visible stay true.
void GtkWindows::hide_application() {
    for (auto& [label, window] : m_windows)
        if (window->visible())
            window->minimize();
}

void GtkWindows::show_about(NativeWindow& parent) {
    // The window's icon is the default window icon.
    gtk_show_about_dialog(parent.gtk_window(), "program-name", m_options.product_name.c_str(), "version",
                          m_options.version.c_str(), "logo", gtk_window_get_icon(parent.gtk_window()),
                          nullptr);
}

} // namespace zs::gtk
