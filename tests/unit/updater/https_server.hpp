#pragma once
// A small HTTPS server on 127.0.0.1 for the updater's tests, on a thread of its own: it answers each
// request with the raw bytes the test's handler chooses, or holds the connection without answering (a
// stalling server), and closes the connection after each answer. Its certificates come from a test
// authority made with openssl once per test process.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zs::testing::updater {

// A test authority and two certificates it signed: one for 127.0.0.1, one for another host.
struct TestCertificates {
    std::filesystem::path authority; // PEM, the trust anchor
    std::filesystem::path host_certificate, host_key;
    std::filesystem::path other_host_certificate, other_host_key;
};
// Made on first use, kept for the process.
const TestCertificates& test_certificates();

struct HttpAnswer {
    std::string bytes;  // the whole answer: status line, headers, body
    bool stall = false; // send `bytes`, then hold the connection open without another byte
};

HttpAnswer answer(int status, std::string_view reason, std::string_view body,
                  std::string_view extra_headers = "");

class HttpsServer {
public:
    using Handler = std::function<HttpAnswer(const std::string& path)>;
    enum class Certificate { Host, OtherHost };

    explicit HttpsServer(Handler handler, Certificate certificate = Certificate::Host);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // https://127.0.0.1:<port><path>
    std::string url(const std::string& path) const;
    // The paths requested so far.
    std::vector<std::string> requests() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace zs::testing::updater
