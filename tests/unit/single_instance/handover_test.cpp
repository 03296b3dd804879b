// A later launch reaching the running instance: what arrives, and what the running instance survives.

#include "support/unprivileged.hpp"
#include "unit/single_instance/fixture.hpp"

#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace single_instance_test {
namespace {

using zs::SingleInstance;

// Plays the later launch within this process and gives its outcome as text. With no instance
// running in the directory it would become the primary itself and answer "primary".
std::string launch(const std::filesystem::path& directory, std::vector<std::string> args, std::string cwd) {
    return describe(SingleInstance::acquire(options_in(directory, std::move(args), std::move(cwd)), {}));
}

// Lowest byte first: u32(100) gives the bytes 64 00 00 00 in hexadecimal.
std::string u32(std::uint32_t value) {
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>((value >> shift) & 0xffU));
    return bytes;
}

// Eight bytes in all, the four characters "ZSL1" and then the payload length. The length is taken
// as given, so tests can announce more or less than they send.
std::string header(std::uint32_t payload_length) {
    return "ZSL1" + u32(payload_length);
}

TEST(SingleInstanceHandover, ArgumentsAndDirectoryReachTheRunningInstance) {
    RunningInstance running;
    ASSERT_TRUE(running.primary);
    const auto& directory = running.directory;
    auto& recorder = running.recorder;

    EXPECT_EQ(launch(directory, {"--open", "two words", ""}, "/home/someone/work"), "handed over");
    // The second launch comes from a real separate process. An assertion failing there would not
    // reach this one, so the result travels back as the exit status.
    int child_status = run_in_child([&] {
        return launch(directory, {"from", "a child"}, "/elsewhere") == "handed over" ? 0 : 1;
    });
    EXPECT_EQ(child_status, 0);

    // The callback runs on the listener's thread, so a launch reported as handed over may not be
    // recorded yet.
    ASSERT_TRUE(recorder.wait_for(2));
    auto received = recorder.received();
    // The exact count also rules out a launch that was delivered twice.
    ASSERT_EQ(received.size(), 2U);
    EXPECT_EQ(received[0].args, (std::vector<std::string>{"--open", "two words", ""}));
    EXPECT_EQ(received[0].cwd, "/home/someone/work");
    EXPECT_EQ(received[1].args, (std::vector<std::string>{"from", "a child"}));
    EXPECT_EQ(received[1].cwd, "/elsewhere");
}

TEST(SingleInstanceHandover, BinaryAndOversizedArgumentsAreHandedOverOrCut) {
    constexpr std::size_t cap = zs::kMaxLaunchPayload;
    std::string every_byte;
    for (int byte = 0; byte < 256; ++byte)
        every_byte.push_back(static_cast<char>(byte));
    std::string huge(2 * cap, 'x');
    // The payload holds the directory's length, the argument count and each argument's length (4 bytes each).
    std::size_t empties_that_fit = (cap - 8 - 2) / 4;

    // What is sent and what should arrive are listed apart, since a launch over the cap is
    // shortened and still handed over.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string cwd;
        std::vector<std::string> expected_args;
        std::string expected_cwd;
    };
    // One argument costs 8 bytes for the directory length and the count plus 4 for its own length,
    // so cap - 12 characters fill the payload exactly and cap - 11 are dropped. Cutting drops the
    // first argument that does not fit and all after it, so "after" is lost although it is short.
    // For the empty arguments, "/w" takes 2 more bytes and each argument 4. Text with a zero byte
    // needs its explicit length, or it would end there.
    const std::vector<Case> cases = {
        {"binary",
         {every_byte, "\xff\xfe\xc0", std::string("a\0b", 3)},
         "/d\n\xff",
         {every_byte, "\xff\xfe\xc0", std::string("a\0b", 3)},
         "/d\n\xff"},
        {"exactly the cap", {std::string(cap - 12, 'y')}, "", {std::string(cap - 12, 'y')}, ""},
        {"one byte past the cap", {std::string(cap - 11, 'y')}, "", {}, ""},
        {"a huge argument drops it and the rest", {"first", huge, "after"}, "/w", {"first"}, "/w"},
        {"too many arguments keep those that fit", std::vector<std::string>(empties_that_fit + 1000), "/w",
         std::vector<std::string>(empties_that_fit), "/w"},
        {"a huge directory is sent empty", {"kept"}, huge, {"kept"}, ""},
    };

    RunningInstance running;
    ASSERT_TRUE(running.primary);
    const auto& directory = running.directory;
    auto& recorder = running.recorder;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        // The 8 is the header, which is not counted in the capped payload.
        EXPECT_LE(zs::encode_launch_message(c.args, c.cwd).size(), 8 + cap);
        EXPECT_EQ(launch(directory, c.args, c.cwd), "handed over");
        // One instance serves all the cases and the recorder keeps adding up, so case i waits for
        // i + 1 launches.
        ASSERT_TRUE(recorder.wait_for(i + 1));
        auto last = recorder.received().back();
        // Compared as a plain condition, so a mismatch prints a count and not the huge arguments
        // themselves.
        EXPECT_TRUE(last.args == c.expected_args) << "got " << last.args.size() << " arguments";
        EXPECT_EQ(last.cwd, c.expected_cwd);
    }
}

