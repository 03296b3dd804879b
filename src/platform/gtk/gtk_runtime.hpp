#pragma once
// The Linux backend: the GLib main loop on the main thread, GTK windows hosting WebKit web views, the
// shared web context, the task pool and the orderly exit. GTK and WebKit objects are touched on the main
// thread only; other threads reach them by posting work that looks the window up by label again.

#include "platform/app/backend.hpp"
#include "platform/app/runtime.hpp"
#include "platform/core/task_pool.hpp"
#include "platform/gtk/gobject_ptr.hpp"

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zs::gtk {

class BridgeHost;
class NativeWindow;
class StatusItems;
class TestControl;
class WebContext;

class GtkRuntime final : public Runtime, public std::enable_shared_from_this<GtkRuntime> {
public:
    // Initialises GTK (fails without a display), the web context and the signal handlers. Main thread.
    static Result<std::shared_ptr<GtkRuntime>> create(const RuntimeOptions& options);
    ~GtkRuntime() override;

    // Runtime
    bool has_window(std::string_view label) const override;
    Result<void> create_window(const WindowConfig& config) override;
    Result<void> window_op(std::string_view label, WindowOp op) override;
    Result<void> on_window_event(std::string_view label, WindowEventHandler handler) override;
    bool is_window_visible(std::string_view label) const override;
    Result<void> clear_all_browsing_data(std::string_view label) override;
    bool is_main_thread() const override { return std::this_thread::get_id() == m_main_thread; }
    Result<void> post(std::function<void()> task) override;
    void spawn(std::function<void()> task) override { m_pool.spawn(std::move(task)); }
    void spawn_after(std::chrono::steady_clock::duration delay, std::function<void()> task) override {
        m_pool.spawn_after(delay, std::move(task));
    }
    const PathService& paths() const override { return m_paths; }
    const std::string& product_name() const override { return m_options.product_name; }
    std::optional<ImageView> default_window_icon() const override { return m_options.default_window_icon; }
    Result<void> exit(int status) override;
    AutostartService& autostart() override;
    void set_autostart(std::shared_ptr<AutostartService> service) override;
    void set_command_bridge(std::shared_ptr<CommandBridge> bridge) override;
    int run_loop(std::function<void(RunEvent&)> on_event) override;
    Result<std::string> build_tray(TrayOptions options) override;

    // For the rest of the backend (main thread).
    const RuntimeOptions& options() const { return m_options; }
    WebContext& web_context() { return *m_web_context; }
    // The command bridge in WebKit, once installed; web views attach to it as they are made.
    BridgeHost* bridge_host() { return m_bridge_host.get(); }
    NativeWindow* find_window(std::string_view label);
    // Called by a window when GTK has destroyed it; the window object is released after this returns.
    void window_destroyed(const std::string& label);
    void window_visibility_changed(const std::string& label, bool visible);
    // Menu actions that concern the whole application.
    void hide_application();
    void show_about(NativeWindow& parent);
    bool exiting() const { return m_exit_started; }

private:
    explicit GtkRuntime(const RuntimeOptions& options);
    Result<void> create_window_here(const WindowConfig& config);
    // Runs `work` on the main thread and waits for its result; at once when called there.
    template <typename T>
    Result<T> on_main_thread(std::function<Result<T>()> work);
    void apply(const std::string& label, WindowOp op);
    void carry_out_exit(int status);
    void drain_posted();

    RuntimeOptions m_options;
    std::thread::id m_main_thread;
    PathService m_paths;
    TaskPool m_pool;
    GMainLoopPtr m_loop;
    std::unique_ptr<WebContext> m_web_context;
    std::unique_ptr<BridgeHost> m_bridge_host;
    std::unique_ptr<StatusItems> m_status_items; // made by the first status item
    std::unique_ptr<TestControl> m_test_control;
    std::function<void(RunEvent&)> m_on_event;

    // Main thread only.
    std::map<std::string, std::unique_ptr<NativeWindow>, std::less<>> m_windows;
    std::vector<std::unique_ptr<NativeWindow>> m_released;
    bool m_exit_started = false;
    int m_exit_status = 0;

    // Any thread.
    mutable std::mutex m_state_mutex;
    std::map<std::string, bool, std::less<>> m_visible; // every live window, by label
    std::shared_ptr<AutostartService> m_autostart;

    std::mutex m_post_mutex;
    std::deque<std::function<void()>> m_posted;
    bool m_drain_scheduled = false;
    bool m_posting_closed = false;
    std::atomic<bool> m_exit_requested{false};
};

} // namespace zs::gtk
