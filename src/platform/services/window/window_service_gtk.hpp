#pragma once
// The Linux windows: GTK windows, each holding the web view of its label, below the default application
// menu on "main". GTK objects are touched on the main thread only; other threads reach a window by posting
// work that looks it up by label again (see window_service.hpp).

#include "platform/gtk/gtk_event_loop.hpp"
#include "platform/runtime/backend.hpp"
#include "platform/services/webview/web_view_service_gtk.hpp"
#include "platform/services/window/window_service.hpp"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zs::gtk {

class NativeWindow;

// Gives the address a new window loads in place of the one it was declared with, or none to keep it (the
// gui tests' hook, in development builds).
using WindowAddressHook = std::function<std::optional<std::string>(const WindowConfig&)>;

class GtkWindows final : public WindowService, public std::enable_shared_from_this<GtkWindows> {
public:
    GtkWindows(std::shared_ptr<GtkEventLoop> loop, std::shared_ptr<GtkWebViews> web_views,
               RuntimeOptions options, WindowAddressHook window_address = nullptr);
    ~GtkWindows() override;
    GtkWindows(const GtkWindows&) = delete;
    GtkWindows& operator=(const GtkWindows&) = delete;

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

    // For the windows themselves (main thread).
    GtkEventLoop& loop() const { return *m_loop; }
    GtkWebViews& web_views() const { return *m_web_views; }
    const RuntimeOptions& options() const { return m_options; }
    // Called by a window when GTK has destroyed it; the window object is released after this returns.
    void window_destroyed(const std::string& label);
    void window_visibility_changed(const std::string& label, bool visible);
    // Main thread: the window `label`, or null.
    NativeWindow* native_window(std::string_view label) const { return find_window(label); }
    // Menu actions that concern the whole application.
    void hide_application();
    void show_about(NativeWindow& parent);

private:
    Result<void> create_window_here(const WindowConfig& config);
    NativeWindow* find_window(std::string_view label) const;
    // Runs `run` on the main thread: now when called there, else posted.
    Result<void> here_or_posted(std::function<void()> run);
    // Runs `work` with the window on the main thread, or `gone` when there is no such window by then.
    Result<void> with_window(std::string_view label, std::function<void(NativeWindow&)> work,
                             std::function<void()> gone = {});
    // As with_window, for work that answers `applied` when done; a window that has gone answers at once.
    Result<void> with_applied(std::string_view label, std::function<void()> applied,
                              std::function<void(NativeWindow&, std::function<void()>)> work);
    void apply(const std::string& label, WindowOp op);

    std::shared_ptr<GtkEventLoop> m_loop;
    std::shared_ptr<GtkWebViews> m_web_views;
    RuntimeOptions m_options;
    WindowAddressHook m_window_address;

    // Main thread only.
    std::map<std::string, std::unique_ptr<NativeWindow>, std::less<>> m_windows;
    std::vector<std::unique_ptr<NativeWindow>> m_released;

    // Any thread.
    mutable std::mutex m_state_mutex;
    std::map<std::string, bool, std::less<>> m_visible; // every live window, by label
};

} // namespace zs::gtk
