#include "unit/single_instance/fixture.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace single_instance_test {

zs::SingleInstance::Callback LaunchRecorder::callback() {
    return [this](std::vector<std::string> args, std::string cwd) {
        std::lock_guard lock(m_mutex);
        m_received.push_back({std::move(args), std::move(cwd)});
        m_arrived.notify_all();
    };
}

bool LaunchRecorder::wait_for(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, timeout, [&] { return m_received.size() >= count; });
}

std::vector<ReceivedLaunch> LaunchRecorder::received() {
    std::lock_guard lock(m_mutex);
    return m_received;
}

zs::SingleInstanceOptions options_in(const std::filesystem::path& directory, std::vector<std::string> args,
                                     std::string cwd) {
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
    return "unavailable: " + std::get<zs::SingleInstance::Unavailable>(outcome).error.message();
}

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
    primary = take_primary(zs::SingleInstance::acquire(options, recorder.callback()));
}

zs::UniqueFd connect_raw(const std::filesystem::path& path) {
    zs::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string text = path.string();
    if (!fd || text.size() >= sizeof address.sun_path)
        return {};
    text.copy(address.sun_path, text.size());
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return {};
    return fd;
}

void send_raw(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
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

} // namespace single_instance_test
