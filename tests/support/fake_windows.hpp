#pragma once
// Windows kept in memory. Operations run at once on the main thread (Close and handler attachment are
// queued on the fake event loop, as on the real backend) and are recorded as "show main", "hide main",
// "center main", "close setup", "create setup", "attach main", "destroyed setup", "minimize main",
// "toggle-maximize main", "set-title main", "set-size main 640x480", "place main". One monitor of 1920 x 1080
// at scale 1, its work area below a 32-pixel panel; the cursor at (100, 200).

#include "platform/services/window/window_service.hpp"
#include "support/fake_event_loop.hpp"
#include "support/fake_journal.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zs::testing {

class FakeWindows final : public WindowService, public std::enable_shared_from_this<FakeWindows> {
public:
    struct Window {
        WindowConfig config;
        bool visible = true;
        bool minimized = false;
        bool focused = false;
        bool maximized = false;
        bool fullscreen = false;
        bool decorated = true;
        PhysicalSize inner_size{800, 600}; // from the config when created
        PhysicalPosition position{0, 0};
        bool has_webview = false; // windows made by create_window have one; add_window's do not
        std::vector<WindowEventHandler> handlers;
    };

    FakeWindows(std::shared_ptr<FakeJournal> journal, std::shared_ptr<FakeEventLoop> loop);

    bool has_window(std::string_view label) const override;
    Result<void> create_window(const WindowConfig& config) override;
    Result<void> window_op(std::string_view label, WindowOp op) override;
    Result<void> on_window_event(std::string_view label, WindowEventHandler handler) override;
    bool is_window_visible(std::string_view label) const override;
    std::vector<std::string> window_labels() const override;
    Result<void> set_window_title(std::string_view label, std::string title) override;
    Result<void> set_window_size(std::string_view label, PhysicalSize size,
                                 std::function<void()> applied) override;
    Result<void> place_window(std::string_view label, WindowPlacement placement,
                              std::function<void()> applied) override;
    std::optional<WindowState> window_state(std::string_view label) const override;
    std::vector<MonitorInfo> monitors() const override;
    std::optional<MonitorInfo> primary_monitor() const override;
    std::optional<PhysicalPosition> cursor_position() const override;

    void add_window(const std::string& label, bool visible = true);
    // As if destroyed; runs its Destroyed handlers. AppExit: torn down by the application's exit.
    void remove_window(const std::string& label, WindowEvent::Cause cause = WindowEvent::Cause::Window);
    // Delivers an event to the window's handlers; returns whether a close request was prevented.
    bool send_window_event(const std::string& label, WindowEvent::Kind kind);
    const Window* window(const std::string& label) const;

private:
    Result<void> apply(const std::string& label, WindowOp op);

    std::shared_ptr<FakeJournal> m_journal;
    std::shared_ptr<FakeEventLoop> m_loop;
    mutable std::recursive_mutex m_mutex;
    std::map<std::string, Window, std::less<>> m_windows;
};

} // namespace zs::testing