TEST(SingleInstanceHandover, MisbehavingPeersNeitherBlockNorReachTheCallback) {
    // stays_open tells whether the peer keeps its end open while the next launch tries to get
    // through.
    struct Case {
        const char* name;
        std::string bytes;
        bool stays_open;
    };
    constexpr std::uint32_t too_long = std::uint32_t{zs::kMaxLaunchPayload} + 1;
    // The announced length is truthful: three 4-byte fields and too_long - 12 characters add up to
    // too_long. The message is well formed and only the cap speaks against it.
    std::string past_the_cap =
        header(too_long) + u32(0) + u32(1) + u32(too_long - 12) + std::string(too_long - 12, 'o');
    // The later rows have a correct header but fields that disagree with it. In header(16) three
    // fields take 12 bytes and leave 4, while the argument claims 5. In header(10) an empty
    // message takes 8 bytes and leaves 2 stray ones.
    const std::vector<Case> cases = {
        {"connects and leaves", "", false},
        {"connects and stays silent", "", true},
        {"sends text", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", true},
        {"announces 4 GiB", header(0xffffffffU), true},
        {"sends a whole message one byte past the cap", past_the_cap, true},
        {"stops half-way", header(100) + std::string(10, 'z'), true},
        {"stops half-way and leaves", header(100) + std::string(10, 'z'), false},
        {"directory length past the end", header(8) + u32(1000) + u32(0), true},
        {"argument count past the end", header(8) + u32(0) + u32(0xffffffffU), true},
        {"argument length past the end", header(16) + u32(0) + u32(1) + u32(5) + "abcd", true},
        {"bytes after the message", header(10) + u32(0) + u32(0) + "xx", true},
    };

    // The default peer timeout is one second, so silent and half-finished peers are dropped well
    // within the ten seconds that closed_without_answer() waits.
    RunningInstance running;
    ASSERT_TRUE(running.primary);
    const auto& directory = running.directory;
    auto& recorder = running.recorder;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        auto peer = connect_raw(directory / SingleInstance::kSocketName);
        ASSERT_TRUE(peer);
        send_raw(peer.get(), c.bytes);
        // Closing here also makes peer null, which skips the check for a dropped connection below.
        if (!c.stays_open)
            peer.reset();

        // The proper launch is sent while the bad peer is still connected, so its success shows
        // that the peer does not hold up the listener. It carries the case name, which tells it
        // apart from anything the peer sent.
        EXPECT_EQ(launch(directory, {c.name}, "/after"), "handed over");
        ASSERT_TRUE(recorder.wait_for(i + 1));
        EXPECT_EQ(recorder.received().back().args, std::vector<std::string>{c.name});
        if (peer) {
            EXPECT_TRUE(closed_without_answer(peer.get()));
        }
    }
    // One launch per case in total, so nothing from a misbehaving peer arrived late either.
    EXPECT_EQ(recorder.received().size(), cases.size());
}

TEST(SingleInstanceHandover, ManySilentPeersDoNotLockLaterLaunchesOut) {
    // With a timeout of one hour no peer is dropped for being slow during the test. The listener
    // has to make room for the launch in another way.
    RunningInstance running(1h);
    ASSERT_TRUE(running.primary);
    const auto& directory = running.directory;
    std::vector<zs::UniqueFd> silent;
    for (int i = 0; i < 40; ++i) {
        silent.push_back(connect_raw(directory / SingleInstance::kSocketName));
        ASSERT_TRUE(silent.back());
    }
    EXPECT_EQ(launch(directory, {"still served"}, "/"), "handed over");
    ASSERT_TRUE(running.recorder.wait_for(1));
    // The oldest of the 40 silent connections is the one expected to have been pushed out.
    EXPECT_TRUE(closed_without_answer(silent.front().get()));
}

TEST(SingleInstanceHandover, LaunchGetsThroughAFloodOfConnections) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    // The second argument is 512 * 1024 = 524288 characters long.
    const std::vector<Case> cases = {
        {"small", {"--flooded"}},
        // Read over several rounds, while the flood goes on between them.
        {"larger than a socket buffer", {"--flooded", std::string(std::size_t{512} << 10, 'f')}},
    };

    // Peers never time out here: only whom the listener pushes out keeps room for the launch.
    RunningInstance running(1h);
    ASSERT_TRUE(running.primary);
    ConnectionFlood flood(running.directory / SingleInstance::kSocketName);
    // The launches start only after each of the 8 children has opened 64 connections, so at least
    // 512 have been made by then.
    ASSERT_TRUE(flood.wait_until_under_way());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        // Launched in a child with a time limit: a launch that gets stuck is killed and reported
        // as "no outcome" instead of hanging the test.
        EXPECT_EQ(launch_in_child(options_in(running.directory, c.args, "/flooded")), "handed over");
        ASSERT_TRUE(running.recorder.wait_for(i + 1));
        auto received = running.recorder.received();
        // An exact count shows that none of the flood's connections reached the callback.
        ASSERT_EQ(received.size(), i + 1);
        EXPECT_TRUE(received.back().args == c.args) << "got " << received.back().args.size() << " arguments";
        EXPECT_EQ(received.back().cwd, "/flooded");
    }
}

