#pragma once
// Window descriptions and the events the backend delivers for windows.

#include <functional>
#include <string>

namespace zs {

struct WindowConfig {
    std::string label;
    std::string url; // absolute address the web view loads
    std::string title;
    double width = 800;
    double height = 600;
    double min_width = 0; // 0: no minimum
    double min_height = 0;
    bool resizable = true;
    bool centered = false;
    bool visible = true;
    bool focused = true;
};

enum class WindowOp { Show, Hide, Center, Unminimize, Focus, Close, Minimize, ToggleMaximize };

class WindowEvent {
public:
    enum class Kind { CloseRequested, Destroyed, Focused, Unfocused, Moved, Resized, Other };

    // Why a window is going away: closed on its own (close button, page, program), or torn down because
    // the application is exiting. The backend sets AppExit on every event it delivers during its exit.
    enum class Cause { Window, AppExit };

    explicit WindowEvent(Kind kind, Cause cause = Cause::Window) : m_kind(kind), m_cause(cause) {}
    Kind kind() const { return m_kind; }
    Cause cause() const { return m_cause; }
    // Only meaningful for CloseRequested: the window stays open.
    void prevent_close() { m_close_prevented = true; }
    bool close_prevented() const { return m_close_prevented; }

private:
    Kind m_kind;
    Cause m_cause;
    bool m_close_prevented = false;
};

using WindowEventHandler = std::function<void(WindowEvent&)>;

} // namespace zs
