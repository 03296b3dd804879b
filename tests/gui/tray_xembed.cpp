/*
 * Starts an X server and a tray program as child processes, and works the screen by running
 * command-line tools. TrayDisplay reads its display number from a pipe and puts it in DISPLAY, so
 * the tray program and the later tool calls inherit it. The window, geometry and screenshot
 * helpers go through capture, which turns a tool's exit status into a result or none.
 */
#include "tray_xembed.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zs::gui {

namespace {

// The result points into `strings`, which must outlive it unchanged; the closing null marks the
// end of the list for posix_spawnp.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& s : strings)
        result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// Runs argv to its end and gives its standard output, or none when it did not exit with 0.
std::optional<std::string> capture(std::vector<std::string> argv) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = -1;
    auto args = pointers(argv);
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string output;
    char buffer[4096];
    // Output is read to its end before waitpid, since a tool that fills the pipe would block and
    // never exit. The end is seen only because our own write end is already closed.
    for (ssize_t n; spawned == 0 && (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (spawned != 0)
        return std::nullopt;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

} // namespace

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry)
        env.emplace_back(*entry);
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    auto args_copy = argv;
    auto args = pointers(args_copy);
    auto envp = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = ::posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + argv[0]);
}

Child::~Child() {
    // kill with -1 would signal every process it may reach, so only a real pid gets through.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

TrayDisplay::TrayDisplay() {
    // A plain pipe, without close-on-exec: Xvfb must inherit the write end under the number given
    // to -displayfd.
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe");
    m_xvfb = ::fork();
    if (m_xvfb == 0) {
        ::close(fds[0]);
        int null = ::open(("/tmp/xvfb-tray-" + std::to_string(::getpid()) + ".log").c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(null, STDERR_FILENO);
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // The number and its line feed come in two writes: closing the pipe before the second ends the server.
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    // For "5" and a line feed, number is "5" and the name becomes ":5". If the server ends early,
    // c is no line feed and a partial number is refused.
    if (number.empty() || c != '\n')
        throw std::runtime_error("Xvfb gave no display number");
    m_name = ":" + number;
    ::setenv("DISPLAY", m_name.c_str(), 1);
    // Each failed try sleeps 50 ms, so it gives up after 200 sleeps: 10 s plus the time of the
    // calls themselves.
    for (int tries = 0; !xdotool({"getdisplaygeometry"}); ++tries) {
        if (tries == 200)
            throw std::runtime_error("display " + m_name + " does not answer");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Started last, because it inherits DISPLAY and needs a server that answers.
    m_trayer.emplace(std::vector<std::string>{"trayer", "--edge", "top", "--align", "right", "--widthtype",
                                              "request", "--height", "24", "--SetDockType", "false",
                                              "--transparent", "false"});
}

TrayDisplay::~TrayDisplay() {
    // Ends the tray program while its server still runs; left to member destruction, it would
    // outlive Xvfb.
    m_trayer.reset();
    if (m_xvfb > 0) {
        ::kill(m_xvfb, SIGTERM);
        ::waitpid(m_xvfb, nullptr, 0);
    }
}

std::optional<std::string> xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return capture(argv);
}

std::optional<unsigned long> find_window_by_class(const std::string& window_class) {
    // The anchors make the pattern match the whole name, so "tray" does not find "tray2".
    auto found = xdotool({"search", "--onlyvisible", "--classname", "^" + window_class + "$"});
    if (!found || found->empty())
        return std::nullopt;
    // stoul stops at the first line feed, so of several ids the first one printed is taken.
    return std::stoul(*found);
}

std::optional<Geometry> geometry_of(unsigned long window) {
    auto shown = xdotool({"getwindowgeometry", "--shell", std::to_string(window)});
    if (!shown)
        return std::nullopt;
    Geometry g;
    std::istringstream lines(*shown);
    for (std::string line; std::getline(lines, line);) {
        // "WIDTH=24" splits into key "WIDTH" and value 24. Lines with other keys are passed over,
        // and a key that never comes leaves its field at 0.
        auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const int value = std::atoi(line.c_str() + equals + 1);
        if (key == "X")
            g.x = value;
        else if (key == "Y")
            g.y = value;
        else if (key == "WIDTH")
            g.width = value;
        else if (key == "HEIGHT")
            g.height = value;
    }
    return g;
}

bool save_screen(const std::string& path) {
    return capture({ZS_IMPORT, "-window", "root", path}).has_value();
}

} // namespace zs::gui
