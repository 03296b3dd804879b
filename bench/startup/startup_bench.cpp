// Starts the program and the minimal web-view program in turn on the same local page and reports, for
// each, the time from process start until the page has committed and run its first script, and the summed
// PSS (from /proc/<pid>/smaps_rollup) of the process and its descendants (the web and network processes)
// at that moment. The program loads the page through its test hook, so build with the development
// capability (e.g. -DZS_DEV_CAPABILITY=ON with an optimised build type).

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Odd, so that the median is a value really measured: the fourth of seven.
constexpr int kRuns = 7;
// The script's request comes back to the same listener, and its arrival is the sign that the page
// has committed and runs scripts.
const char* kPage =
    "<!doctype html><title>bench</title><p>local page</p><script>fetch('/committed')</script>";

// A loopback listener that answers every request with the page and reports when /committed arrives.
class Server {
public:
    Server() {
        // Close-on-exec keeps the measured program from inheriting the listener.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port was left at zero, so the system picks a free one; getsockname() writes it back
        // into `address` for url().
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_fd, 16) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::perror("listen");
            std::exit(1);
        }
        m_port = ntohs(address.sin_port);
    }
    ~Server() { ::close(m_fd); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

    // Serves until /committed arrives or `deadline` passes; returns when it arrived.
    std::optional<Clock::time_point> serve_until_committed(Clock::time_point deadline) {
        // The deadline is only looked at between connections, so the return can come later than it
        // by one poll of 100 ms or by the time a slow connection takes.
        while (Clock::now() < deadline) {
            pollfd fd{m_fd, POLLIN, 0};
            if (::poll(&fd, 1, 100) <= 0)
                continue;
            int connection = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            std::string head;
            char buffer[4096];
            // Reads up to the blank line that ends the headers. The 2 s wait matters because a
            // browser may open a connection and send nothing on it; connections are served one at
            // a time, so without a limit that one would block the rest.
            while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
                pollfd in{connection, POLLIN, 0};
                if (::poll(&in, 1, 2000) <= 0)
                    break;
                ssize_t got = ::read(connection, buffer, sizeof buffer);
                if (got <= 0)
                    break;
                head.append(buffer, static_cast<std::size_t>(got));
            }
            const bool committed = head.starts_with("GET /committed");
            // Taken before the answer is sent, so the reply does not add to the measured time.
            const auto arrived = Clock::now();
            std::string body = committed ? "" : kPage;
            std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nCache-Control: no-store\r\n"
                                   "Connection: close\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\n\r\n" + body;
            (void)!::send(connection, response.data(), response.size(), MSG_NOSIGNAL);
            ::close(connection);
            if (committed)
                return arrived;
        }
        return std::nullopt;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Takes one snapshot of every process's parent, then walks it from the root. With 20 a child of 10
// and 30 a child of 20, the list grows from 10 to 10, 20 and then 10, 20, 30.
std::vector<pid_t> descendants_and_self(pid_t root) {
    std::map<pid_t, pid_t> parent;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The name in parentheses may itself hold spaces or a ')', so the last one is searched
        // for: "42 (a) b) S 7" gives state S and parent 7. A process that has gone meanwhile
        // leaves an empty line and is skipped.
        auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        parent[std::stoi(name)] = ppid;
    }
    std::vector<pid_t> found{root};
    // Walks by index because push_back may move the vector's storage while the loop is running.
    for (std::size_t i = 0; i < found.size(); ++i)
        for (const auto& [pid, ppid] : parent)
            if (ppid == found[i])
                found.push_back(pid);
    return found;
}

// PSS splits shared pages among the processes that use them, so the values can be added up without
// counting a page twice. A process that has already ended has no readable file and adds 0.
long pss_kib(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value = 0;
    while (rollup >> key) {
        if (key == "Pss:") {
            rollup >> value;
            return value;
        }
        rollup.ignore(4096, '\n');
    }
    return 0;
}

struct Sample {
    double milliseconds = 0;
    double pss_mib = 0;
};

// The flag decides how the program learns the address: through the environment variable or as its
// first argument.
std::optional<Sample> measure(const std::string& program, bool program_hook) {
    Server server;
    const fs::path home = fs::temp_directory_path() / ("zs-bench-" + std::to_string(::getpid()));
    // Clears what an interrupted run with the same process id may have left, so each launch starts
    // from the same state.
    fs::remove_all(home);
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
    // A later launch: first-run setup is done, so only "main" opens.
    fs::create_directories(home / ".local/share/com.zelksolen.desktop");
    std::ofstream(home / ".local/share/com.zelksolen.desktop/setup-complete") << "1";
    const std::string url = server.url();

    // Taken before the fork, so creating the process and loading the program are included. The
    // listener is already open, so an early connection waits in its queue.
    const auto started = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
        // With these unset, the default folders lie under the temporary HOME and not in the user's
        // own.
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"})
            ::unsetenv(name);
        if (program_hook)
            ::setenv("ZS_TEST_MAIN_URL", url.c_str(), 1);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        // execl() returns only on failure. _exit() then ends the child without running the
        // parent's exit handlers or flushing its copied buffers, and the parent notices only that
        // no page commits in time.
        if (program_hook)
            ::execl(program.c_str(), program.c_str(), nullptr);
        else
            ::execl(program.c_str(), program.c_str(), url.c_str(), nullptr);
        ::_exit(127);
    }
    auto committed = server.serve_until_committed(started + std::chrono::seconds(60));
    std::optional<Sample> sample;
    if (committed) {
        double total_kib = 0;
        // Read while the program is still running, and after the arrival time was taken, so
        // scanning /proc does not lengthen the result.
        for (pid_t member : descendants_and_self(pid))
            total_kib += static_cast<double>(pss_kib(member));
        sample = Sample{std::chrono::duration<double, std::milli>(*committed - started).count(),
                        total_kib / 1024.0};
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Comes after waitpid(), so the launched process itself can no longer write into the folder.
    fs::remove_all(home);
    return sample;
}

// Sorts its own copy, so the caller's order stays. The list must not be empty; an even count gives
// the upper middle value, 3 for 1, 2, 3, 4.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main() {
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "startup_bench needs a display: run it under xvfb-run\n");
        return 2;
    }
    struct Subject {
        const char* name;
        std::string path;
        bool hook;
        std::vector<double> ms, mib;
    };
    Subject subjects[] = {{"zelk-solen", ZS_PROGRAM, true, {}, {}},
                          {"minimal web view", ZS_MINIMAL, false, {}, {}}};
    // The two programs take turns within each run, so a slow change in the machine's load touches
    // both alike.
    for (int run = 0; run < kRuns; ++run)
        for (auto& subject : subjects) {
            auto sample = measure(subject.path, subject.hook);
            // One failed launch ends the whole benchmark, without a table.
            if (!sample) {
                std::fprintf(stderr, "%s: the page never committed\n", subject.name);
                return 1;
            }
            subject.ms.push_back(sample->milliseconds);
            subject.mib.push_back(sample->pss_mib);
        }
    std::printf("%-18s %14s %14s   (median of %d runs)\n", "", "to commit (ms)", "PSS sum (MiB)", kRuns);
    for (auto& subject : subjects)
        std::printf("%-18s %14.1f %14.1f\n", subject.name, median(subject.ms), median(subject.mib));
    // The program's median over the minimal one's: 300 ms against 200 ms prints 1.500. It relies
    // on the order of `subjects`.
    std::printf("%-18s %14.3f %14.3f\n", "ratio", median(subjects[0].ms) / median(subjects[1].ms),
                median(subjects[0].mib) / median(subjects[1].mib));
    return 0;
}
