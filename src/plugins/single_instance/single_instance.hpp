#pragma once
// One running instance per user. The first launch takes a lock in a private per-user directory and
// listens on a Unix socket beside it; a later launch hands its arguments and working directory over that
// socket and, once the running instance has answered, ends.
//
// The lock, not the socket, says whether an instance runs: while it is held a launch never becomes a second
// instance. It keeps trying to hand over (the running instance may still be binding, or may have dropped
// the connection while flooded) until `answer_timeout`, and then gives up as Unanswered; the caller ends
// with a message on standard error and a non-zero status, since a user who sees nothing come forward should
// learn why, and a script should see the failure.
//
// The running instance serves at most 16 peers at once. When full it pushes out the oldest peer that has not
// yet sent a valid header; one that has stays until done or past its deadline, and while every slot holds
// such a peer new connections wait in the backlog. So a flood of silent or garbage connections cannot push
// out a real launch, and memory stays within 16 messages.
//
// Threads: acquire() may be called from any thread; it blocks for at most about `answer_timeout`. The
// second-launch callback runs on the listener, a thread of its own: it should hand its work on (to the task
// pool) and return. Destroying the primary stops and joins the listener; never do it from the callback.

#include "platform/core/error.hpp"
#include "platform/core/unique_fd.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <variant>
#include <vector>

namespace zs {

// Every member has a default, so designated initialisers may name only what they set.
struct SingleInstanceOptions {
    // Names the rendezvous directory; a single path component.
    std::string identifier{};
    // The rendezvous directory itself, in place of the per-user one (tests).
    std::optional<std::filesystem::path> directory_override{};
    // What this launch hands over when another instance is running.
    std::vector<std::string> args{};
    std::string cwd{};
    // How long the running instance gives a connected peer to deliver its whole message.
    std::chrono::milliseconds peer_timeout{2000};
    // How long a later launch keeps trying to reach the running instance, have it take the message and
    // answer. Longer than `peer_timeout`, so that peers holding every slot have gone before it gives up.
    std::chrono::milliseconds answer_timeout{3000};
};

// The most a hand-over message may carry. A launch whose arguments would pass it sends the arguments that
// fit, in order, and drops the rest; a working directory that alone would pass it is sent empty.
inline constexpr std::size_t kMaxLaunchPayload = std::size_t{1} << 20;

// $XDG_RUNTIME_DIR/<identifier> when that variable holds an absolute path, else /tmp/<identifier>-<uid>.
std::filesystem::path rendezvous_dir(std::string_view identifier, const char* xdg_runtime_dir, uid_t uid);

// The bytes a later launch sends: an 8-byte header (magic, payload length) and the payload (working
// directory, then the arguments, each length-prefixed), cut to kMaxLaunchPayload as described above.
std::string encode_launch_message(const std::vector<std::string>& args, std::string_view cwd);
// The byte the running instance answers a whole, well-formed message with.
inline constexpr char kLaunchAnswer = 'K';

class SingleInstance {
public:
    using Callback = std::function<void(std::vector<std::string> args, std::string cwd)>;

    // Another instance took this launch's arguments: the caller ends with status 0.
    struct HandedOver {};
    // An instance holds the lock but did not take this launch within `answer_timeout`: the caller must not
    // start a second copy; it ends, saying why, with a non-zero status.
    struct Unanswered {
        Error error;
    };
    // No rendezvous could be used (a foreign or loose directory, a lock that cannot be taken or tested, a
    // system error): start-up goes on, but nothing listens for later launches.
    struct Unavailable {
        Error error;
    };
    using Outcome = std::variant<std::unique_ptr<SingleInstance>, HandedOver, Unanswered, Unavailable>;

    static constexpr std::string_view kLockName = "lock";
    static constexpr std::string_view kSocketName = "socket";

    // Becomes the running instance (the first alternative, which listens until destroyed), or hands this
    // launch over to the running one.
    static Outcome acquire(const SingleInstanceOptions& options, Callback on_second_launch);

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    const std::filesystem::path& directory() const { return m_directory; }

private:
    SingleInstance(std::filesystem::path directory, UniqueFd dir, UniqueFd lock, UniqueFd listener,
                   UniqueFd wake, Callback callback, std::chrono::milliseconds peer_timeout);
    void listen_loop();

    std::filesystem::path m_directory;
    UniqueFd m_dir;
    UniqueFd m_lock;
    UniqueFd m_listener;
    UniqueFd m_wake;
    Callback m_callback;
    std::chrono::milliseconds m_peer_timeout;
    std::thread m_thread;
};

} // namespace zs
