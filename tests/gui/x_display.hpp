#pragma once
// Looks at the program's windows on the X display the tests run on, and talks to them as a window
// manager or a user would. There is no window manager under Xvfb: nothing is reparented or decorated.

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

typedef struct _XDisplay Display;

namespace zs::gui {

struct XWindowInfo {
    unsigned long id = 0;
    std::string title;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool viewable = false;
};

// The smallest and largest size a window asks the window manager to allow.
struct XSizeLimits {
    int min_width = 0;
    int min_height = 0;
    int max_width = 0;
    int max_height = 0;
};

class XDisplay {
public:
    XDisplay(); // opens $DISPLAY
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool open() const { return m_display != nullptr; }
    int screen_width() const;
    int screen_height() const;
    // The top-level window of process `pid` whose title is `title`.
    std::optional<XWindowInfo> find(pid_t pid, std::string_view title);
    // The window's size limits, when it sets both.
    std::optional<XSizeLimits> size_limits(unsigned long window);
    // Every window of process `pid` at the top of the tree, mapped or not (GDK's client leader too).
    std::vector<unsigned long> windows_of(pid_t pid);
    // WM_CLASS as its instance and class names.
    std::optional<std::pair<std::string, std::string>> wm_class(unsigned long window);
    // The window WM_CLIENT_LEADER names.
    std::optional<unsigned long> client_leader(unsigned long window);
    // A CARDINAL property in full (each element one CARD32); empty when the window has none.
    std::vector<unsigned long> cardinals(unsigned long window, const char* property);
    bool override_redirect(unsigned long window);
    bool has_property(unsigned long window, const char* property);
    // What a window manager sends when the user clicks the close button.
    void request_close(unsigned long window);
    static constexpr unsigned kControl = 1u << 2; // the X protocol's Control modifier bit

    // A key press and release sent to the window, e.g. ("q", kControl).
    void send_key(unsigned long window, const char* keysym, unsigned modifiers);
    // A left click at (x, y) inside the window, raised to the front first.
    void click(unsigned long window, int x, int y);

private:
    Display* m_display = nullptr;
};

} // namespace zs::gui
