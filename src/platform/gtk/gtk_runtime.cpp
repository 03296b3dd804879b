/*
 * Holds a GTK application together: its windows by label, status items, web context, command
 * bridge and main loop. The window map belongs to the main thread; other threads post tasks there,
 * or go through on_main_thread when they need an answer. A second map, m_visible, mirrors the
 * labels and their visibility under m_state_mutex, so that simple questions can be answered
 * without a trip to the main thread. An exit is itself a posted task, which announces the end,
 * closes the queue and quits the loop.
 */
#include "platform/gtk/gtk_runtime.hpp"

#include "platform/gtk/bridge_host.hpp"
#include "platform/gtk/native_window.hpp"
#include "platform/gtk/status_items.hpp"
#include "platform/gtk/test_control.hpp"
#include "platform/gtk/test_hooks.hpp"
#include "platform/gtk/web_context.hpp"

#include <csignal>
#include <future>
#include <glib-unix.h>
#include <gtk/gtk.h>

namespace zs::gtk {

namespace {

// Until the autostart plugin installs its service.
class UnavailableAutostart final : public AutostartService {
public:
    Result<bool> is_enabled() override { return unavailable(); }
    Result<void> enable() override { return unavailable(); }
    Result<void> disable() override { return unavailable(); }

private:
    // The bare error type converts to both Result<bool> and Result<void>, so one helper serves all
    // three methods.
    static std::unexpected<Error> unavailable() { return fail_message("launch at login is not available"); }
};

gboolean on_exit_signal(void* data) {
    (void)static_cast<GtkRuntime*>(data)->exit(0);
    return G_SOURCE_CONTINUE;
}

} // namespace

// The constructing thread is recorded as the main thread, so it must also be the one that runs the
// loop.
GtkRuntime::GtkRuntime(const RuntimeOptions& options)
    : m_options(options), m_main_thread(std::this_thread::get_id()),
      m_paths(options.identifier, PathEnvironment::from_process()), m_pool(4),
      m_autostart(std::make_shared<UnavailableAutostart>()) {}

Result<std::shared_ptr<GtkRuntime>> GtkRuntime::create(const RuntimeOptions& options) {
    // Unlike gtk_init, the check returns false when there is no display instead of ending the
    // process. The message ends in an empty name if DISPLAY is unset.
    if (!gtk_init_check(nullptr, nullptr))
        return fail_message("cannot open display: " +
                            std::string(g_getenv("DISPLAY") ? g_getenv("DISPLAY") : ""));
    std::shared_ptr<GtkRuntime> runtime(new GtkRuntime(options));
    runtime->m_loop = GMainLoopPtr::adopt(g_main_loop_new(nullptr, FALSE));
    runtime->m_web_context =
        std::make_unique<WebContext>(runtime->m_paths, options.product_name, options.program_origins);
    runtime->m_test_control = TestControl::start(*runtime);
    // Logout and Ctrl+C end the process in order, with status 0.
    g_unix_signal_add(SIGTERM, on_exit_signal, runtime.get());
    g_unix_signal_add(SIGINT, on_exit_signal, runtime.get());
    return runtime;
}

GtkRuntime::~GtkRuntime() {
    // Both were given a way back to this runtime when made, so they go first, while its other
    // members still exist.
    m_status_items.reset();
    m_windows.clear();
}

NativeWindow* GtkRuntime::find_window(std::string_view label) {
    auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second.get();
}

// Answers from the mirror, not from m_windows: a label counts from the moment its creation begins,
// and stops counting as soon as its window is reported destroyed.
bool GtkRuntime::has_window(std::string_view label) const {
    std::lock_guard lock(m_state_mutex);
    return m_visible.contains(label);
}

bool GtkRuntime::is_window_visible(std::string_view label) const {
    std::lock_guard lock(m_state_mutex);
    auto found = m_visible.find(label);
    return found != m_visible.end() && found->second;
}

template <typename T>
Result<T> GtkRuntime::on_main_thread(std::function<Result<T>()> work) {
    // Posting from here and then waiting would block forever, since this thread is the one that
    // drains the queue.
    if (is_main_thread())
        return work();
    // Shared because std::function needs a copyable callable and a promise can only be moved. The
    // caller blocks until the task has run, so it must not hold a lock that main-thread work
    // needs.
    auto done = std::make_shared<std::promise<Result<T>>>();
    auto answer = done->get_future();
    if (auto posted = post([work = std::move(work), done] { done->set_value(work()); }); !posted)
        return fail(posted.error());
    return answer.get();
}

Result<void> GtkRuntime::create_window(const WindowConfig& config) {
    // Windows are made on the main thread; another thread waits for the answer.
    return on_main_thread<void>([this, config] { return create_window_here(config); });
}

Result<std::string> GtkRuntime::build_tray(TrayOptions options) {
    return on_main_thread<std::string>([this, options = std::move(options)]() mutable -> Result<std::string> {
        // Made with the first tray. It gets a weak pointer, so the status items don't keep the
        // runtime alive.
        if (!m_status_items)
            m_status_items =
                std::make_unique<StatusItems>(weak_from_this(), m_options.identifier, m_options.product_name);
        return m_status_items->build(std::move(options));
    });
}

Result<void> GtkRuntime::create_window_here(const WindowConfig& config) {
    if (config.label.empty())
        return fail_message("a window label must not be empty");
    // Every window here holds a web view of its own label, and web views are checked first.
    if (m_windows.contains(config.label))
        return fail_message("a webview with label `" + config.label + "` already exists");
    // A copy, so the override changes the address of the "main" window without touching the
    // caller's configuration.
    WindowConfig effective = config;
    if (config.label == "main")
        if (auto url = test_hooks::main_url_override())
            effective.url = *url;
    {
        // Registered before GTK can report the new window's visibility.
        std::lock_guard lock(m_state_mutex);
        // window_visibility_changed ignores labels it doesn't know, so without this entry a report
        // made during creation would be lost.
        m_visible[config.label] = false;
    }
    auto window = NativeWindow::create(*this, effective);
    if (!window) {
        std::lock_guard lock(m_state_mutex);
        // Takes the early entry back; otherwise has_window would go on reporting a window that was
        // never made.
        m_visible.erase(config.label);
        return fail(window.error());
    }
    const bool visible = (*window)->visible();
    m_windows.emplace(config.label, std::move(*window));
    // Settles the mirror on the state read from the finished window, whatever was reported while
    // it was being built.
    window_visibility_changed(config.label, visible);
    return {};
}

void GtkRuntime::apply(const std::string& label, WindowOp op) {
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

Result<void> GtkRuntime::window_op(std::string_view label, WindowOp op) {
    std::string name(label);
    // Close is posted even from the main thread, so the window is not torn down under a caller
    // that may be running inside one of its events. Show, for example, has taken effect when this
    // returns, while Close has not. A posted operation reports success even if the label turns out
    // to name no window.
    if (is_main_thread() && op != WindowOp::Close) {
        apply(name, op);
        return {};
    }
    return post([self = shared_from_this(), name, op] { self->apply(name, op); });
}

Result<void> GtkRuntime::on_window_event(std::string_view label, WindowEventHandler handler) {
    // The handler joins the window when the task runs, so it misses earlier events. If no window
    // has the label by then, it is dropped, though the call has reported success.
    return post(
        [self = shared_from_this(), name = std::string(label), handler = std::move(handler)]() mutable {
            if (NativeWindow* window = self->find_window(name))
                window->add_handler(std::move(handler));
        });
}

Result<void> GtkRuntime::clear_all_browsing_data(std::string_view label) {
    return post([self = shared_from_this(), name = std::string(label)] {
        if (NativeWindow* window = self->find_window(name))
            window->clear_browsing_data();
    });
}

void GtkRuntime::window_destroyed(const std::string& label) {
    {
        // The label leaves the mirror first, so other threads stop seeing the window before its
        // object is released.
        std::lock_guard lock(m_state_mutex);
        m_visible.erase(label);
    }
    auto found = m_windows.find(label);
    if (found == m_windows.end())
        return;
    // The window's own signal handler is still on the stack: release the object once it has returned.
    m_released.push_back(std::move(found->second));
    // The object now lives in m_released. Should the post below be refused because the queue has
    // closed, it stays there until the runtime itself goes.
    m_windows.erase(found);
    (void)post([self = shared_from_this()] { self->m_released.clear(); });
}

void GtkRuntime::window_visibility_changed(const std::string& label, bool visible) {
    std::lock_guard lock(m_state_mutex);
    // Updates existing entries only: a late report from a destroyed window must not bring its
    // label back.
    if (auto found = m_visible.find(label); found != m_visible.end())
        found->second = visible;
}

void GtkRuntime::hide_application() {
    // Windows that are already hidden are skipped and stay hidden.
    for (auto& [label, window] : m_windows)
        if (window->visible())
            window->minimize();
}

void GtkRuntime::show_about(NativeWindow& parent) {
    // The window's icon is the default window icon.
    gtk_show_about_dialog(parent.gtk_window(), "program-name", m_options.product_name.c_str(), "version",
                          m_options.version.c_str(), "logo", gtk_window_get_icon(parent.gtk_window()),
                          nullptr);
}

AutostartService& GtkRuntime::autostart() {
    std::lock_guard lock(m_state_mutex);
    return *m_autostart;
}

void GtkRuntime::set_autostart(std::shared_ptr<AutostartService> service) {
    std::lock_guard lock(m_state_mutex);
    m_autostart = std::move(service);
}

void GtkRuntime::set_command_bridge(std::shared_ptr<CommandBridge> bridge) {
    // A later call changes nothing and its bridge is dropped. The registered schemes hold a
    // pointer to the first host, so replacing that host would leave them pointing at a destroyed
    // object.
    if (!m_bridge_host) // a scheme stays registered for the web context's life
        m_bridge_host = std::make_unique<BridgeHost>(m_web_context->context(), std::move(bridge));
}

Result<void> GtkRuntime::post(std::function<void()> task) {
    std::lock_guard lock(m_post_mutex);
    if (m_posting_closed)
        return fail_message("the event loop no longer accepts messages");
    m_posted.push_back(std::move(task));
    if (!m_drain_scheduled) {
        m_drain_scheduled = true;
        // GLib allows adding a source from any thread; this one lands in the default context,
        // which the main loop runs.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](void* data) -> gboolean {
                static_cast<GtkRuntime*>(data)->drain_posted();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    }
    return {};
}

void GtkRuntime::drain_posted() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(m_post_mutex);
        batch.swap(m_posted);
        // Cleared under the same lock as the swap, so a later post schedules a new drain and no
        // task is stranded. With A and B queued, if A posts C, the batch stays A, B and C runs in
        // the next drain.
        m_drain_scheduled = false;
    }
    // Work posted while this batch runs goes into the next one, after it.
    for (auto& task : batch)
        task();
}

