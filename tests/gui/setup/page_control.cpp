/*
 * Reads and clicks a page from outside its process: scripts travel over a Unix socket, clicks go
 * through the X display. ask() makes one exchange per connection, run() addresses it to the
 * window's label and parses the reply, and text() and click() build their scripts on run().
 * Failures come back as none or false, and run() alone keeps the reason.
 */
#include "page_control.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zs::gui {

namespace {

// One request on a new connection; the program answers one line and closes.
std::optional<std::string> ask(const std::string& socket_path, const std::string& request) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too: copy() writes no terminator, so the zeroed array
    // must keep one byte.
    if (socket_path.size() >= sizeof address.sun_path)
        return std::nullopt;
    socket_path.copy(address.sun_path, socket_path.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> answer;
    // MSG_NOSIGNAL turns a closed peer into a failed send, where SIGPIPE would end the test
    // process.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        std::string received;
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
            received.append(buffer, static_cast<std::size_t>(got));
        // The newline proves the answer arrived whole; one cut short counts as none.
        if (!received.empty() && received.back() == '\n')
            answer = received.substr(0, received.size() - 1);
    }
    ::close(fd);
    return answer;
}

} // namespace

PageControl::PageControl(XDisplay& x, pid_t pid, std::string socket, std::string label, std::string title)
    : m_x(x), m_pid(pid), m_socket(std::move(socket)), m_label(std::move(label)), m_title(std::move(title)) {}

std::optional<nlohmann::json> PageControl::run(const std::string& script) {
    auto answer = ask(m_socket, m_label + "\t" + script + "\n");
    if (!answer) {
        m_last_error = "no answer on " + m_socket;
        return std::nullopt;
    }
    if (answer->starts_with("ok ")) {
        // "ok [520,580]" parses from "[520,580]". Malformed JSON is discarded without throwing,
        // and the raw answer becomes the error.
        auto result = nlohmann::json::parse(answer->substr(3), nullptr, false);
        if (!result.is_discarded())
            return result;
    }
    m_last_error = *answer;
    return std::nullopt;
}

std::optional<std::string> PageControl::text(const std::string& id) {
    // dump() quotes and escapes the id as a script literal. A missing element yields null, hence
    // none, while an empty one yields "".
    auto result =
        run("(e => e ? e.textContent : null)(document.getElementById(" + nlohmann::json(id).dump() + "))");
    if (!result || !result->is_string())
        return std::nullopt;
    return result->get<std::string>();
}

bool PageControl::click(const std::string& id) {
    auto centre = run("(e => { if (!e || e.offsetParent === null) return null;"
                      " const r = e.getBoundingClientRect();"
                      " return [r.left + r.width / 2, r.top + r.height / 2, innerHeight]; })"
                      "(document.getElementById(" +
                      nlohmann::json(id).dump() + "))");
    auto window = m_x.find(m_pid, m_title);
    if (!centre || !centre->is_array() || !window)
        return false;
    // The web view fills the bottom of the window, below the menu bar.
    const int top = window->height - (*centre)[2].get<int>();
    m_x.click(window->id, static_cast<int>((*centre)[0].get<double>()),
              top + static_cast<int>((*centre)[1].get<double>()));
    return true;
}

} // namespace zs::gui
