#include "support/fake_runtime.hpp"

#include "platform/services/tray/tray.hpp"

#include <algorithm>
#include <utility>

namespace zs::testing {

namespace {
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
    }
    return "?";
}
} // namespace

Result<bool> FakeAutostart::is_enabled() {
    if (fail_is_enabled)
        return fail(*fail_is_enabled);
    return enabled;
}

Result<void> FakeAutostart::enable() {
    if (fail_enable)
        return fail(*fail_enable);
    if (enable_has_effect)
        enabled = true;
    return {};
}

Result<void> FakeAutostart::disable() {
    if (fail_disable)
        return fail(*fail_disable);
    enabled = false;
    return {};
}

FakeRuntime::FakeRuntime(PathEnvironment environment, std::string identifier)
    : m_main_thread(std::this_thread::get_id()), m_paths(std::move(identifier), std::move(environment)) {}

std::shared_ptr<FakeRuntime> FakeRuntime::create(PathEnvironment environment) {
    auto runtime = std::make_shared<FakeRuntime>(std::move(environment));
    // A second owner for the test: its deleter breaks the cycles, then lets the runtime go.
    return std::shared_ptr<FakeRuntime>(runtime.get(), [runtime](FakeRuntime*) mutable {
        runtime->drop_everything();
        runtime.reset();
    });
}

void FakeRuntime::drop_everything() {
    std::map<std::string, Window, std::less<>> windows;
    std::deque<std::function<void()>> posted, tasks;
    std::vector<std::function<void()>> timers;
    std::vector<std::pair<std::string, TrayOptions>> trays;
    std::unique_ptr<StatusItemRegistry> status_items;
    std::shared_ptr<CommandBridge> bridge;
    {
        std::lock_guard lock(m_mutex);
        bridge.swap(m_bridge);
        windows.swap(m_windows);
        posted.swap(m_posted);
        tasks.swap(m_tasks);
        timers.swap(m_timers);
        trays.swap(m_trays);
        status_items = std::exchange(m_status_items, std::make_unique<StatusItemRegistry>());
    }
    // Destroyed outside the lock: a handler's captures may call back into the runtime as they go.
}

void FakeRuntime::record(std::string operation) {
    std::lock_guard lock(m_mutex);
    m_operations.push_back(std::move(operation));
}

std::optional<Error> FakeRuntime::take_failure(const std::string& operation) {
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_failures.begin(), m_failures.end(),
                           [&](const auto& f) { return operation.starts_with(f.prefix); });
    if (it == m_failures.end())
        return std::nullopt;
    if (it->passes > 0) {
        --it->passes;
        return std::nullopt;
    }
    Error error = it->error;
    m_failures.erase(it);
    return error;
}

void FakeRuntime::fail_next(std::string operation_prefix, Error error, int passes) {
    std::lock_guard lock(m_mutex);
    m_failures.push_back({std::move(operation_prefix), std::move(error), passes});
}

bool FakeRuntime::has_window(std::string_view label) const {
    std::lock_guard lock(m_mutex);
    return m_windows.contains(label);
}

Result<void> FakeRuntime::create_window(const WindowConfig& config) {
    std::string operation = "create " + config.label;
    if (auto failure = take_failure(operation))
        return fail(*failure);
    std::lock_guard lock(m_mutex);
    // Web views are checked first, as the real runtime does.
    if (auto existing = m_windows.find(config.label); existing != m_windows.end())
        return fail_message(
            (existing->second.has_webview ? "a webview with label `" : "a window with label `") +
            config.label + "` already exists");
    record(operation);
    Window window;
    window.config = config;
    window.visible = config.visible;
    window.has_webview = true;
    m_windows.emplace(config.label, std::move(window));
    return {};
}

