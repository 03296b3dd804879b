#pragma once
// Windows kept in memory. Operations run at once on the main thread (Close and handler attachment are
// queued on the fake event loop, as on the real backend) and are recorded as "show main", "hide main",
// "center main", "close setup", "create setup", "attach main", "destroyed setup".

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
        bool has_webview = false; // windows made by create_window have one; add_window's do not
        std::vector<WindowEventHandler> handlers;
    };

    FakeWindows(std::shared_ptr<FakeJournal> journal, std::shared_ptr<FakeEventLoop> loop);

    bool has_window(std::string_view label) const override;
    Result<void> create_window(const WindowConfig& config) override;
    Result<void> window_op(std::string_view label, WindowOp op) override;
    Result<void> on_window_event(std::string_view label, WindowEventHandler handler) override;
    bool is_window_visible(std::string_view label) const override;

    void add_window(const std::string& label, bool visible = true);
    // As if destroyed; runs its Destroyed handlers. AppExit: torn down by the application's exit.
    void remove_window(const std::string& label, WindowEvent::Cause cause = WindowEvent::Cause::Window);
    // Delivers an event to the window's handlers; returns whether a close request was prevented.
    bool send_window_event(const std::string& label, WindowEvent::Kind kind);
    const Window* window(const std::string& label) const;
    // Drops every window with its handlers, which hold application handles.
    void drop_all();

private:
    Result<void> apply(const std::string& label, WindowOp op);

    std::shared_ptr<FakeJournal> m_journal;
    std::shared_ptr<FakeEventLoop> m_loop;
    mutable std::recursive_mutex m_mutex;
    std::map<std::string, Window, std::less<>> m_windows;
};

} // namespace zs::testing
