#pragma once
// One window of the application: a GTK window holding a WebKit web view whose page is loaded again when
// its web process dies, below the default application menu on "main". Main thread only; created and owned
// by the window service, reached by label.

#include "platform/app/window.hpp"
#include "platform/core/error.hpp"

#include <memory>
#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace zs::gtk {

class GtkWindows;
class PageRecovery;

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
    void add_handler(WindowEventHandler handler) { m_handlers.push_back(std::move(handler)); }
    void load(const std::string& url);

    // Menu actions.
    void minimize();
    void toggle_maximized();
    void toggle_fullscreen();
    void editing_command(const char* command);

private:
    NativeWindow(GtkWindows& windows, WindowConfig config);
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

    GtkWindows& m_windows;
    WindowConfig m_config;
    GtkWidget* m_window = nullptr; // owned by GTK's list of toplevels until destroyed
    WebKitWebView* m_web_view = nullptr;
    std::unique_ptr<PageRecovery> m_recovery;
    std::vector<WindowEventHandler> m_handlers;
    bool m_destroyed = false;
    bool m_fullscreen = false;
};

} // namespace zs::gtk
