/*
 * Simulates windows as records in a map, changing their state and writing each operation to the
 * journal for tests to compare. Operations run at once on the main thread or are queued on the
 * fake event loop, except closing, which is always queued. A close first asks the window's
 * handlers, and unless one prevents it, removes the window and sends them the destroyed event. The
 * mutex guards the map, and handlers and callbacks run after it is released, so they may call back
 * in.
 */
#include "support/fake_windows.hpp"

namespace zs::testing {

namespace {
// These names are the first word of the journal entry and of the key by which a failure is looked
// up: Minimize on `main` gives "minimize main". Renaming one breaks tests that expect it.
const char* op_name(WindowOp op) {
    switch (op) {
    case WindowOp::Show:
        return "show";
    case WindowOp::Hide:
        return "hide";
    case WindowOp::Center:
        return "center";
    case WindowOp::Unminimize:
        return "unminimize";
    case WindowOp::Focus:
        return "focus";
    case WindowOp::Close:
        return "close";
    case WindowOp::Minimize:
        return "minimize";
    case WindowOp::ToggleMaximize:
        return "toggle-maximize";
    }
    // Reached just for a value outside the enumerators; the switch has no default.
    return "?";
}
} // namespace

FakeWindows::FakeWindows(std::shared_ptr<FakeJournal> journal, std::shared_ptr<FakeEventLoop> loop)
    : m_journal(std::move(journal)), m_loop(std::move(loop)) {}

bool FakeWindows::has_window(std::string_view label) const {
    std::lock_guard lock(m_mutex);
    return m_windows.contains(label);
}

Result<void> FakeWindows::create_window(const WindowConfig& config) {
    std::string operation = "create " + config.label;
    // Looked up under the same text the journal would get, such as "create main", and before the
    // duplicate check, so a planned failure is returned even when the label is taken.
    if (auto failure = m_journal->take_failure(operation))
        return fail(*failure);
    std::lock_guard lock(m_mutex);
    // Web views are checked first, as the real backend does.
    if (auto existing = m_windows.find(config.label); existing != m_windows.end())
        return fail_message(
            (existing->second.has_webview ? "a webview with label `" : "a window with label `") +
            config.label + "` already exists");
    m_journal->record(operation);
    Window window;
    window.config = config;
    window.visible = config.visible;
    window.has_webview = true;
    window.inner_size = {static_cast<std::uint32_t>(config.width), static_cast<std::uint32_t>(config.height)};
    // Sure to insert, because the label was found free under the same lock.
    m_windows.emplace(config.label, std::move(window));
    return {};
}

// Runs the operation now, on the calling thread. A planned failure is looked up before the window,
// so it is returned even when no such window exists.
Result<void> FakeWindows::apply(const std::string& label, WindowOp op) {
    std::string operation = std::string(op_name(op)) + " " + label;
    if (auto failure = m_journal->take_failure(operation))
        return fail(*failure);
    // A unique_lock, because the Close case has to release it before calling handlers.
    std::unique_lock lock(m_mutex);
    auto it = m_windows.find(label);
    if (it == m_windows.end())
        return {}; // the window has gone: a no-op, as on the real backend
    m_journal->record(operation);
    Window& window = it->second;
    switch (op) {
    case WindowOp::Show:
        window.visible = true;
        break;
    case WindowOp::Hide:
        window.visible = false;
        break;
    case WindowOp::Unminimize:
        window.minimized = false;
        break;
    case WindowOp::Minimize:
        window.minimized = true;
        break;
    case WindowOp::ToggleMaximize:
        window.maximized = !window.maximized;
        break;
    case WindowOp::Focus:
        // Focus is set on this window alone; no other window loses its own.
        window.focused = true;
        break;
    case WindowOp::Center:
        break;
    case WindowOp::Close: {
        WindowEvent close(WindowEvent::Kind::CloseRequested);
        // The handlers are copied while locked, then called unlocked. From here on `window` must
        // not be used, as a handler may remove it.
        auto handlers = window.handlers;
        lock.unlock();
        for (auto& handler : handlers)
            handler(close);
        // The decision is read after every handler has run, so one that prevents the close does
        // not keep the others from seeing it. If none does, the journal reads "close main", then
        // "destroyed main".
        if (!close.close_prevented())
            remove_window(label);
        break;
    }
    }
    return {};
}

Result<void> FakeWindows::window_op(std::string_view label, WindowOp op) {
    std::string name(label);
    // Close is queued even on the main thread, so its handlers never run inside the caller's own
    // call.
    if (m_loop->is_main_thread() && op != WindowOp::Close)
        return apply(name, op);
    // Queued work holds the windows weakly: a test that lets go of them leaves no cycle behind.
    return m_loop->post([weak = weak_from_this(), name, op] {
        // The result is dropped because the caller has already returned: a failure planned for a
        // queued operation does not reach it, and the returned result speaks for the queuing
        // alone.
        if (auto self = weak.lock())
            (void)self->apply(name, op);
    });
}

Result<void> FakeWindows::on_window_event(std::string_view label, WindowEventHandler handler) {
    std::string name(label);
    // The handler is attached when the loop runs this task, so events sent before then miss it.
    // The lambda is mutable so that it can move the captured handler into the window.
    return m_loop->post([weak = weak_from_this(), name, handler = std::move(handler)]() mutable {
        auto self = weak.lock();
        if (!self)
            return;
        std::lock_guard lock(self->m_mutex);
        auto it = self->m_windows.find(name);
        if (it == self->m_windows.end())
            return;
        self->m_journal->record("attach " + name);
        it->second.handlers.push_back(std::move(handler));
    });
}

bool FakeWindows::is_window_visible(std::string_view label) const {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    return it != m_windows.end() && it->second.visible;
}

std::vector<std::string> FakeWindows::window_labels() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> labels;
    for (const auto& [label, window] : m_windows)
        labels.push_back(label);
    return labels;
}

