#pragma once
// Drives a page in the real program the way a user would: finds its controls by running a script in the
// window's web view (through the program's test control socket) and clicks them on the X display.

#include "../x_display.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <sys/types.h>

namespace zs::gui {

class PageControl {
public:
    // The page in the window `label` (titled `title`) of process `pid`, reached through `socket`.
    PageControl(XDisplay& x, pid_t pid, std::string socket, std::string label, std::string title);

    // The script's result as JSON; none when the program answered with an error (kept in last_error()).
    std::optional<nlohmann::json> run(const std::string& script);
    const std::string& last_error() const { return m_last_error; }
    // The text of the element with this id, or none.
    std::optional<std::string> text(const std::string& id);
    // A left click at the centre of the element with this id; false when it cannot be found on screen.
    bool click(const std::string& id);

private:
    XDisplay& m_x;
    pid_t m_pid;
    std::string m_socket;
    std::string m_label;
    std::string m_title;
    std::string m_last_error;
};

} // namespace zs::gui
