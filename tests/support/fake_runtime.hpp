#pragma once
// A fake backend for headless tests: the fake services (event loop, windows, web views, menus, status
// items; launch at login on request) in a registry of their own, recording in one journal what the program
// asks of them, with the controls tests drive them by. The thread that constructs it is its "main thread";
// posted work and spawned tasks wait in queues until the test runs them.

#include "platform/runtime/app_handle.hpp"
#include "platform/runtime/services.hpp"
#include "support/fake_autostart.hpp"
#include "support/fake_event_loop.hpp"
#include "support/fake_journal.hpp"
#include "support/fake_menu_display.hpp"
#include "support/fake_menus.hpp"
#include "support/fake_status_items.hpp"
#include "support/fake_web_views.hpp"
#include "support/fake_windows.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zs::testing {

class FakeRuntime final : public std::enable_shared_from_this<FakeRuntime> {
public:
    using Window = FakeWindows::Window;
    static constexpr int kLoopIdle = FakeEventLoop::kLoopIdle;

    explicit FakeRuntime(PathEnvironment environment = {}, std::string identifier = "com.zelksolen.desktop");

    // Handles do not keep the fakes alive: what they hold (windows with their handlers, queued work, status
    // items) goes with the last pointer to the runtime, this one or one backend() gave.
    static std::shared_ptr<FakeRuntime> create(PathEnvironment environment = {});
    AppHandle handle() const { return AppHandle(m_services); }
    // The registry of the fakes.
    const std::shared_ptr<Services>& services() const { return m_services; }
    // What a BackendFactory gives for this fake: the registry, holding the fake, so the application that
    // keeps it keeps the fake. The runtime must be held by a shared pointer (create()).
    std::shared_ptr<Services> backend();

    FakeEventLoop& loop() const { return *m_loop; }
    FakeWindows& windows() const { return *m_windows; }
    FakeWebViews& web_views() const { return *m_web_views; }
    FakeStatusItems& status_items() const { return *m_status_items; }
    FakeMenuDisplay& menu_display() const { return *m_menu_display; }
    // Provides the fake launch-at-login service on first use, as the autostart plugin provides its own;
    // until then the application has none.
    FakeAutostart& fake_autostart();

    // The operations in order, as "show main", "hide main", "center main", "close setup",
    // "create setup", "attach main", "clear-browsing-data main", "exit 0", "post", "spawn",
    // "create-item show", "create-separator", "create-menu", "build-tray zs-3", "end-process 0".
    // and "run-event ready", "run-event exit-requested 0", "run-event exit 0" from run_loop.
    std::vector<std::string> operations() const { return m_journal->operations(); }
    void clear_operations() { m_journal->clear(); }
    // The next operation that starts with the prefix fails, once `passes` such operations have succeeded.
    void fail_next(std::string operation_prefix, Error error, int passes = 0) { // e.g. "create setup"
        m_journal->fail_next(std::move(operation_prefix), std::move(error), passes);
    }

    // Windows (see FakeWindows).
    bool has_window(std::string_view label) const { return m_windows->has_window(label); }
    bool is_window_visible(std::string_view label) const { return m_windows->is_window_visible(label); }
    Result<void> window_op(std::string_view label, WindowOp op) { return m_windows->window_op(label, op); }
    void add_window(const std::string& label, bool visible = true) { m_windows->add_window(label, visible); }
    void remove_window(const std::string& label, WindowEvent::Cause cause = WindowEvent::Cause::Window) {
        m_windows->remove_window(label, cause);
    }
    bool send_window_event(const std::string& label, WindowEvent::Kind kind) {
        return m_windows->send_window_event(label, kind);
    }
    const Window* window(const std::string& label) const { return m_windows->window(label); }

    // The event loop (see FakeEventLoop).
    bool is_main_thread() const { return m_loop->is_main_thread(); }
    std::size_t run_posted() { return m_loop->run_posted(); }
    std::size_t run_tasks() { return m_loop->run_tasks(); }
    std::size_t pending_tasks() const { return m_loop->pending_tasks(); }
    std::size_t pending_timers() const { return m_loop->pending_timers(); }
    void fire_timers() { m_loop->fire_timers(); }
    void drop_pending() { m_loop->drop_pending(); }
    std::vector<std::chrono::steady_clock::duration> timer_delays() const { return m_loop->timer_delays(); }
    void set_post_fails(bool fails) { m_loop->set_post_fails(fails); }
    std::optional<int> exit_status() const { return m_loop->exit_status(); }

    // Status items (see FakeStatusItems).
    std::vector<std::string> tray_ids() const { return m_status_items->tray_ids(); }
    const TrayOptions* tray(const std::string& id) const { return m_status_items->tray(id); }
    std::size_t menu_listener_count() const { return m_status_items->menu_listener_count(); }
    void send_menu_event(const std::string& id) { m_status_items->send_menu_event(id); }
    void send_tray_event(const TrayIconEvent& event) { m_status_items->send_tray_event(event); }

    // The bridge the application installed, while the application keeps it.
    std::shared_ptr<PageCalls> command_bridge() const { return m_web_views->command_bridge(); }
    void set_default_window_icon(std::optional<ImageView> icon) { m_info->default_window_icon = icon; }

private:
    std::shared_ptr<FakeJournal> m_journal = std::make_shared<FakeJournal>();
    std::shared_ptr<Services> m_services = std::make_shared<Services>();
    std::shared_ptr<AppInfo> m_info;
    std::shared_ptr<FakeEventLoop> m_loop;
    std::shared_ptr<FakeWindows> m_windows;
    std::shared_ptr<FakeWebViews> m_web_views;
    std::shared_ptr<FakeStatusItems> m_status_items;
    std::shared_ptr<FakeMenuDisplay> m_menu_display;
    std::shared_ptr<FakeAutostart> m_autostart; // provided on first use
};

} // namespace zs::testing
