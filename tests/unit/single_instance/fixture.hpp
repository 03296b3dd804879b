#pragma once
// Shared pieces of the single-instance tests: a running instance, a recorder for the second-launch
// callback, raw socket peers and forked children.

#include "platform/single_instance.hpp"
#include "support/temp_dir.hpp"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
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

// "primary", "handed over" or "unavailable: <message>", for readable assertions.
std::string describe(const zs::SingleInstance::Outcome& outcome);
// The primary out of an outcome; fails the test and gives null for any other outcome.
std::unique_ptr<zs::SingleInstance> take_primary(zs::SingleInstance::Outcome outcome);

// A plain connection to the socket at `path`; errno is left set when it fails.
zs::UniqueFd connect_raw(const std::filesystem::path& path);
void send_raw(int fd, std::string_view bytes);
// True when the other side drops the connection without having sent anything, within `timeout`.
bool closed_without_answer(int fd, std::chrono::milliseconds timeout = 10s);

// Runs `body` in a forked child and gives its exit status (-1 when it did not exit normally).
int run_in_child(const std::function<int()>& body);

} // namespace single_instance_test