Result<void> GtkRuntime::exit(int status) {
    if (m_exit_requested.exchange(true))
        return {}; // an exit is already under way
    // The captured pointer keeps the runtime alive until the exit has been carried out.
    return post([self = shared_from_this(), status] { self->carry_out_exit(status); });
}

void GtkRuntime::carry_out_exit(int status) {
    m_exit_started = true;
    m_exit_status = status;
    RunEvent requested{.kind = RunEvent::Kind::ExitRequested, .exit_code = status};
    // Nothing is read back from the event here: the status is already stored and the exit goes
    // ahead.
    if (m_on_event)
        m_on_event(requested);
    {
        std::lock_guard lock(m_post_mutex);
        m_posting_closed = true;
    }
    RunEvent exit{.kind = RunEvent::Kind::Exit, .exit_code = status};
    if (m_on_event)
        m_on_event(exit);
    // Ends the loop once the current callback returns, so tasks left in the same batch still run
    // before run_loop does.
    g_main_loop_quit(m_loop.get());
}

int GtkRuntime::run_loop(std::function<void(RunEvent&)> on_event) {
    m_on_event = std::move(on_event);
    // High priority puts Ready ahead of the drain at default priority, so tasks posted before the
    // loop started run after it. `on_event` must not be empty, as this call doesn't check it.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](void* data) -> gboolean {
            auto* self = static_cast<GtkRuntime*>(data);
            RunEvent ready{.kind = RunEvent::Kind::Ready};
            self->m_on_event(ready);
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_main_loop_run(m_loop.get());
    return m_exit_status;
}

} // namespace zs::gtk

namespace zs {

Result<std::shared_ptr<Runtime>> create_default_runtime(const RuntimeOptions& options) {
    auto runtime = gtk::GtkRuntime::create(options);
    if (!runtime)
        return fail(runtime.error());
    // Converts to the platform-neutral base pointer, which shares ownership with the GTK one.
    return std::shared_ptr<Runtime>(std::move(*runtime));
}

} // namespace zs
