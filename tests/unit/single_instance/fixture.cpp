/*
 * Plays both sides of a rendezvous for the tests. RunningInstance acquires it in this process and
 * records each delivered launch under a mutex, while raw sockets, forked launches, a silent lock
 * holder and a connection flood act as the other processes. Deliveries come from the listener's
 * thread, so a test waits on the recorder before reading it. Outcomes are turned into text, which
 * can be compared directly and carried back from a child.
 */
#include "unit/single_instance/fixture.hpp"

#include "support/in_child.hpp"

#include <csignal>
#include <deque>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace single_instance_test {

// The callback keeps a plain pointer to the recorder, which must therefore outlive the instance.
// RunningInstance declares recorder before primary, so primary is destroyed first.
zs::SingleInstance::Callback LaunchRecorder::callback() {
    return [this](std::vector<std::string> args, std::string cwd) {
        std::lock_guard lock(m_mutex);
        m_received.push_back({std::move(args), std::move(cwd)});
        m_arrived.notify_all();
    };
}

// The count is a total since construction, not a number of new arrivals. Launches that came before
// the call satisfy it at once, and a timeout gives false.
bool LaunchRecorder::wait_for(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, timeout, [&] { return m_received.size() >= count; });
}

// Returns a copy made under the lock, because the listener may append and move the elements while
// the caller reads.
std::vector<ReceivedLaunch> LaunchRecorder::received() {
    std::lock_guard lock(m_mutex);
    return m_received;
}

zs::SingleInstanceOptions options_in(const std::filesystem::path& directory, std::vector<std::string> args,
                                     std::string cwd) {
    // The identifier is the same for all callers, so it is the directory that keeps one test's
    // lock and socket apart from another's.
    return {.identifier = "com.example.single",
            .directory_override = directory,
            .args = std::move(args),
            .cwd = std::move(cwd),
            .peer_timeout = 1s,
            .answer_timeout = 5s};
}

std::string describe(const zs::SingleInstance::Outcome& outcome) {
    if (std::holds_alternative<std::unique_ptr<zs::SingleInstance>>(outcome))
        return "primary";
    if (std::holds_alternative<zs::SingleInstance::HandedOver>(outcome))
        return "handed over";
    if (const auto* unanswered = std::get_if<zs::SingleInstance::Unanswered>(&outcome))
        return "unanswered: " + unanswered->error.message();
    // std::get throws if none of the alternatives matched, so a new kind of outcome needs its own
    // branch above.
    return "unavailable: " + std::get<zs::SingleInstance::Unavailable>(outcome).error.message();
}

// Takes the outcome by value so the instance can be moved out of it. ADD_FAILURE does not stop the
// test, so callers must still check for null.
std::unique_ptr<zs::SingleInstance> take_primary(zs::SingleInstance::Outcome outcome) {
    if (auto* primary = std::get_if<std::unique_ptr<zs::SingleInstance>>(&outcome))
        return std::move(*primary);
    ADD_FAILURE() << "expected primary, got " << describe(outcome);
    return nullptr;
}

RunningInstance::RunningInstance(std::chrono::milliseconds peer_timeout)
    : directory(temp.path() / "rendezvous") {
    auto options = options_in(directory);
    options.peer_timeout = peer_timeout;
    // The directory is only named here, not created; temp is declared before it and is therefore
    // ready when its path is built.
    primary = take_primary(zs::SingleInstance::acquire(options, recorder.callback()));
}

zs::UniqueFd connect_raw(const std::filesystem::path& path) {
    zs::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string text = path.string();
    // The path must be shorter than the field to leave room for the closing zero, which the zeroed
    // address supplies. With the 108 bytes of Linux, 107 characters still fit.
    if (!fd || text.size() >= sizeof address.sun_path)
        return {};
    text.copy(address.sun_path, text.size());
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return {};
    return fd;
}

void send_raw(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test program. A short send is continued with the rest.
        auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

bool closed_without_answer(int fd, std::chrono::milliseconds timeout) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(timeout.count())) != 1)
        return false;
    // An orderly close or a reset both mean the peer was dropped; a byte would be an answer.
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

bool answered(int fd, std::chrono::milliseconds timeout) {
    pollfd entry{fd, POLLIN, 0};
    char byte = 0;
    // poll also reports a closed connection as ready, so only a byte actually received counts as
    // an answer.
    return ::poll(&entry, 1, static_cast<int>(timeout.count())) == 1 &&
           ::recv(fd, &byte, 1, MSG_DONTWAIT) == 1;
}

