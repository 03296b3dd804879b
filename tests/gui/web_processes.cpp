/*
 * Reads the process table from /proc and picks out the engine's web processes below a given
 * program, or its zombie children. Each call takes a new snapshot, so a result can be out of date
 * as soon as processes start or end.
 */
#include "web_processes.hpp"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace zs::gui {

namespace fs = std::filesystem;

namespace {

struct ProcessInfo {
    pid_t parent = 0;
    char state = '?';
};

// From /proc/<pid>/stat: "pid (comm) state ppid ...", where comm may hold spaces and parentheses.
std::map<pid_t, ProcessInfo> process_table() {
    std::map<pid_t, ProcessInfo> table;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), {});
        // The last parenthesis closes comm: in "42 (a) b) S 7" the rest is " S 7", giving state S
        // and parent 7. A process that ended since the listing leaves no text and is skipped.
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        ProcessInfo info;
        rest >> info.state >> info.parent;
        if (rest)
            table.emplace(static_cast<pid_t>(std::stol(name)), info);
    }
    return table;
}

bool is_web_process(pid_t pid) {
    std::error_code error;
    const auto exe = fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", error);
    return !error && exe.filename() == "WebKitWebProcess";
}

} // namespace

std::vector<pid_t> web_processes(pid_t program) {
    const auto table = process_table();
    std::vector<pid_t> below{program};
    std::vector<pid_t> found;
    // `below` grows while it is walked, so children found now are searched for their own children
    // later. It is indexed because push_back may move its elements.
    for (std::size_t i = 0; i < below.size(); ++i)
        for (const auto& [pid, info] : table)
            if (info.parent == below[i]) {
                below.push_back(pid);
                // A zombie has already ended, so it is not reported.
                if (info.state != 'Z' && is_web_process(pid))
                    found.push_back(pid);
            }
    return found;
}

std::vector<pid_t> zombie_children(pid_t program) {
    std::vector<pid_t> found;
    for (const auto& [pid, info] : process_table())
        if (info.parent == program && info.state == 'Z')
            found.push_back(pid);
    return found;
}

std::size_t kill_web_processes(pid_t program) {
    const auto found = web_processes(program);
    for (pid_t pid : found)
        ::kill(pid, SIGKILL);
    return found.size();
}

} // namespace zs::gui
