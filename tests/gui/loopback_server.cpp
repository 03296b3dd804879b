/*
 * Serves a test's pages from one background thread and lets the test wait for requests the page
 * makes. The constructor binds a port and starts serve, which passes one connection at a time to
 * handle; that reads the request head, asks the test's handler for the answer, sends it and
 * records the request. The record is shared with wait_for under the mutex, and the condition
 * variable announces each addition. The handler runs on the server thread, so state it shares with
 * the test needs its own synchronisation, and while it blocks no other request is answered.
 */
#include "loopback_server.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zs::gui {

namespace {
// Reading stops once the head has reached this size. The check comes before each read, so the last
// read can carry the head up to 4095 bytes past it.
constexpr std::size_t kMaxHead = 64 * 1024;

const char* reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}
} // namespace

// The port is left at 0, so the kernel picks a free one and servers in tests running side by side
// do not collide.
LoopbackServer::LoopbackServer(Handler handler) : m_handler(std::move(handler)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The order matters: getsockname can tell the chosen port only after bind, and it writes it
    // back into the same address. The pipe must exist before the thread that polls it.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(m_wake, O_CLOEXEC) != 0)
        throw std::runtime_error("loopback server cannot listen");
    m_port = ntohs(address.sin_port);
    // Started last, because serve uses the listener and the pipe at once.
    m_thread = std::thread([this] { serve(); });
}

// The byte in the pipe wakes serve from its poll. The descriptors are closed only after the join,
// as the thread may use them until then. A request in progress is finished first, so the handler
// must be able to return.
LoopbackServer::~LoopbackServer() {
    char stop = 0;
    (void)!::write(m_wake[1], &stop, 1);
    m_thread.join();
    ::close(m_listener);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

std::string LoopbackServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::string LoopbackServer::localhost_url(const std::string& path) const {
    return "http://localhost:" + std::to_string(m_port) + path;
}

void LoopbackServer::serve() {
    for (;;) {
        pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        // Looked at before the listener, so a stop wins over connections still waiting.
        if (fds[1].revents)
            return;
        int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        handle(connection);
        ::close(connection);
    }
}

// Handles one request and leaves closing the connection to serve. A client that goes silent, hangs
// up early or sends a malformed first line gets no answer and is not recorded. Only the head is
// parsed; a request body is not made available to the handler.
void LoopbackServer::handle(int connection) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead) {
        pollfd fd{connection, POLLIN, 0};
        // Five seconds for each wait, not for the whole head. Without a limit, a client that
        // connects and sends nothing would hold up every later one.
        if (::poll(&fd, 1, 5000) <= 0)
            return;
        ssize_t got = ::read(connection, buffer, sizeof buffer);
        if (got <= 0)
            return;
        head.append(buffer, static_cast<std::size_t>(got));
    }
    HttpRequest request;
    std::size_t line_end = head.find("\r\n");
    std::string first = head.substr(0, line_end);
    // For "GET /size?1366x860 HTTP/1.1" the spaces are at 3 and 18, so the method is the first 3
    // characters and the target the 14 from position 4.
    std::size_t space = first.find(' ');
    std::size_t second = first.find(' ', space + 1);
    if (space == std::string::npos || second == std::string::npos)
        return;
    request.method = first.substr(0, space);
    request.target = first.substr(space + 1, second - space - 1);
    // Starts after the request line and ends at the empty line, where the next line break is found
    // right at the current position. A header sent twice keeps its last value.
    for (std::size_t at = line_end + 2; at < head.size();) {
        std::size_t end = head.find("\r\n", at);
        if (end == std::string::npos || end == at)
            break;
        std::string line = head.substr(at, end - at);
        // Only the first colon separates, so a Host value keeps its port.
        std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            std::size_t value = line.find_first_not_of(' ', colon + 1);
            request.headers[name] = value == std::string::npos ? "" : line.substr(value);
        }
        at = end + 2;
    }

    // Called without the mutex held, so a handler that blocks does not keep wait_for from seeing
    // earlier requests or timing out.
    HttpResponse response = m_handler(request);
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
    out += "Content-Type: " + response.content_type + "\r\n";
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n";
    // Fetched anew every time, unless the test's handler says how its answer may be cached.
    const bool cacheable =
        std::any_of(response.headers.begin(), response.headers.end(), [](const auto& header) {
            // Header names ignore case; a handler's "cache-control" must also suppress the
            // default.
            return strcasecmp(header.first.c_str(), "Cache-Control") == 0;
        });
    if (!cacheable)
        out += "Cache-Control: no-store\r\n";
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += "\r\n" + response.body;
    for (std::size_t sent = 0; sent < out.size();) {
        // send may take only part of a large page, hence the loop. MSG_NOSIGNAL turns a closed
        // connection into an error instead of a SIGPIPE that would end the test program.
        ssize_t wrote = ::send(connection, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (wrote <= 0)
            break;
        sent += static_cast<std::size_t>(wrote);
    }
    {
        // Recorded after the answer, even one that broke off, so once wait_for returns a request
        // the server has finished sending its reply.
        std::lock_guard lock(m_mutex);
        m_seen.push_back(std::move(request));
    }
    m_seen_changed.notify_all();
}

HttpRequest LoopbackServer::wait_for(const std::string& prefix, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    HttpRequest found;
    m_seen_changed.wait_for(lock, timeout, [&] {
        // Nothing is removed from the record, so a request that came before this call is found as
        // well, and asking twice for one prefix gives the same first match.
        auto match = std::find_if(m_seen.begin(), m_seen.end(),
                                  [&](const HttpRequest& r) { return r.target.starts_with(prefix); });
        if (match == m_seen.end())
            return false;
        // Copied under the lock, since the server thread may add to the vector and move its
        // elements afterwards.
        found = *match;
        return true;
    });
    return found;
}

} // namespace zs::gui