// The child leaves through _exit, so it never returns into the test runner or runs the parent's
// exit handlers. An exception in body shows up as status 99, and death by a signal as -1.
int run_in_child(const std::function<int()>& body) {
    pid_t child = ::fork();
    if (child == 0) {
        int status = 99;
        try {
            status = body();
        } catch (...) {
        }
        ::_exit(status);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

using Clock = std::chrono::steady_clock;

bool readable_before(int fd, Clock::time_point deadline) {
    for (;;) {
        // Rounding up matters at the end: 0.4 ms left would otherwise become a wait of 0 and
        // report the deadline too early.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd entry{fd, POLLIN, 0};
        // A negative timeout would make poll wait forever, so a deadline already past becomes 0, a
        // single look.
        int ready = ::poll(&entry, 1, static_cast<int>(std::max<decltype(left)>(left, 0)));
        if (ready > 0)
            return true;
        // An interrupting signal is not a result; the loop goes round again with the time that is
        // left.
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

namespace {

[[noreturn]] void flood(const std::filesystem::path& socket_path, int under_way) {
    const std::string_view openings[] = {"", "ZSL", "GET / HTTP/1.1\r\n\r\n"};
    constexpr std::size_t kKeptOpen = 256; // well inside the default limit of descriptors
    std::deque<zs::UniqueFd> kept;
    for (std::size_t opened = 0;; ++opened) {
        // Blocks while the backlog is full, so the flood goes exactly as fast as the listener takes it.
        auto fd = connect_raw(socket_path);
        if (!fd)
            ::_exit(1);
        // Connections 0, 1 and 2 send nothing, "ZSL" and the HTTP line, and connection 3 starts
        // over with nothing.
        send_raw(fd.get(), openings[opened % std::size(openings)]);
        kept.push_back(std::move(fd));
        if (kept.size() > kKeptOpen)
            kept.pop_front();
        // Holds exactly once, after the 64th connection, so each child reports with a single byte.
        if (opened + 1 == ConnectionFlood::kUnderWay) {
            char byte = 1;
            (void)!::write(under_way, &byte, 1);
        }
    }
}

} // namespace

SilentHolder hold_without_answering(const std::filesystem::path& directory, bool listens) {
    std::filesystem::create_directories(directory);
    ::chmod(directory.c_str(), 0700);
    SilentHolder holder;
    // The lock belongs to this open descriptor and lasts until it is closed, so the caller has to
    // keep the holder alive.
    holder.lock = zs::UniqueFd(
        ::open((directory / zs::SingleInstance::kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!holder.lock || ::flock(holder.lock.get(), LOCK_EX) != 0)
        return {};
    holder.listener = zs::UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!holder.listener)
        return {};
    // Without listening the socket stays unbound, but it is still returned so that a null listener
    // means the setup failed.
    if (listens) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        auto path = (directory / zs::SingleInstance::kSocketName).string();
        if (path.size() >= sizeof address.sun_path)
            return {};
        path.copy(address.sun_path, path.size());
        if (::bind(holder.listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(holder.listener.get(), 4) != 0)
            return {};
    }
    return holder;
}

std::string launch_in_child(const zs::SingleInstanceOptions& options, std::chrono::milliseconds timeout) {
    auto outcome =
        zs::testing::run_forked([&] { return describe(zs::SingleInstance::acquire(options, {})); }, timeout);
    return outcome ? *outcome : "no outcome";
}

// The parent's write end closes when the constructor returns, leaving only the children's copies.
// If all children die, the pipe reports its end and the waiting stops early.
ConnectionFlood::ConnectionFlood(const std::filesystem::path& socket_path) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    m_under_way = zs::UniqueFd(ends[0]);
    zs::UniqueFd write_end(ends[1]);
    for (std::size_t i = 0; i < kProcesses; ++i) {
        pid_t child = ::fork();
        // flood() never returns, so a child cannot carry on with this loop and fork children of
        // its own.
        if (child == 0)
            flood(socket_path, write_end.get());
        if (child > 0)
            m_children.push_back(child);
    }
}

ConnectionFlood::~ConnectionFlood() {
    // All children are killed before the first wait, so none keeps flooding while another is being
    // reaped.
    for (pid_t child : m_children)
        ::kill(child, SIGKILL);
    for (pid_t child : m_children)
        ::waitpid(child, nullptr, 0);
}

bool ConnectionFlood::wait_until_under_way(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    std::size_t under_way = 0;
    char byte = 0;
    // One byte stands for one child, and the single deadline covers all eight together. A failed
    // fork is caught by the size check below.
    while (under_way < kProcesses && readable_before(m_under_way.get(), deadline) &&
           ::read(m_under_way.get(), &byte, 1) == 1)
        ++under_way;
    return m_children.size() == kProcesses && under_way == kProcesses;
}

} // namespace single_instance_test