TEST(SingleInstanceHandover, HandOverUnderWayIsNotPushedOutByAFlood) {
    RunningInstance running(1h);
    ASSERT_TRUE(running.primary);
    auto socket_path = running.directory / SingleInstance::kSocketName;
    // Its header and half its payload are in before the flood starts; the rest only once the flood is on.
    auto message = zs::encode_launch_message({"--under-way", std::string(1000, 'u')}, "/under-way");
    auto peer = connect_raw(socket_path);
    ASSERT_TRUE(peer);
    // The payload is 4 + 10 for the directory, 4 for the count, 4 + 11 and 4 + 1000 for the
    // arguments, 1037 in all. With the header that makes 1045 bytes, so the first half is 522 and
    // ends well inside the payload.
    send_raw(peer.get(), std::string_view(message).substr(0, message.size() / 2));

    ConnectionFlood flood(socket_path);
    ASSERT_TRUE(flood.wait_until_under_way());
    send_raw(peer.get(), std::string_view(message).substr(message.size() / 2));
    // An answer can only come over the original connection, so it proves that the flood did not
    // push this peer out.
    EXPECT_TRUE(answered(peer.get()));
    ASSERT_TRUE(running.recorder.wait_for(1));
    EXPECT_EQ(running.recorder.received()[0].cwd, "/under-way");
}

TEST(SingleInstanceHandover, PeerOfAnotherUserIsNotServed) {
    // Only root can switch to another account, so the test is skipped for ordinary users.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    RunningInstance running;
    ASSERT_TRUE(running.primary);
    const auto& directory = running.directory;
    auto& recorder = running.recorder;
    // Open the way for the other user, so only the peer check stands between it and the callback.
    auto socket_path = directory / SingleInstance::kSocketName;
    // Both directories need the search permission for others, or the path to the socket could not
    // be followed.
    for (const auto& path : {running.temp.path(), directory})
        ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    // Connecting to a Unix socket on Linux needs write permission on the socket file.
    ASSERT_EQ(::chmod(socket_path.c_str(), 0777), 0);

    auto peer_saw = zs::testing::run_as(zs::testing::Account::Nobody, [&]() -> std::string {
        auto peer = connect_raw(socket_path);
        if (!peer)
            return "cannot connect";
        send_raw(peer.get(), zs::encode_launch_message({"intruder"}, "/"));
        // Sends a complete, valid message first, so being dropped is due to who the peer is and
        // not to what it sent.
        return closed_without_answer(peer.get()) ? "dropped" : "answered";
    });
    ASSERT_TRUE(peer_saw) << peer_saw.error().message();
    EXPECT_EQ(*peer_saw, "dropped");

    ASSERT_EQ(::chmod(directory.c_str(), 0700), 0);
    EXPECT_EQ(launch(directory, {"owner"}, "/"), "handed over");
    ASSERT_TRUE(recorder.wait_for(1));
    auto received = recorder.received();
    // Only the owner's launch may be there; a second entry would be the other user's.
    ASSERT_EQ(received.size(), 1U);
    EXPECT_EQ(received[0].args, std::vector<std::string>{"owner"});
}

TEST(SingleInstanceHandover, ThrowingCallbackDoesNotStopTheListener) {
    TempDir temp;
    auto directory = temp.path() / "rendezvous";
    // Declared before primary, so it is destroyed after it and the callback never outlives the
    // recorder it writes to.
    LaunchRecorder recorder;
    auto record = recorder.callback();
    auto primary = take_primary(
        SingleInstance::acquire(options_in(directory), [&](std::vector<std::string> args, std::string cwd) {
            // Recording comes before the throw, so the failing launch is counted too and
            // wait_for(2) can be met. The arguments are passed as copies because they are compared
            // afterwards.
            record(args, cwd);
            if (args == std::vector<std::string>{"throw"})
                throw std::runtime_error("callback failed");
        }));
    ASSERT_TRUE(primary);
    // The later launch still sees "handed over", so an exception in the callback does not show on
    // its side.
    EXPECT_EQ(launch(directory, {"throw"}, "/"), "handed over");
    EXPECT_EQ(launch(directory, {"next"}, "/"), "handed over");
    ASSERT_TRUE(recorder.wait_for(2));
    // Delivery of the second launch shows that the listener went on after the exception.
    EXPECT_EQ(recorder.received()[1].args, std::vector<std::string>{"next"});
}

} // namespace
} // namespace single_instance_test
