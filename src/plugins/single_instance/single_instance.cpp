#include "plugins/single_instance/single_instance.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <fcntl.h>
#include <fmt/format.h>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>

namespace zs {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::array<char, 4> kMagic{'Z', 'S', 'L', '1'};
constexpr std::size_t kHeaderSize = 8;
// Peers served at once; a newer one pushes out the oldest that has not sent a valid header, so silent or
// garbage peers cannot lock later launches out, and one that is sending a hand-over is never pushed out.
constexpr std::size_t kMaxPeers = 16;
constexpr int kBacklog = 16;
// A later launch that could not hand over tries again after a pause that doubles up to the last one.
constexpr auto kFirstRetryPause = 5ms;
constexpr auto kLastRetryPause = 100ms;

void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xffU));
}

std::uint32_t get_u32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    return value;
}

// Reads the length-prefixed fields of a payload; any length that runs past the end is a malformed message.
class PayloadReader {
public:
    explicit PayloadReader(std::string_view bytes) : m_bytes(bytes) {}

    std::optional<std::uint32_t> number() {
        if (m_bytes.size() - m_at < 4)
            return std::nullopt;
        auto value = get_u32(m_bytes, m_at);
        m_at += 4;
        return value;
    }
    std::optional<std::string> text() {
        auto length = number();
        if (!length || *length > m_bytes.size() - m_at)
            return std::nullopt;
        std::string value(m_bytes.substr(m_at, *length));
        m_at += *length;
        return value;
    }
    std::size_t remaining() const { return m_bytes.size() - m_at; }

private:
    std::string_view m_bytes;
    std::size_t m_at = 0;
};

struct SecondLaunch {
    std::vector<std::string> args;
    std::string cwd;
};

std::optional<SecondLaunch> decode_payload(std::string_view payload) {
    PayloadReader reader(payload);
    SecondLaunch launch;
    auto cwd = reader.text();
    auto count = reader.number();
    // Every argument takes at least its 4-byte length, which bounds the count before anything is reserved.
    if (!cwd || !count || *count > reader.remaining() / 4)
        return std::nullopt;
    launch.cwd = std::move(*cwd);
    launch.args.reserve(*count);
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto arg = reader.text();
        if (!arg)
            return std::nullopt;
        launch.args.push_back(std::move(*arg));
    }
    if (reader.remaining() != 0)
        return std::nullopt;
    return launch;
}

bool valid_identifier(std::string_view identifier) {
    return !identifier.empty() && identifier != "." && identifier != ".." &&
           identifier.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

Error error_with_os(std::string_view what, int code) {
    return Error::message(fmt::format("{}: {}", what, os_error_text(code)));
}

// Opens the rendezvous directory, creating it 0700 when missing. One that is a link, belongs to someone
// else or is open to others is refused and left exactly as it is.
Result<UniqueFd> open_private_dir(const std::filesystem::path& directory) {
    bool created = ::mkdir(directory.c_str(), 0700) == 0;
    if (!created && errno != EEXIST)
        return fail(error_with_os(fmt::format("cannot create {}", directory.string()), errno));
    UniqueFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir)
        return fail(error_with_os(fmt::format("cannot open {}", directory.string()), errno));
    struct stat status {};
    if (::fstat(dir.get(), &status) != 0)
        return fail(error_with_os(fmt::format("cannot inspect {}", directory.string()), errno));
    if (status.st_uid != ::geteuid())
        return fail_message(fmt::format("{} belongs to another user", directory.string()));
    // Only a directory made just now is ours to fix: the umask may have taken owner bits from it.
    if (created && (status.st_mode & 07777) != 0700) {
        if (::fchmod(dir.get(), 0700) != 0)
            return fail(error_with_os(fmt::format("cannot restrict {}", directory.string()), errno));
        status.st_mode = (status.st_mode & ~mode_t{07777}) | 0700;
    }
    if ((status.st_mode & 07777) != 0700)
        return fail_message(fmt::format("{} is not private to its owner (mode {:o})", directory.string(),
                                        status.st_mode & 07777));
    return dir;
}

// The socket's address: its path, or the same file reached through the open directory when the path is
// too long for a socket address.
sockaddr_un socket_address(int dir_fd, const std::filesystem::path& directory) {
    std::string path = (directory / SingleInstance::kSocketName).string();
    sockaddr_un address{};
    if (path.size() >= sizeof(address.sun_path))
        path = fmt::format("/proc/self/fd/{}/{}", dir_fd, SingleInstance::kSocketName);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

const sockaddr* as_sockaddr(const sockaddr_un& address) {
    return reinterpret_cast<const sockaddr*>(&address);
}

int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, 60'000));
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        int ready = ::poll(&entry, 1, remaining_ms(deadline));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR || Clock::now() >= deadline)
            return false;
    }
}

