/*
 * Runs the real program as a child process in a throwaway home and reports how it ended and what
 * it printed. TestHome makes the directory and derives the environment from the test's own;
 * Program forks with that environment and sends the child's output to files in the home. The exit
 * status can be collected from the system only once, so running, wait and the destructor all go
 * through wait, which keeps it. A TestHome must outlive its Programs, because its destructor
 * deletes the directory they work in.
 */
#include "program.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zs::gui {

namespace fs = std::filesystem;

TestHome::TestHome() {
    std::string pattern = (fs::temp_directory_path() / "zs-gui-XXXXXX").string();
    // mkdtemp writes the unique name over the X characters, so it needs the string's own writable
    // buffer.
    m_path = ::mkdtemp(pattern.data());
    fs::create_directories(m_path / "run");
    // The XDG rules ask for a runtime directory that only its owner can access.
    fs::permissions(m_path / "run", fs::perms::owner_all);
    fs::create_directories(app_data_dir());
    // The temporary stream closes at the end of the statement, so the file is complete before any
    // program starts.
    std::ofstream(app_data_dir() / "setup-complete") << "1";
}

TestHome::~TestHome() {
    // With an error code remove_all does not throw on a failed removal, which in a destructor
    // would end the test run.
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

// Later steps win: the inherited variables come first, then the home's own settings, then what the
// test passes in extra, which can replace any of them.
std::map<std::string, std::string>
TestHome::environment(const std::map<std::string, std::string>& extra) const {
    std::map<std::string, std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        // Split at the first '=', as a value may contain more: "A=b=c" gives A with the value
        // "b=c".
        std::string_view item(*entry);
        auto equals = item.find('=');
        if (equals != std::string_view::npos)
            env.emplace(std::string(item.substr(0, equals)), std::string(item.substr(equals + 1)));
    }
    // Without these, the XDG defaults lie below HOME, which is the test home. An inherited value
    // would lead the program to the real user's files.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"})
        env.erase(name);
    env["HOME"] = m_path.string();
    env["XDG_RUNTIME_DIR"] = (m_path / "run").string();
    // Lighter and faster windows on a virtual display; never set for the product.
    env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1";
    // Keyboard and pointer events that the test sends arrive as core X events.
    env["GDK_CORE_DEVICE_EVENTS"] = "1";
    for (const auto& [name, value] : extra)
        env[name] = value;
    return env;
}

// The name picks the output files, which are truncated at start, so programs sharing a home need
// different names.
Program::Program(const TestHome& home, std::string name, const std::map<std::string, std::string>& extra_env,
                 const std::vector<std::string>& args)
    : m_stdout(home.path() / (name + ".out")), m_stderr(home.path() / (name + ".err")) {
    // All strings are in place before pointers to them are taken; growing the vector later could
    // move them.
    std::vector<std::string> env_strings;
    for (const auto& [key, value] : home.environment(extra_env))
        env_strings.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : env_strings)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    // The program under test; another build of it can be named for a run by hand.
    const char* chosen = std::getenv("ZS_GUI_PROGRAM");
    // An empty variable counts as unset.
    const std::string program = chosen && *chosen ? chosen : ZS_PROGRAM;
    const std::string workdir = home.path().string();
    std::vector<std::string> arg_strings{program};
    arg_strings.insert(arg_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : arg_strings)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // Everything that allocates is done before the fork. The test may have other threads, such as
    // a loopback server's, and the child of such a process may call only async-signal-safe
    // functions until execve.
    m_pid = ::fork();
    if (m_pid == 0) {
        int out = ::open(m_stdout.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(m_stderr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        // A child that cannot start ends with 126 or 127, which wait then reports. _exit skips the
        // exit handlers and stream buffers copied from the test process.
        if (::chdir(workdir.c_str()) != 0)
            ::_exit(126);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
}

Program::~Program() {
    // A program still running is killed and then waited for, so it leaves no zombie and has
    // stopped writing when the home is removed.
    if (running()) {
        ::kill(m_pid, SIGKILL);
        (void)wait(std::chrono::seconds(10));
    }
}

// A zero timeout makes wait look exactly once. If the program has just ended, this call collects
// its status and later calls to wait return it.
bool Program::running() {
    return !wait(std::chrono::milliseconds(0)).has_value();
}

void Program::signal(int signal_number) {
    ::kill(m_pid, signal_number);
}

std::optional<int> Program::wait(std::chrono::milliseconds timeout) {
    // A child can be reaped only once, so a known status is returned without asking the system
    // again.
    if (m_status)
        return m_status;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            // An exit status stays as it is, 7 as 7; death by a signal becomes negative, SIGKILL
            // as -9, so the two cannot be confused.
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            return m_status;
        }
        // Checked after waitpid, so even a zero timeout gets one look at the child. Between looks
        // the loop sleeps 20 ms.
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        struct timespec pause {
            0, 20'000'000
        };
        nanosleep(&pause, nullptr);
    }
}

namespace {
// Reads what the file holds at this moment; a running program may add more, so tests that expect a
// line call again. A file that cannot be opened gives "".
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}
} // namespace

std::string Program::output() const {
    return slurp(m_stdout);
}

std::string Program::errors() const {
    return slurp(m_stderr);
}

} // namespace zs::gui
