// Where the rendezvous lives, what is refused there, and how the running instance leaves it.

#include "support/unprivileged.hpp"
#include "unit/single_instance/fixture.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace single_instance_test {
namespace {

using zs::SingleInstance;
namespace fs = std::filesystem;

// Makes a later launch from "/" and gives its outcome as text. The outcome is a temporary, so an
// instance that came out as primary by mistake does not outlive the call.
std::string launch(const fs::path& directory, std::vector<std::string> args) {
    return describe(SingleInstance::acquire(options_in(directory, std::move(args), "/"), {}));
}

// Uses lstat so that a link to a socket does not count as one. A missing path gives false.
bool is_socket_file(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

TEST(SingleInstanceRendezvous, DirectoryFollowsTheRuntimeDirectoryOrFallsBackToTmp) {
    struct Case {
        // Null stands for an unset variable, which the table keeps apart from an empty one.
        const char* xdg_runtime_dir;
        uid_t uid;
        const char* expected;
    };
    // Only an absolute runtime directory is used, and then without the user id. Unset, empty and
    // relative values fall back to /tmp with the id appended, so that users do not share a name:
    // "run/user/7" with id 7 gives "/tmp/com.example.single-7".
    const Case cases[] = {
        {"/run/user/1000", 1000, "/run/user/1000/com.example.single"},
        {nullptr, 1000, "/tmp/com.example.single-1000"},
        {"", 0, "/tmp/com.example.single-0"},
        {"run/user/7", 7, "/tmp/com.example.single-7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zs::rendezvous_dir("com.example.single", c.xdg_runtime_dir, c.uid), fs::path(c.expected))
            << (c.xdg_runtime_dir ? c.xdg_runtime_dir : "(unset)");
}

TEST(SingleInstanceRendezvous, RuntimeDirectoryIsUsedAndIdentifierCannotEscapeIt) {
    TempDir temp;
    auto runtime = temp.path() / "runtime";
    fs::create_directory(runtime);
    // The text is copied because setenv may invalidate the pointer from getenv. Afterwards `saved`
    // only tells whether the variable was set at all.
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    std::string saved_value = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    // Joined to the runtime directory, this identifier would name "escaped" beside "runtime",
    // which is why that path is checked for.
    auto escaping = SingleInstance::acquire({.identifier = "../escaped"}, {});
    EXPECT_EQ(describe(escaping).rfind("unavailable", 0), 0U) << describe(escaping);
    EXPECT_FALSE(fs::exists(temp.path() / "escaped"));

    auto primary = take_primary(SingleInstance::acquire({.identifier = "com.example.single"}, {}));
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", saved_value.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    // Asserted only after the variable is restored: a failed ASSERT returns at once and would
    // leave the changed value to later tests.
    ASSERT_TRUE(primary);
    EXPECT_EQ(primary->directory(), runtime / "com.example.single");
    EXPECT_EQ(fs::status(runtime / "com.example.single").permissions(), fs::perms::owner_all);
    EXPECT_TRUE(is_socket_file(runtime / "com.example.single" / SingleInstance::kSocketName));
}

TEST(SingleInstanceRendezvous, UnsafeDirectoryIsRefusedAndLeftAlone) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& directory, const fs::path& elsewhere)> prepare;
        // Giving a directory to another user needs root, so the case is skipped for other
        // accounts.
        bool needs_root;
    };
    const std::vector<Case> cases = {
        {"open to others",
         [](const fs::path& directory, const fs::path&) {
             fs::create_directory(directory);
             ::chmod(directory.c_str(), 0755);
         },
         false},
        {"owned by another user",
         [](const fs::path& directory, const fs::path&) {
             fs::create_directory(directory);
             ::chmod(directory.c_str(), 0700);
             ASSERT_EQ(::chown(directory.c_str(), zs::testing::account_uid(zs::testing::Account::Nobody),
                               zs::testing::account_gid(zs::testing::Account::Nobody)),
                       0);
         },
         true},
        {"a link to a private directory",
         [](const fs::path& directory, const fs::path& elsewhere) {
             fs::create_directory(elsewhere);
             ::chmod(elsewhere.c_str(), 0700);
             // The target is private and the user's own, so the link itself is the only ground for
             // refusing this directory.
             fs::create_directory_symlink(elsewhere, directory);
         },
         false},
        {"a plain file",
         [](const fs::path& directory, const fs::path&) { std::ofstream(directory) << "mine"; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && ::geteuid() != 0)
            continue;
        TempDir temp;
        auto directory = temp.path() / "rendezvous";
        auto elsewhere = temp.path() / "elsewhere";
        c.prepare(directory, elsewhere);
        // Taken with lstat, before and after, so that for the link case the link's own mode and
        // owner are compared and not those of its target.
        struct stat before {};
        ASSERT_EQ(::lstat(directory.c_str(), &before), 0);

        auto outcome = SingleInstance::acquire(options_in(directory), {});
        EXPECT_EQ(describe(outcome).rfind("unavailable", 0), 0U) << describe(outcome);

        struct stat after {};
        ASSERT_EQ(::lstat(directory.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        // symlink_status does not follow links. In the link case `directory` is therefore passed
        // over and `elsewhere` is looked into, which shows that nothing was created through the
        // link. Paths that do not exist are passed over too.
        for (const auto& inside : {directory, elsewhere}) {
            if (fs::is_directory(fs::symlink_status(inside))) {
                EXPECT_TRUE(fs::is_empty(inside)) << inside;
            }
        }
    }
}

TEST(SingleInstanceRendezvous, StrayFileAtTheSocketPathIsReplaced) {
    TempDir temp;
    auto directory = temp.path() / "rendezvous";
    fs::create_directory(directory);
    ::chmod(directory.c_str(), 0700);
    // A bind to an existing path fails with EADDRINUSE, whatever kind of file is there, so the
    // stray file has to make way first.
    std::ofstream(directory / SingleInstance::kSocketName) << "stray";

    LaunchRecorder recorder;
    auto primary = take_primary(SingleInstance::acquire(options_in(directory), recorder.callback()));
    ASSERT_TRUE(primary);
    EXPECT_TRUE(is_socket_file(directory / SingleInstance::kSocketName));
    EXPECT_EQ(launch(directory, {"after stray"}), "handed over");
    EXPECT_TRUE(recorder.wait_for(1));
}

TEST(SingleInstanceRendezvous, SocketLeftByACrashedInstanceIsReplaced) {
    TempDir temp;
    auto directory = temp.path() / "rendezvous";
    auto socket_path = directory / SingleInstance::kSocketName;
    // The pipe tells the parent when the child has its outcome. Without it the kill could come
    // before the socket exists.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // A real process is needed: SIGKILL runs no destructors, so the socket file stays behind while
    // the kernel closes the listener and drops the locks.
    pid_t child = ::fork();
    if (child == 0) {
        auto outcome = SingleInstance::acquire(options_in(directory), [](auto, auto) {});
        // 'p' reports a primary, 'x' another outcome. The child then pauses with `outcome` still
        // alive, holding the rendezvous until it is killed.
        char state = std::holds_alternative<std::unique_ptr<SingleInstance>>(outcome) ? 'p' : 'x';
        (void)!::write(ready[1], &state, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    // Stays 0 if the child dies before it writes: the parent has closed its own write end, so the
    // read then gives end of file instead of blocking.
    char state = 0;
    EXPECT_EQ(::read(ready[0], &state, 1), 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Checked only after the child is killed and reaped, so that a failure leaves no process
    // behind.
    ASSERT_EQ(state, 'p');

    ASSERT_TRUE(is_socket_file(socket_path));
    // Cleared so that an earlier error cannot pass for this one. ECONNREFUSED means that the
    // socket file is there but nobody listens on it.
    errno = 0;
    EXPECT_FALSE(connect_raw(socket_path));
    EXPECT_EQ(errno, ECONNREFUSED);

    LaunchRecorder recorder;
    auto primary = take_primary(SingleInstance::acquire(options_in(directory), recorder.callback()));
    ASSERT_TRUE(primary);
    EXPECT_EQ(launch(directory, {"after crash"}), "handed over");
    ASSERT_TRUE(recorder.wait_for(1));
    EXPECT_EQ(recorder.received()[0].args, std::vector<std::string>{"after crash"});
}

TEST(SingleInstanceRendezvous, LockHolderThatDoesNotAnswerKeepsTheLaunchFromRunningBesideIt) {
    struct Case {
        const char* name;
        // The lock is held in both cases; only the listener differs. Neither launch may become
        // primary, and the message tells the two apart.
        bool listens;
        const char* expected;
    };
    const Case cases[] = {
        {"listens but never accepts", true, "unanswered: the running instance did not answer in time"},
        {"does not listen", false, "unanswered: the running instance is not listening"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        auto directory = temp.path() / "rendezvous";
        auto holder = hold_without_answering(directory, c.listens);
        ASSERT_TRUE(holder.lock);
        auto options = options_in(directory, {"waiting"}, "/");
        // Short, since the case that listens has to wait until the time is up.
        options.answer_timeout = 300ms;
        EXPECT_EQ(launch_in_child(options), c.expected);
    }
}

// Accepts one connection on a blocking listener, or gives null at the deadline.
zs::UniqueFd accept_before(int listener, std::chrono::steady_clock::time_point deadline) {
    // A listener counts as readable once a connection is waiting, so the deadline covers the time
    // before the accept.
    if (!readable_before(listener, deadline))
        return {};
    return zs::UniqueFd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
}

// Reads exactly `size` bytes, or fewer at the deadline or when the other side stops.
std::string receive(int fd, std::size_t size, std::chrono::steady_clock::time_point deadline) {
    std::string bytes;
    std::string chunk(size, '\0');
    while (bytes.size() < size && readable_before(fd, deadline)) {
        // Asks only for what is still missing, so it cannot read past `size`: with 100 wanted and
        // 60 received, the next call takes at most 40.
        auto count = ::recv(fd, chunk.data(), size - bytes.size(), 0);
        // Zero means that the other side has stopped sending, a negative count is an error. Both
        // end the loop with the bytes received so far.
        if (count <= 0)
            break;
        bytes.append(chunk, 0, static_cast<std::size_t>(count));
    }
    return bytes;
}

TEST(SingleInstanceRendezvous, LaunchWhoseConnectionIsDroppedTriesAgain) {
    TempDir temp;
    auto directory = temp.path() / "rendezvous";
    auto holder = hold_without_answering(directory, true);
    ASSERT_TRUE(holder.lock);
    // Built up front because the holder needs its length to know when the whole message has been
    // read.
    auto expected = zs::encode_launch_message({"again"}, "/");

    // As a flooded listener might: the first connection is dropped unread, the second one served.
    std::string second_message;
    std::thread holder_side([&] {
        auto deadline = std::chrono::steady_clock::now() + 60s;
        // Closes the first connection as soon as it is accepted, without reading or answering,
        // which forces the launch to connect again.
        accept_before(holder.listener.get(), deadline).reset();
        auto second = accept_before(holder.listener.get(), deadline);
        // Without a second connection the thread ends and the message stays empty, so the join
        // below returns and the checks report the failure.
        if (!second)
            return;
        second_message = receive(second.get(), expected.size(), deadline);
        send_raw(second.get(), std::string_view(&zs::kLaunchAnswer, 1));
    });
    // Generous: under a loaded sanitizer run the retry can come late.
    auto options = options_in(directory, {"again"}, "/");
    options.answer_timeout = 30s;
    auto outcome = launch_in_child(options, 60s);
    // The thread writes `second_message`, so it must have ended before the text is compared.
    holder_side.join();
    EXPECT_EQ(outcome, "handed over");
    // Compared inside EXPECT_TRUE so that a failure prints the length and not the raw bytes of the
    // message.
    EXPECT_TRUE(second_message == expected) << "got " << second_message.size() << " bytes";
}

TEST(SingleInstanceRendezvous, DestroyingThePrimaryStopsListeningAndFreesTheRendezvous) {
    TempDir temp;
    auto directory = temp.path() / "rendezvous";
    auto socket_path = directory / SingleInstance::kSocketName;
    auto options = options_in(directory);
    options.peer_timeout = 1h; // the silent peer must not hold up the shutdown
    auto primary = take_primary(SingleInstance::acquire(options, {}));
    ASSERT_TRUE(primary);
    // Connects and sends nothing. With a peer timeout of an hour, a shutdown that waited for this
    // peer would hang the test.
    auto silent = connect_raw(socket_path);
    ASSERT_TRUE(silent);

    primary.reset();
    EXPECT_TRUE(closed_without_answer(silent.get()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket_path)));
    errno = 0;
    EXPECT_FALSE(connect_raw(socket_path));
    // ENOENT shows that the socket file is removed, unlike after a crash, where it remains and the
    // connection is refused.
    EXPECT_EQ(errno, ENOENT);

    auto next = take_primary(SingleInstance::acquire(options_in(directory), {}));
    EXPECT_TRUE(next);
}

TEST(SingleInstanceRendezvous, DirectoryPathTooLongForASocketAddressStillWorks) {
    TempDir temp;
    // The two names and their separators alone take 122 bytes, while a Linux socket address holds
    // a path of 108 bytes at most.
    auto directory = temp.path() / std::string(60, 'd') / std::string(60, 'e');
    // Only the parent is made here; acquiring has to create the last directory itself.
    fs::create_directories(directory.parent_path());
    LaunchRecorder recorder;
    auto primary = take_primary(SingleInstance::acquire(options_in(directory), recorder.callback()));
    ASSERT_TRUE(primary);
    EXPECT_TRUE(is_socket_file(directory / SingleInstance::kSocketName));
    EXPECT_EQ(launch(directory, {"long"}), "handed over");
    ASSERT_TRUE(recorder.wait_for(1));
    EXPECT_EQ(recorder.received()[0].args, std::vector<std::string>{"long"});
}

} // namespace
} // namespace single_instance_test