Result<void> FakeWindows::set_window_title(std::string_view label, std::string title) {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    if (it == m_windows.end())
        return {};
    m_journal->record("set-title " + it->first);
    // Stored in the configuration, which is where window_state reads the title from.
    it->second.config.title = std::move(title);
    return {};
}

Result<void> FakeWindows::set_window_size(std::string_view label, PhysicalSize size,
                                          std::function<void()> applied) {
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_windows.find(label); it != m_windows.end()) {
            m_journal->record("set-size " + it->first + " " + std::to_string(size.width) + "x" +
                              std::to_string(size.height));
            it->second.inner_size = size;
        }
    }
    // Called outside the lock and even when no window has the label, so a caller waiting for it is
    // never left hanging.
    if (applied)
        applied();
    return {};
}

Result<void> FakeWindows::place_window(std::string_view label, WindowPlacement placement,
                                       std::function<void()> applied) {
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_windows.find(label); it != m_windows.end()) {
            m_journal->record("place " + it->first);
            Window& window = it->second;
            // Each field left empty in the placement keeps the window's present value: one that
            // sets just `maximized` changes neither position nor size.
            window.position = placement.outer_position.value_or(window.position);
            window.inner_size = placement.inner_size.value_or(window.inner_size);
            window.maximized = placement.maximized.value_or(window.maximized);
            window.fullscreen = placement.fullscreen.value_or(window.fullscreen);
            window.decorated = placement.decorated.value_or(window.decorated);
            window.visible = placement.visible.value_or(window.visible);
        }
    }
    if (applied)
        applied();
    return {};
}

std::optional<WindowState> FakeWindows::window_state(std::string_view label) const {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    if (it == m_windows.end())
        return std::nullopt;
    const Window& window = it->second;
    WindowState state;
    state.title = window.config.title;
    // These windows have no frame, so inner and outer position are equal, and so are the two
    // sizes.
    state.inner_position = window.position;
    state.outer_position = window.position;
    state.inner_size = window.inner_size;
    state.outer_size = window.inner_size;
    state.focused = window.focused;
    state.maximized = window.maximized;
    state.minimized = window.minimized;
    state.visible = window.visible;
    state.fullscreen = window.fullscreen;
    state.decorated = window.decorated;
    state.resizable = window.config.resizable;
    // There is no separate setting here: a window can be maximized exactly when it is resizable.
    state.maximizable = window.config.resizable;
    // Safe to call with the mutex held, since monitors() takes no lock, and front() is valid
    // because its list holds one monitor.
    state.monitor = monitors().front();
    return state;
}

std::vector<MonitorInfo> FakeWindows::monitors() const {
    // The work area starts 32 pixels down and is 1048 high, so it ends at the screen's bottom
    // edge: 32 + 1048 = 1080.
    return {MonitorInfo{.name = "fake",
                        .position = {0, 0},
                        .size = {1920, 1080},
                        .work_area_position = {0, 32},
                        .work_area_size = {1920, 1048},
                        .scale_factor = 1}};
}

std::optional<MonitorInfo> FakeWindows::primary_monitor() const {
    return monitors().front();
}

std::optional<PhysicalPosition> FakeWindows::cursor_position() const {
    return PhysicalPosition{100, 200};
}

// Puts a window in place directly, with no journal entry, planned failure or has_webview set,
// unlike create_window. A window already under the label is replaced, and its handlers go with it,
// untold.
void FakeWindows::add_window(const std::string& label, bool visible) {
    std::lock_guard lock(m_mutex);
    Window window;
    window.config.label = label;
    window.visible = visible;
    m_windows.insert_or_assign(label, std::move(window));
}

void FakeWindows::remove_window(const std::string& label, WindowEvent::Cause cause) {
    std::vector<WindowEventHandler> handlers;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_windows.find(label);
        if (it == m_windows.end())
            return;
        // The window is erased before its handlers hear of it, so a handler that asks has_window
        // gets false. A second removal finds nothing and returns, so the destroyed event is sent
        // once.
        handlers = std::move(it->second.handlers);
        m_windows.erase(it);
        m_journal->record("destroyed " + label);
    }
    WindowEvent destroyed(WindowEvent::Kind::Destroyed, cause);
    for (auto& handler : handlers)
        handler(destroyed);
}

// Returns whether a handler prevented a close. Sending CloseRequested just asks the handlers: the
// window stays either way, whereas the Close operation removes it. Destroyed does remove the
// window, and nothing can prevent that, hence false.
bool FakeWindows::send_window_event(const std::string& label, WindowEvent::Kind kind) {
    if (kind == WindowEvent::Kind::Destroyed) {
        remove_window(label);
        return false;
    }
    std::vector<WindowEventHandler> handlers;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_windows.find(label);
        if (it == m_windows.end())
            return false;
        handlers = it->second.handlers;
    }
    WindowEvent event(kind);
    for (auto& handler : handlers)
        handler(event);
    return event.close_prevented();
}

// The pointer leads into the map and is used after the lock is released, so it must not be kept
// past the window's removal.
const FakeWindows::Window* FakeWindows::window(const std::string& label) const {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : &it->second;
}

} // namespace zs::testing
