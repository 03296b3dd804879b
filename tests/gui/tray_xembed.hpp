#pragma once
// An X display of the test's own with an XEmbed system tray on it (Debian's trayer), and the pointer and
// keyboard of a user, through xdotool.

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zs::gui {

// A child process, ended (SIGTERM, then reaped) with the object.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// Xvfb on a free display number, with trayer docked at its top edge.
class TrayDisplay {
public:
    TrayDisplay();
    ~TrayDisplay();
    TrayDisplay(const TrayDisplay&) = delete;
    TrayDisplay& operator=(const TrayDisplay&) = delete;

    const std::string& name() const { return m_name; } // e.g. ":5"

private:
    std::string m_name;
    pid_t m_xvfb = -1;
    std::optional<Child> m_trayer;
};

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

// Runs xdotool on $DISPLAY and gives what it printed, or none when it failed.
std::optional<std::string> xdotool(const std::vector<std::string>& args);
// The first visible window whose class is `window_class`.
std::optional<unsigned long> find_window_by_class(const std::string& window_class);
std::optional<Geometry> geometry_of(unsigned long window);
// Saves the whole screen as a PNG.
bool save_screen(const std::string& path);

} // namespace zs::gui
