#pragma once
// Shared pieces of the single-instance tests: a running instance, a recorder for the second-launch
// callback, raw socket peers and forked children.

#include "plugins/single_instance/single_instance.hpp"
#include "support/temp_dir.hpp"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace single_instance_test {

using namespace std::chrono_literals;
using zs::testing::TempDir;

struct ReceivedLaunch {
    std::vector<std::string> args;
    std::string cwd;
};

// Records what the running instance's callback receives; safe from the listener thread.
class LaunchRecorder {
public:
    zs::SingleInstance::Callback callback();
    // Waits until at least `count` launches have arrived.
    bool wait_for(std::size_t count, std::chrono::milliseconds timeout = 10s);
    std::vector<ReceivedLaunch> received();

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<ReceivedLaunch> m_received;
};

// A running instance in a fresh rendezvous directory, recording what later launches hand over.
struct RunningInstance {
    explicit RunningInstance(std::chrono::milliseconds peer_timeout = 1s);

    TempDir temp;
    std::filesystem::path directory;
    LaunchRecorder recorder;
    std::unique_ptr<zs::SingleInstance> primary; // null (and the test failed) when it could not start
};

zs::SingleInstanceOptions options_in(const std::filesystem::path& directory,
                                     std::vector<std::string> args = {}, std::string cwd = {});

// "primary", "handed over", "unanswered: <message>" or "unavailable: <message>", for readable assertions.
std::string describe(const zs::SingleInstance::Outcome& outcome);
// The primary out of an outcome; fails the test and gives null for any other outcome.
std::unique_ptr<zs::SingleInstance> take_primary(zs::SingleInstance::Outcome outcome);

// A plain connection to the socket at `path`; errno is left set when it fails.
zs::UniqueFd connect_raw(const std::filesystem::path& path);
void send_raw(int fd, std::string_view bytes);
// True when the other side drops the connection without having sent anything, within `timeout`.
bool closed_without_answer(int fd, std::chrono::milliseconds timeout = 10s);
// True when the other side answers with a byte within `timeout`.
bool answered(int fd, std::chrono::milliseconds timeout = 10s);
// Waits for `fd` to become readable; false at the deadline.
bool readable_before(int fd, std::chrono::steady_clock::time_point deadline);

// Runs `body` in a forked child and gives its exit status (-1 when it did not exit normally).
int run_in_child(const std::function<int()>& body);

// Holds the rendezvous's lock as a running instance does, but never answers: the socket is bound and
// listening (nobody accepts) when `listens`, absent otherwise. Both are null when it could not be set up.
struct SilentHolder {
    zs::UniqueFd lock;
    zs::UniqueFd listener;
};
SilentHolder hold_without_answering(const std::filesystem::path& directory, bool listens);

// A later launch in a forked child, as a real one runs: describe() of its outcome, or "no outcome" when the
// child gave none within `timeout` (it is then killed).
std::string launch_in_child(const zs::SingleInstanceOptions& options,
                            std::chrono::milliseconds timeout = 30s);

// Forked children that keep opening connections to a running instance until destroyed, none of which ever
// completes a message: silent ones, ones that stop inside the header and ones with a garbage header. Each
// keeps the newest of its connections open and opens the next as soon as the listener makes room.
class ConnectionFlood {
public:
    explicit ConnectionFlood(const std::filesystem::path& socket_path);
    ~ConnectionFlood(); // kills and reaps the children
    ConnectionFlood(const ConnectionFlood&) = delete;
    ConnectionFlood& operator=(const ConnectionFlood&) = delete;

    // True once every child has opened `kUnderWay` connections, well past what the listener serves at once.
    bool wait_until_under_way(std::chrono::milliseconds timeout = 10s);
    static constexpr std::size_t kUnderWay = 64;
    static constexpr std::size_t kProcesses = 8;

private:
    std::vector<pid_t> m_children;
    zs::UniqueFd m_under_way;
};

} // namespace single_instance_test