struct Connection {
    UniqueFd fd;
    int error = 0; // errno of a failed connect
};

Connection connect_to(const sockaddr_un& address, Clock::time_point deadline) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return {{}, errno};
    // Bounds a connect that waits on a full backlog (zero would mean no bound at all).
    int wait = std::max(remaining_ms(deadline), 1);
    timeval limit{static_cast<time_t>(wait / 1000), static_cast<suseconds_t>((wait % 1000) * 1000)};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd.get(), as_sockaddr(address), sizeof address) != 0)
        return {{}, errno};
    return {std::move(fd), 0};
}

// Sends the message and waits for the running instance's answer.
Result<void> hand_over(int fd, const std::string& message, Clock::time_point deadline) {
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0)
        return fail(error_with_os("cannot hand over to the running instance", errno));
    std::size_t sent = 0;
    while (sent < message.size()) {
        auto count = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (count >= 0) {
            sent += static_cast<std::size_t>(count);
        } else if (errno == EAGAIN || errno == EINTR) {
            if (!wait_for(fd, POLLOUT, deadline))
                return fail_message("the running instance did not take the hand-over in time");
        } else {
            return fail(error_with_os("cannot hand over to the running instance", errno));
        }
    }
    for (;;) {
        if (!wait_for(fd, POLLIN, deadline))
            return fail_message("the running instance did not answer in time");
        char answer = 0;
        auto count = ::recv(fd, &answer, 1, 0);
        if (count == 1 && answer == kLaunchAnswer)
            return {};
        if (count < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        return fail_message("the running instance dropped the hand-over unanswered");
    }
}

// A failed try at handing over, and whether another try may mend it.
struct TryFailure {
    Error error;
    bool worth_retrying;
};

std::expected<void, TryFailure> try_hand_over(const sockaddr_un& address, const std::string& message,
                                              Clock::time_point deadline) {
    auto connection = connect_to(address, deadline);
    switch (connection.error) {
    case 0:
        break;
    case ENOENT:
    case ECONNREFUSED: // the lock holder has not bound its socket yet, or is letting it go
        return std::unexpected(TryFailure{Error::message("the running instance is not listening"), true});
    case EAGAIN:
    case EINTR: // a full backlog, or a signal while waiting on it
        return std::unexpected(
            TryFailure{Error::message("the running instance did not accept the connection in time"), true});
    default:
        return std::unexpected(
            TryFailure{error_with_os("cannot reach the running instance", connection.error), false});
    }
    // A flooded listener may drop a connection before reading it; the next one is read at once.
    if (auto handed = hand_over(connection.fd.get(), message, deadline); !handed)
        return std::unexpected(TryFailure{handed.error(), true});
    return {};
}

struct Peer {
    UniqueFd fd;
    Clock::time_point deadline;
    std::string received;

    // A valid header is in (read_from drops a peer whose header is not): it is sending a hand-over.
    bool started() const { return received.size() >= kHeaderSize; }
};

enum class PeerState { Reading, Done, Drop };

// Reads what the peer has sent so far; Done once the whole message is in `peer.received`.
PeerState read_from(Peer& peer) {
    std::array<char, 65536> chunk{};
    for (;;) {
        std::size_t wanted = kHeaderSize - std::min(kHeaderSize, peer.received.size());
        if (wanted == 0) {
            std::string_view header(peer.received.data(), kHeaderSize);
            if (!std::equal(kMagic.begin(), kMagic.end(), header.begin()))
                return PeerState::Drop;
            std::size_t length = get_u32(header, 4);
            if (length > kMaxLaunchPayload)
                return PeerState::Drop;
            peer.received.reserve(kHeaderSize + length);
            wanted = kHeaderSize + length - peer.received.size();
            if (wanted == 0)
                return PeerState::Done;
        }
        auto count = ::recv(peer.fd.get(), chunk.data(), std::min(wanted, chunk.size()), 0);
        if (count > 0)
            peer.received.append(chunk.data(), static_cast<std::size_t>(count));
        else if (count < 0 && errno == EINTR)
            continue;
        else if (count < 0 && errno == EAGAIN)
            return PeerState::Reading;
        else
            return PeerState::Drop;
    }
}