Result<void> FakeRuntime::apply(const std::string& label, WindowOp op) {
    std::string operation = std::string(op_name(op)) + " " + label;
    if (auto failure = take_failure(operation))
        return fail(*failure);
    std::unique_lock lock(m_mutex);
    auto it = m_windows.find(label);
    if (it == m_windows.end())
        return {}; // the window has gone: a no-op, as on the real runtime
    record(operation);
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
    case WindowOp::Focus:
        window.focused = true;
        break;
    case WindowOp::Center:
        break;
    case WindowOp::Close: {
        WindowEvent close(WindowEvent::Kind::CloseRequested);
        auto handlers = window.handlers;
        lock.unlock();
        for (auto& handler : handlers)
            handler(close);
        if (!close.close_prevented())
            remove_window(label);
        break;
    }
    }
    return {};
}

Result<void> FakeRuntime::window_op(std::string_view label, WindowOp op) {
    std::string name(label);
    if (is_main_thread() && op != WindowOp::Close)
        return apply(name, op);
    return post([this, name, op] { (void)apply(name, op); });
}

Result<void> FakeRuntime::on_window_event(std::string_view label, WindowEventHandler handler) {
    std::string name(label);
    return post([this, name, handler = std::move(handler)]() mutable {
        std::lock_guard lock(m_mutex);
        auto it = m_windows.find(name);
        if (it == m_windows.end())
            return;
        record("attach " + name);
        it->second.handlers.push_back(std::move(handler));
    });
}

bool FakeRuntime::is_window_visible(std::string_view label) const {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    return it != m_windows.end() && it->second.visible;
}

Result<void> FakeRuntime::clear_all_browsing_data(std::string_view label) {
    std::string name(label);
    return post([this, name] {
        if (has_window(name))
            record("clear-browsing-data " + name);
    });
}

Result<void> FakeRuntime::post(std::function<void()> task) {
    std::lock_guard lock(m_mutex);
    if (m_post_fails)
        return fail_message("failed to send message to the event loop");
    m_posted.push_back(std::move(task));
    return {};
}

void FakeRuntime::spawn(std::function<void()> task) {
    std::lock_guard lock(m_mutex);
    m_operations.push_back("spawn");
    m_tasks.push_back(std::move(task));
}

void FakeRuntime::spawn_after(std::chrono::steady_clock::duration delay, std::function<void()> task) {
    std::lock_guard lock(m_mutex);
    m_operations.push_back("spawn-after");
    m_timer_delays.push_back(delay);
    m_timers.push_back(std::move(task));
}

Result<void> FakeRuntime::exit(int status) {
    if (auto failure = take_failure("exit"))
        return fail(*failure);
    std::lock_guard lock(m_mutex);
    m_operations.push_back("exit " + std::to_string(status));
    m_exit_status = status;
    return {};
}

void FakeRuntime::end_process(int status) {
    record("end-process " + std::to_string(status));
}

Result<MenuItem> FakeRuntime::create_menu_item(MenuItemOptions options) {
    std::string operation = "create-item " + options.id;
    if (auto failure = take_failure(operation))
        return fail(*failure);
    record(operation);
    return MenuItem::make_text(std::move(options));
}

Result<MenuItem> FakeRuntime::create_separator() {
    if (auto failure = take_failure("create-separator"))
        return fail(*failure);
    record("create-separator");
    return MenuItem::make_separator();
}

Result<Menu> FakeRuntime::create_menu(std::vector<MenuItem> items) {
    if (auto failure = take_failure("create-menu"))
        return fail(*failure);
    record("create-menu");
    return Menu::make(std::move(items));
}

Result<std::string> FakeRuntime::build_tray(TrayOptions options) {
    if (auto failure = take_failure("build-tray"))
        return fail(*failure);
    auto id = m_status_items->reserve(options.id);
    if (!id)
        return id;
    std::lock_guard lock(m_mutex);
    record("build-tray " + *id);
    m_status_items->commit(*id, options.on_menu_event, options.on_icon_event);
    m_trays.emplace_back(*id, std::move(options));
    return id;
}

std::vector<std::string> FakeRuntime::tray_ids() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> ids;
    for (const auto& tray : m_trays)
        ids.push_back(tray.first);
    return ids;
}

