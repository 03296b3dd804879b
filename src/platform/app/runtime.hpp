#pragma once
// The backend behind an application handle: the GTK runtime in the program, a recording fake in tests.
// The program's modules never see this directly; they go through AppHandle and WindowHandle.
//
// Threads: every method is safe from any thread. Window operations requested on the main thread take
// effect at once, except Close, which is always queued; requested elsewhere they are posted to the main
// thread (FIFO), which looks the window up by label again when it runs them. Attaching a window-event
// handler is always queued.

#include "platform/app/autostart.hpp"
#include "platform/app/window.hpp"
#include "platform/core/error.hpp"
#include "platform/core/image.hpp"
#include "platform/fs/paths.hpp"
#include "platform/services/menu/menu.hpp"
#include "platform/services/tray/status_item.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zs {

class AppHandle;
class CommandBridge;

class Runtime {
public:
    virtual ~Runtime() = default;

    // Windows, by label.
    virtual bool has_window(std::string_view label) const = 0;
    virtual Result<void> create_window(const WindowConfig& config) = 0;
    virtual Result<void> window_op(std::string_view label, WindowOp op) = 0;
    virtual Result<void> on_window_event(std::string_view label, WindowEventHandler handler) = 0;
    virtual bool is_window_visible(std::string_view label) const = 0;
    // Posts a request to remove every kind of website data of the window's web view; returns once posted.
    virtual Result<void> clear_all_browsing_data(std::string_view label) = 0;

    // Threads.
    virtual bool is_main_thread() const = 0;
    // Queues `task` on the main thread (FIFO). Fails once the event loop no longer accepts messages.
    virtual Result<void> post(std::function<void()> task) = 0;
    virtual void spawn(std::function<void()> task) = 0;
    virtual void spawn_after(std::chrono::steady_clock::duration delay, std::function<void()> task) = 0;

    // Application.
    virtual const PathService& paths() const = 0;
    // The product's name, as the manifest gives it.
    virtual const std::string& product_name() const = 0;
    virtual std::optional<ImageView> default_window_icon() const = 0;
    // Orderly exit: plugins' exit work on the main thread, logger flushed, then the process ends.
    virtual Result<void> exit(int status) = 0;
    // The launch-at-login service of the autostart plugin; until the plugin has installed one, a service
    // whose every operation fails.
    virtual AutostartService& autostart() = 0;
    // Ends the process at once with `status`, the logger flushed, for when an orderly exit cannot be had.
    virtual void end_process(int status);

    // Menus and status items. A backend may refuse an entry or a menu it cannot show; the defaults accept
    // every one. Building a status item registers its handlers with the application and gives its id; it
    // then stays until the process ends. The default backend has no status items.
    virtual Result<MenuItem> create_menu_item(MenuItemOptions options) {
        return MenuItem::make_text(std::move(options));
    }
    virtual Result<MenuItem> create_separator() { return MenuItem::make_separator(); }
    virtual Result<Menu> create_menu(std::vector<MenuItem> items) { return Menu::make(std::move(items)); }
    virtual Result<std::string> build_tray(TrayOptions options);
    virtual void set_autostart(std::shared_ptr<AutostartService> service) = 0;
    // The bridge that judges and routes the pages' command calls. Installed once, on the main thread, when
    // the application is built and before any window exists.
    virtual void set_command_bridge(std::shared_ptr<CommandBridge> bridge) = 0;

    // Event loop. Runs on the calling thread, which must be the main thread, and delivers every run event
    // to `on_event` there: Ready once the loop runs, then ExitRequested and Exit when an exit is carried
    // out. Returns the exit's status after the Exit event has been delivered.
    virtual int run_loop(std::function<void(RunEvent&)> on_event) = 0;
};

} // namespace zs