bool same_user(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
           size == sizeof credentials && credentials.uid == ::geteuid();
}

// Answers a peer whose whole message is in; a malformed one gets no answer.
std::optional<SecondLaunch> take_launch(const Peer& peer) {
    auto launch = decode_payload(std::string_view(peer.received).substr(kHeaderSize));
    if (launch)
        ::send(peer.fd.get(), &kLaunchAnswer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    return launch;
}

bool not_started(const Peer& peer) {
    return !peer.started();
}

// Takes waiting connections, at most a table's worth so that a flood cannot keep the listener from its
// peers. A new peer is read at once, since a launch sends right after connecting.
void accept_peers(int listener, std::chrono::milliseconds peer_timeout, std::vector<Peer>& peers,
                  std::vector<SecondLaunch>& launches) {
    for (std::size_t taken = 0; taken < kMaxPeers; ++taken) {
        auto unstarted = std::ranges::find_if(peers, not_started);
        if (peers.size() >= kMaxPeers && unstarted == peers.end())
            return; // every slot is taking a hand-over: the rest wait in the backlog
        UniqueFd fd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN)
                std::this_thread::sleep_for(10ms); // out of descriptors; don't spin
            return;
        }
        if (!same_user(fd.get()))
            continue;
        Peer peer{std::move(fd), Clock::now() + peer_timeout, {}};
        auto state = read_from(peer);
        if (state == PeerState::Done) {
            if (auto launch = take_launch(peer))
                launches.push_back(std::move(*launch));
        } else if (state == PeerState::Reading) {
            if (peers.size() >= kMaxPeers)
                peers.erase(unstarted);
            peers.push_back(std::move(peer));
        }
    }
}

} // namespace

std::filesystem::path rendezvous_dir(std::string_view identifier, const char* xdg_runtime_dir, uid_t uid) {
    if (xdg_runtime_dir && xdg_runtime_dir[0] == '/')
        return std::filesystem::path(xdg_runtime_dir) / identifier;
    return std::filesystem::path("/tmp") / fmt::format("{}-{}", identifier, uid);
}

std::string encode_launch_message(const std::vector<std::string>& args, std::string_view cwd) {
    if (8 + cwd.size() > kMaxLaunchPayload)
        cwd = {};
    std::string message(kMagic.begin(), kMagic.end());
    put_u32(message, 0); // payload length, set below
    put_u32(message, static_cast<std::uint32_t>(cwd.size()));
    message.append(cwd);
    std::size_t count_at = message.size();
    put_u32(message, 0);
    std::uint32_t count = 0;
    for (const auto& arg : args) {
        if (message.size() - kHeaderSize + 4 + arg.size() > kMaxLaunchPayload)
            break;
        put_u32(message, static_cast<std::uint32_t>(arg.size()));
        message.append(arg);
        ++count;
    }
    std::string field;
    put_u32(field, static_cast<std::uint32_t>(message.size() - kHeaderSize));
    message.replace(4, 4, field);
    field.clear();
    put_u32(field, count);
    message.replace(count_at, 4, field);
    return message;
}

