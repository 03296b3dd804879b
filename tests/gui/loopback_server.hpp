#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the pages a test shows in the program. One connection at a time,
// every answer closes its connection, and it records each request it saw.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zs::gui {

struct HttpRequest {
    std::string method;
    std::string target;                         // path and query
    std::map<std::string, std::string> headers; // names in lower case
};

struct HttpResponse {
    int status = 200;
    std::string content_type = "text/html; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers; // a Cache-Control here replaces "no-store"
    std::string body;
};

class LoopbackServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit LoopbackServer(Handler handler);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::string url(const std::string& path) const;
    // The same server as http://localhost:<port>: an origin the development grants name, where 127.0.0.1 is
    // not.
    std::string localhost_url(const std::string& path) const;
    // Waits for a request whose target starts with `prefix` and returns it; an empty request after `timeout`.
    HttpRequest wait_for(const std::string& prefix,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    void serve();
    void handle(int connection);

    Handler m_handler;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_seen_changed;
    std::vector<HttpRequest> m_seen;
    std::thread m_thread;
};

} // namespace zs::gui