const TrayOptions* FakeRuntime::tray(const std::string& id) const {
    std::lock_guard lock(m_mutex);
    for (const auto& tray : m_trays)
        if (tray.first == id)
            return &tray.second;
    return nullptr;
}

void FakeRuntime::send_menu_event(const std::string& id) {
    m_status_items->dispatch_menu_event(handle(), MenuEvent{id});
}

void FakeRuntime::send_tray_event(const TrayIconEvent& event) {
    m_status_items->dispatch_icon_event(TrayIcon(handle(), event.id), event);
}

int FakeRuntime::run_loop(std::function<void(RunEvent&)> on_event) {
    RunEvent ready{.kind = RunEvent::Kind::Ready};
    record("run-event ready");
    on_event(ready);
    run_posted();
    auto status = exit_status();
    if (!status)
        return kLoopIdle;
    RunEvent requested{.kind = RunEvent::Kind::ExitRequested, .exit_code = *status};
    record("run-event exit-requested " + std::to_string(*status));
    on_event(requested);
    RunEvent exit{.kind = RunEvent::Kind::Exit, .exit_code = *status};
    record("run-event exit " + std::to_string(*status));
    on_event(exit);
    return *status;
}

void FakeRuntime::add_window(const std::string& label, bool visible) {
    std::lock_guard lock(m_mutex);
    Window window;
    window.config.label = label;
    window.visible = visible;
    m_windows.insert_or_assign(label, std::move(window));
}

void FakeRuntime::remove_window(const std::string& label, WindowEvent::Cause cause) {
    std::vector<WindowEventHandler> handlers;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_windows.find(label);
        if (it == m_windows.end())
            return;
        handlers = std::move(it->second.handlers);
        m_windows.erase(it);
        m_operations.push_back("destroyed " + label);
    }
    WindowEvent destroyed(WindowEvent::Kind::Destroyed, cause);
    for (auto& handler : handlers)
        handler(destroyed);
}

bool FakeRuntime::send_window_event(const std::string& label, WindowEvent::Kind kind) {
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

std::size_t FakeRuntime::run_posted() {
    std::size_t count = 0;
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(m_mutex);
            if (m_posted.empty())
                return count;
            task = std::move(m_posted.front());
            m_posted.pop_front();
        }
        task();
        ++count;
    }
}

std::size_t FakeRuntime::run_tasks() {
    std::size_t count = 0;
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(m_mutex);
            if (m_tasks.empty())
                return count;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
        ++count;
    }
}

std::size_t FakeRuntime::pending_tasks() const {
    std::lock_guard lock(m_mutex);
    return m_tasks.size();
}

std::size_t FakeRuntime::pending_timers() const {
    std::lock_guard lock(m_mutex);
    return m_timers.size();
}

void FakeRuntime::fire_timers() {
    std::lock_guard lock(m_mutex);
    for (auto& timer : m_timers)
        m_tasks.push_back(std::move(timer));
    m_timers.clear();
}

void FakeRuntime::drop_pending() {
    std::deque<std::function<void()>> posted, tasks;
    std::vector<std::function<void()>> timers;
    {
        std::lock_guard lock(m_mutex);
        posted.swap(m_posted);
        tasks.swap(m_tasks);
        timers.swap(m_timers);
    }
    // Destroyed here, outside the lock: they may hold the last reference to this runtime.
}

std::vector<std::chrono::steady_clock::duration> FakeRuntime::timer_delays() const {
    std::lock_guard lock(m_mutex);
    return m_timer_delays;
}

std::vector<std::string> FakeRuntime::operations() const {
    std::lock_guard lock(m_mutex);
    return m_operations;
}

void FakeRuntime::clear_operations() {
    std::lock_guard lock(m_mutex);
    m_operations.clear();
}

const FakeRuntime::Window* FakeRuntime::window(const std::string& label) const {
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : &it->second;
}

} // namespace zs::testing
