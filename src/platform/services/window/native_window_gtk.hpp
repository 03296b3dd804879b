#pragma once
// One window of the application: a GTK window holding a WebKit web view whose page is loaded again when
// its web process dies, below the default application menu on "main". Main thread only; created and owned
// by the window service, reached by label.

#include "platform/core/error.hpp"
#include "platform/glib/gobject_ptr.hpp"
#include "platform/services/menu/menu.hpp"
#include "platform/services/window/window.hpp"
#include "platform/services/window/window_service.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef struct _GdkMonitor GdkMonitor;
typedef struct _GtkAccelGroup GtkAccelGroup;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace zs::gtk {

class GtkWindows;
class PageRecovery;

// A monitor in physical pixels.
MonitorInfo describe_monitor(GdkMonitor* monitor);

class NativeWindow {
public:
    static Result<std::unique_ptr<NativeWindow>> create(GtkWindows& windows, const WindowConfig& config);
    ~NativeWindow();
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    const std::string& label() const { return m_config.label; }
    GtkWindows& windows() const { return m_windows; }
    GtkWindow* gtk_window() const;
    WebKitWebView* web_view() const { return m_web_view; }

    void show();
    void hide();
    void center();
    void unminimize();
    void focus();
    // Asks to close: the close-requested handlers may prevent it; otherwise the window is destroyed.
    void close();
    bool visible() const;
    WindowState state() const;
    void set_title(const std::string& title);
    // Resizes the inner area (the web view) to `size` held within the view's minimum and what the displays
    // can show; `applied` runs when the view has that size (at once when it has it already), when the
    // window system has not given it within a second, or when another resize or the window's end
    // overtakes it.
    void set_inner_size(PhysicalSize size, std::function<void()> applied);
    // Applies what the placement holds; `applied` runs as set_inner_size's does.
    void place(const WindowPlacement& placement, std::function<void()> applied);
    void add_handler(WindowEventHandler handler) { m_handlers.push_back(std::move(handler)); }
    void load(const std::string& url);

    // Shows `menu` as the window's menu bar, or with none the bar it has of its own (the default menu on
    // the window that carries it, none elsewhere). The web view keeps its size: the window grows or shrinks
    // by the difference.
    void set_menu_bar(const std::optional<Menu>& menu);

    // Menu actions.
    void minimize();
    void toggle_maximized();
    void toggle_fullscreen();
    void editing_command(const char* command);

private:
    struct PendingResize {
        int width = 0; // logical pixels, as the view is allocated
        int height = 0;
        std::function<void()> applied;
        unsigned timeout = 0;
    };

    NativeWindow(GtkWindows& windows, WindowConfig config);
    int scale() const;
    int menu_height() const;
    // The window grows or shrinks by what the menu bar's height changed since it was `before`.
    void keep_inner_size(int before);
    // The inner size, in logical pixels, that set_inner_size gives for `size`.
    std::pair<int, int> inner_size_within_limits(PhysicalSize size) const;
    void finish_resize();
    void deliver(WindowEvent& event);
    // Events delivered while the application exits say so.
    WindowEvent::Cause cause() const;

    static int on_delete(GtkWidget*, void*, NativeWindow* self);
    static void on_destroy(GtkWidget*, NativeWindow* self);
    static void on_visibility(GtkWidget* widget, NativeWindow* self);
    static int on_focus_in(GtkWidget*, void*, NativeWindow* self);
    static int on_focus_out(GtkWidget*, void*, NativeWindow* self);
    static int on_window_state(GtkWidget*, void* event, NativeWindow* self);
    static int on_key_press(GtkWidget*, void* event, NativeWindow* self);
    static void on_page_close(WebKitWebView*, NativeWindow* self);
    static void on_view_allocated(GtkWidget* view, void* allocation, NativeWindow* self);
    static int on_resize_timeout(void* self);

    GtkWindows& m_windows;
    WindowConfig m_config;
    GtkWidget* m_window = nullptr; // owned by GTK's list of toplevels until destroyed
    GtkWidget* m_box = nullptr;
    GtkWidget* m_menu_bar = nullptr;
    GObjectPtr<GtkAccelGroup> m_menu_accelerators; // the shortcuts of a page's menu bar
    std::optional<Menu> m_page_menu;               // what the page's menu bar shows
    WebKitWebView* m_web_view = nullptr;
    std::unique_ptr<PageRecovery> m_recovery;
    std::vector<WindowEventHandler> m_handlers;
    bool m_destroyed = false;
    bool m_fullscreen = false;
    bool m_iconified = false;
    bool m_above = false;
    // Asked to minimize and not shown since: without a window manager nothing iconifies a window.
    bool m_minimize_requested = false;
    std::unique_ptr<PendingResize> m_resize;
    // The web view's minimum in logical pixels: the declared one, as far as the work area it opened on
    // holds it.
    int m_min_width = 0;
    int m_min_height = 0;
};

} // namespace zs::gtk
