#pragma once
// The real program started for a test: its own home and XDG directories, its output captured in files,
// and helpers to wait for it.

#include "x_display.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zs::gui {

// A private home for one test, removed at the end. First-run setup counts as done (its marker is
// written), so "main" shows at start.
class TestHome {
public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path app_data_dir() const { return m_path / ".local/share/com.zelksolen.desktop"; }
    // The environment the program runs with: this home, its XDG directories and a private runtime
    // directory (so each test has its own single-instance rendezvous), plus `extra`.
    std::map<std::string, std::string>
    environment(const std::map<std::string, std::string>& extra = {}) const;

private:
    std::filesystem::path m_path;
};

class Program {
public:
    // Starts the program; standard output and error go to files named after `name` in the home.
    Program(const TestHome& home, std::string name, const std::map<std::string, std::string>& extra_env = {},
            const std::vector<std::string>& args = {});
    ~Program(); // kills a program still running
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return m_pid; }
    bool running();
    void signal(int signal_number);
    // The exit status, or none if it is still running after `timeout` (or ended by a signal: -signal).
    std::optional<int> wait(std::chrono::milliseconds timeout);
    std::string output() const; // standard output so far
    std::string errors() const; // standard error so far

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
    std::filesystem::path m_stdout;
    std::filesystem::path m_stderr;
};

// Polls `condition` every 50 ms until it holds or `timeout` passes; returns whether it held.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        struct timespec pause {
            0, 50'000'000
        };
        nanosleep(&pause, nullptr);
    }
}

// How often `part` occurs in `text` (a log record in the program's output, say), without overlaps.
inline std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++found;
    return found;
}

// Waits until the window `title` of `program` is on screen (or, with viewable false, mapped off it) and
// returns it; none when the program ends first or 30 s pass. Inline: tests that never look at windows
// link without x_display.cpp.
inline std::optional<XWindowInfo> wait_for_window(XDisplay& x, Program& program, std::string_view title,
                                                  bool viewable = true) {
    std::optional<XWindowInfo> window;
    bool seen = eventually([&] {
        window = x.find(program.pid(), title);
        return (window && window->viewable == viewable) || !program.running();
    });
    if (!seen || !window || window->viewable != viewable)
        return std::nullopt;
    return window;
}

} // namespace zs::gui
