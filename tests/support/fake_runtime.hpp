#pragma once
// A runtime that records what the program asks of it, for headless tests. The thread that constructs it
// is its "main thread"; posted work and spawned tasks wait in queues until the test runs them.

#include "platform/app/app_handle.hpp"
#include "platform/app/runtime.hpp"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zs::testing {

// Launch at login kept in memory; a failure can be injected for each operation.
class FakeAutostart final : public AutostartService {
public:
    Result<bool> is_enabled() override;
    Result<void> enable() override;
    Result<void> disable() override;

    bool enabled = false;
    bool enable_has_effect = true; // false: enable() succeeds but changes nothing
    std::optional<Error> fail_is_enabled, fail_enable, fail_disable;
};

class FakeRuntime final : public Runtime, public std::enable_shared_from_this<FakeRuntime> {
public:
    struct Window {
        WindowConfig config;
        bool visible = true;
        bool minimized = false;
        bool focused = false;
        bool has_webview = false; // windows made by create_window have one; add_window's do not
        std::vector<WindowEventHandler> handlers;
    };

    explicit FakeRuntime(PathEnvironment environment = {}, std::string identifier = "com.zelksolen.desktop");

    // The pointer this gives is the test's own. When the test lets go of it, the windows with their
    // handlers, the posted work and the tasks are dropped: handlers and tasks hold handles, and so the
    // runtime, which would otherwise keep itself alive. Handles that outlive it see an empty runtime.
    static std::shared_ptr<FakeRuntime> create(PathEnvironment environment = {});
    AppHandle handle() { return AppHandle(shared_from_this()); }

    // Runtime
    bool has_window(std::string_view label) const override;
    Result<void> create_window(const WindowConfig& config) override;
    Result<void> window_op(std::string_view label, WindowOp op) override;
    Result<void> on_window_event(std::string_view label, WindowEventHandler handler) override;
    bool is_window_visible(std::string_view label) const override;
    Result<void> clear_all_browsing_data(std::string_view label) override;
    bool is_main_thread() const override { return std::this_thread::get_id() == m_main_thread; }
    Result<void> post(std::function<void()> task) override;
    void spawn(std::function<void()> task) override;
    void spawn_after(std::chrono::steady_clock::duration delay, std::function<void()> task) override;
    const PathService& paths() const override { return m_paths; }
    const std::string& product_name() const override { return m_product_name; }
    std::optional<ImageView> default_window_icon() const override { return m_icon; }
    Result<void> exit(int status) override;
    void end_process(int status) override; // records "end-process N"; the test goes on
    Result<MenuItem> create_menu_item(MenuItemOptions options) override;
    Result<MenuItem> create_separator() override;
    Result<Menu> create_menu(std::vector<MenuItem> items) override;
    Result<std::string> build_tray(TrayOptions options) override;
    AutostartService& autostart() override {
        return m_installed_autostart ? *m_installed_autostart : m_autostart;
    }
    void set_autostart(std::shared_ptr<AutostartService> service) override {
        m_installed_autostart = std::move(service);
    }
    void set_command_bridge(std::shared_ptr<CommandBridge> bridge) override { m_bridge = std::move(bridge); }
    // The bridge the application installed, if any.
    const std::shared_ptr<CommandBridge>& command_bridge() const { return m_bridge; }
    // Delivers Ready, then runs posted work until none is left. When an exit was requested by then, it
    // delivers ExitRequested and Exit and returns the exit's status; otherwise it returns kLoopIdle and
    // the test goes on driving the fake by hand.
    int run_loop(std::function<void(RunEvent&)> on_event) override;
    static constexpr int kLoopIdle = -1;

    // Test controls.
    FakeAutostart& fake_autostart() { return m_autostart; }
    void add_window(const std::string& label, bool visible = true);
    // As if destroyed; runs its Destroyed handlers. AppExit: torn down by the application's exit.
    void remove_window(const std::string& label, WindowEvent::Cause cause = WindowEvent::Cause::Window);
    // Delivers an event to the window's handlers; returns whether a close request was prevented.
    bool send_window_event(const std::string& label, WindowEvent::Kind kind);
    // Runs posted main-thread work until none is left; returns how many ran.
    std::size_t run_posted();
    // Runs spawned tasks (not timers) until none is left, on the calling thread.
    std::size_t run_tasks();
    std::size_t pending_tasks() const;
    std::size_t pending_timers() const;
    // Moves every timer to the task queue (as if its delay had passed).
    void fire_timers();
    // Drops queued tasks, timers and posted work, as the process's exit does, releasing what they hold (a
    // task that re-arms itself holds the application handle, and so this runtime).
    void drop_pending();
    // The delay of every timer armed so far, in order.
    std::vector<std::chrono::steady_clock::duration> timer_delays() const;

    // The operations in order, as "show main", "hide main", "center main", "close setup",
    // "create setup", "attach main", "clear-browsing-data main", "exit 0", "post", "spawn",
    // "create-item show", "create-separator", "create-menu", "build-tray zs-3", "end-process 0".
    // and "run-event ready", "run-event exit-requested 0", "run-event exit 0" from run_loop.
    std::vector<std::string> operations() const;
    void clear_operations();
    const Window* window(const std::string& label) const;

    // Status items as built, in build order, with their settings; events as the backend delivers them.
    std::vector<std::string> tray_ids() const;
    const TrayOptions* tray(const std::string& id) const;
    std::size_t menu_listener_count() const { return m_status_items->menu_listener_count(); }
    void send_menu_event(const std::string& id);
    void send_tray_event(const TrayIconEvent& event);

    void set_default_window_icon(std::optional<ImageView> icon) { m_icon = icon; }
    // The next operation that starts with the prefix fails, once `passes` such operations have succeeded.
    void fail_next(std::string operation_prefix, Error error, int passes = 0); // e.g. "create setup"
    void set_post_fails(bool fails) { m_post_fails = fails; }
    std::optional<int> exit_status() const { return m_exit_status; }

    // Breaks every cycle through the runtime (windows, queued work, trays, the bridge), as letting go of
    // the test's handle does; for tests whose application outlives that handle.
    void drop_everything();

private:
    void record(std::string operation);
    std::optional<Error> take_failure(const std::string& operation);
    Result<void> apply(const std::string& label, WindowOp op);

    std::thread::id m_main_thread;
    PathService m_paths;
    std::optional<ImageView> m_icon;
    mutable std::recursive_mutex m_mutex;
    std::map<std::string, Window, std::less<>> m_windows;
    std::deque<std::function<void()>> m_posted;
    std::deque<std::function<void()>> m_tasks;
    std::vector<std::function<void()>> m_timers;
    std::vector<std::chrono::steady_clock::duration> m_timer_delays;
    std::vector<std::string> m_operations;
    struct Failure {
        std::string prefix;
        Error error;
        int passes;
    };
    std::vector<Failure> m_failures;
    bool m_post_fails = false;
    std::optional<int> m_exit_status;
    FakeAutostart m_autostart;
    std::vector<std::pair<std::string, TrayOptions>> m_trays;
    std::unique_ptr<StatusItemRegistry> m_status_items = std::make_unique<StatusItemRegistry>();
    std::string m_product_name = "Zelk Solen";
    std::shared_ptr<AutostartService> m_installed_autostart;
    std::shared_ptr<CommandBridge> m_bridge; // holds a handle to this runtime: dropped with everything else
};

} // namespace zs::testing