SingleInstance::Outcome SingleInstance::acquire(const SingleInstanceOptions& options,
                                                Callback on_second_launch) {
    if (!valid_identifier(options.identifier))
        return Unavailable{Error::message("the application identifier cannot name a directory")};
    std::filesystem::path directory =
        options.directory_override
            ? *options.directory_override
            : rendezvous_dir(options.identifier, std::getenv("XDG_RUNTIME_DIR"), ::geteuid());
    auto dir = open_private_dir(directory);
    if (!dir)
        return Unavailable{dir.error()};
    std::string lock_name(kLockName);
    UniqueFd lock(::openat(dir->get(), lock_name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock)
        return Unavailable{error_with_os("cannot open the instance lock", errno)};
    sockaddr_un address = socket_address(dir->get(), directory);

    // Encoded up front: the running instance's patience starts when we connect.
    std::string message = encode_launch_message(options.args, options.cwd);
    auto deadline = Clock::now() + options.answer_timeout;
    auto pause = std::chrono::duration_cast<Clock::duration>(kFirstRetryPause);
    for (;;) {
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return Unavailable{error_with_os("cannot take the instance lock", errno)};
        // An instance holds the lock: from here this launch hands over or ends, never runs beside it. The
        // lock is tried again each round, as the holder may be on its way out.
        auto tried = try_hand_over(address, message, deadline);
        if (tried)
            return HandedOver{};
        auto left = deadline - Clock::now();
        if (!tried.error().worth_retrying || left <= Clock::duration::zero())
            return Unanswered{std::move(tried.error().error)};
        std::this_thread::sleep_for(std::min(pause, left));
        pause = std::min<Clock::duration>(pause * 2, kLastRetryPause);
    }

    // We hold the lock: a socket file left here belongs to an instance that has gone.
    std::string socket_name(kSocketName);
    if (::unlinkat(dir->get(), socket_name.c_str(), 0) != 0 && errno != ENOENT)
        return Unavailable{error_with_os("cannot replace the old instance socket", errno)};
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener)
        return Unavailable{error_with_os("cannot create the instance socket", errno)};
    if (::bind(listener.get(), as_sockaddr(address), sizeof address) != 0 ||
        ::listen(listener.get(), kBacklog) != 0)
        return Unavailable{error_with_os("cannot listen for later launches", errno)};
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake)
        return Unavailable{error_with_os("cannot listen for later launches", errno)};
    try {
        return std::unique_ptr<SingleInstance>(
            new SingleInstance(std::move(directory), std::move(*dir), std::move(lock), std::move(listener),
                               std::move(wake), std::move(on_second_launch), options.peer_timeout));
    } catch (const std::system_error& error) {
        return Unavailable{Error::message(fmt::format("cannot start the listener: {}", error.what()))};
    }
}

SingleInstance::SingleInstance(std::filesystem::path directory, UniqueFd dir, UniqueFd lock,
                               UniqueFd listener, UniqueFd wake, Callback callback,
                               std::chrono::milliseconds peer_timeout)
    : m_directory(std::move(directory)), m_dir(std::move(dir)), m_lock(std::move(lock)),
      m_listener(std::move(listener)), m_wake(std::move(wake)), m_callback(std::move(callback)),
      m_peer_timeout(peer_timeout) {
    m_thread = std::thread([this] { listen_loop(); });
}

SingleInstance::~SingleInstance() {
    std::uint64_t one = 1;
    while (::write(m_wake.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    if (m_thread.joinable())
        m_thread.join();
    // Still under the lock, so no newer instance's socket can be the one removed.
    std::string socket_name(kSocketName);
    ::unlinkat(m_dir.get(), socket_name.c_str(), 0);
}

void SingleInstance::listen_loop() {
    std::vector<Peer> peers; // oldest first
    std::vector<Peer> still_reading;
    std::vector<pollfd> watched;
    std::vector<SecondLaunch> launches;
    for (;;) {
        // While every slot is taking a hand-over, new connections wait in the backlog (poll skips fd -1).
        bool accepting = peers.size() < kMaxPeers || std::ranges::any_of(peers, not_started);
        watched.clear();
        watched.push_back({m_wake.get(), POLLIN, 0});
        watched.push_back({accepting ? m_listener.get() : -1, POLLIN, 0});
        auto timeout = -1;
        for (const auto& peer : peers) {
            watched.push_back({peer.fd.get(), POLLIN, 0});
            int left = remaining_ms(peer.deadline);
            timeout = timeout < 0 ? left : std::min(timeout, left);
        }
        if (::poll(watched.data(), watched.size(), timeout) < 0) {
            if (errno != EINTR)
                std::this_thread::sleep_for(10ms); // a transient shortage; keep serving
            continue;
        }
        if (watched[0].revents != 0)
            return;

        launches.clear();
        auto now = Clock::now();
        for (std::size_t i = 0; i < peers.size(); ++i) {
            Peer& peer = peers[i];
            auto state = watched[i + 2].revents != 0 ? read_from(peer) : PeerState::Reading;
            if (state == PeerState::Done) {
                if (auto launch = take_launch(peer))
                    launches.push_back(std::move(*launch));
            } else if (state == PeerState::Reading && now < peer.deadline) {
                still_reading.push_back(std::move(peer));
            }
        }
        std::swap(peers, still_reading);
        still_reading.clear(); // closes the peers dropped this round

        if (watched[1].revents != 0)
            accept_peers(m_listener.get(), m_peer_timeout, peers, launches);

        for (auto& launch : launches) {
            try {
                m_callback(std::move(launch.args), std::move(launch.cwd));
            } catch (...) {
                // The callback's failure is its own; the listener keeps serving later launches.
            }
        }
    }
}

} // namespace zs
