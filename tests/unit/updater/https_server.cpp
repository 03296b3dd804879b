/*
 * Runs a small HTTPS server on the loopback address for updater tests, with certificates made by
 * the openssl command from a throwaway authority. The constructor loads a certificate, binds a
 * port and starts a thread that takes one connection at a time: handshake, request head, handler,
 * answer. The state is shared between that thread and the server object; a mutex guards the lists
 * that change while it runs. The destructor cancels blocking calls and then joins the thread.
 */
#include "https_server.hpp"

#include "platform/glib/gobject_ptr.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"

#include <atomic>
#include <fmt/format.h>
#include <gio/gio.h>
#include <stdexcept>

namespace {

// The TLS stack's worker threads are still running when a process that talked HTTPS ends, and the leak
// checker's thread tracer crashes on them at exit (a fatal error, not a leak report). Processes that start
// a server skip that exit-time check; the address checks stay on.
std::atomic<bool> g_leak_check_skipped{false};

} // namespace

// The leak sanitizer looks this hook up by its exact name, so it needs C linkage and global scope.
// It is asked at exit; 1 skips the check for the whole process.
extern "C" int __lsan_is_turned_off() {
    return g_leak_check_skipped.load() ? 1 : 0;
}

namespace zs::testing::updater {

namespace {

using gtk::GErrorPtr;
using gtk::GObjectPtr;

void run_openssl(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"openssl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const auto result = run_command(argv);
    if (result.exit_status != 0)
        throw std::runtime_error("openssl failed: " + result.output);
}

// A P-256 key and a certificate for `subject_alt_name`, signed by the authority in `dir`.
void make_host_certificate(const TempDir& dir, const std::string& name, const std::string& subject_alt_name,
                           int serial) {
    // Written first because the signing step below reads it. Clients match the host against
    // subjectAltName, so the common name in the request would not be enough.
    write_text(dir / (name + ".ext"), "subjectAltName=" + subject_alt_name +
                                          "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    // Makes the key and a signing request. -nodes leaves the key without a passphrase, since
    // nobody is there to type one.
    run_openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                 (dir / (name + ".key")).string(), "-out", (dir / (name + ".csr")).string(), "-subj",
                 "/CN=" + name});
    // The authority signs the request. Serial numbers must differ among certificates of one
    // issuer, hence the parameter.
    run_openssl({"x509", "-req", "-in", (dir / (name + ".csr")).string(), "-CA", (dir / "ca.pem").string(),
                 "-CAkey", (dir / "ca.key").string(), "-set_serial", std::to_string(serial), "-days", "2",
                 "-extfile", (dir / (name + ".ext")).string(), "-out", (dir / (name + ".pem")).string()});
}

TestCertificates make_certificates() {
    // Static because the result holds only paths: the files have to outlive this call and serve
    // every server in the process.
    static TempDir dir;
    run_openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-keyout", (dir / "ca.key").string(), "-out", (dir / "ca.pem").string(), "-days", "2",
                 "-subj", "/CN=Updater Test Authority", "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    // Comes after the authority, whose key signs both. The first certificate names the address
    // that url() uses. The second is signed just as validly but names another host, so only a
    // client that checks the name refuses it.
    make_host_certificate(dir, "host", "IP:127.0.0.1", 2);
    make_host_certificate(dir, "other", "DNS:other.example", 3);
    return {.authority = dir / "ca.pem",
            .host_certificate = dir / "host.pem",
            .host_key = dir / "host.key",
            .other_host_certificate = dir / "other.pem",
            .other_host_key = dir / "other.key"};
}

} // namespace

const TestCertificates& test_certificates() {
    // Made on first use and once per process, even with several threads calling. If making them
    // throws, the next call tries again.
    static const TestCertificates certificates = make_certificates();
    return certificates;
}

// `extra_headers` is followed directly by the blank line that ends the head, so each header in it
// has to bring its own line ending; an empty one works too. The server handles one request per
// connection, which is why it announces the close.
HttpAnswer answer(int status, std::string_view reason, std::string_view body,
                  std::string_view extra_headers) {
    return {.bytes = fmt::format("HTTP/1.1 {} {}\r\nContent-Length: {}\r\nConnection: close\r\n{}\r\n{}",
                                 status, reason, body.size(), extra_headers, body)};
}

struct HttpsServer::State {
    Handler handler;
    GObjectPtr<GSocketListener> listener;
    GObjectPtr<GCancellable> cancel;
    GObjectPtr<GTlsCertificate> certificate;
    std::uint16_t port = 0;
    mutable std::mutex mutex;
    std::vector<std::string> requests;
    std::vector<GObjectPtr<GIOStream>> held; // stalled connections, closed when the server goes

    // The path of the request whose head arrives on `stream`; empty when none arrives.
    std::string read_request(GIOStream* stream) {
        GInputStream* in = g_io_stream_get_input_stream(stream);
        std::string head;
        char buffer[1024];
        // Reads until the blank line that ends the head, or until 16384 bytes have come in, so an
        // endless head cannot hold the thread. A read of 0 or less means end of stream, an error
        // or cancellation.
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
            const gssize count = g_input_stream_read(in, buffer, sizeof buffer, cancel.get(), nullptr);
            if (count <= 0)
                return {};
            head.append(buffer, static_cast<std::size_t>(count));
        }
        const auto first_space = head.find(' ');
        const auto second_space = head.find(' ', first_space + 1);
        if (first_space == std::string::npos || second_space == std::string::npos)
            return {};
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so this takes 6 - 3 - 1 = 2 characters
        // from position 4: "/a".
        return head.substr(first_space + 1, second_space - first_space - 1);
    }

    void serve() {
        for (;;) {
            GErrorPtr error;
            auto connection = GObjectPtr<GSocketConnection>::adopt(
                g_socket_listener_accept(listener.get(), nullptr, cancel.get(), error.out()));
            if (!connection) {
                // Cancellation is the only way out of the loop; after any other failed accept the
                // server goes on listening.
                if (g_cancellable_is_cancelled(cancel.get()))
                    return;
                continue;
            }
            auto tls = GObjectPtr<GIOStream>::adopt(
                g_tls_server_connection_new(G_IO_STREAM(connection.get()), certificate.get(), error.out()));
            // A client that refuses the certificate ends the handshake: that connection is done.
            if (!tls || !g_tls_connection_handshake(G_TLS_CONNECTION(tls.get()), cancel.get(), nullptr))
                continue;
            const std::string path = read_request(tls.get());
            if (path.empty())
                continue;
            HttpAnswer reply;
            {
                // Recorded before the answer goes out, so a client that has its answer also finds
                // its path in requests(). The lock is released before the handler runs, so a
                // handler may call requests() itself.
                std::lock_guard lock(mutex);
                requests.push_back(path);
            }
            reply = handler(path);
            gsize written = 0;
            g_output_stream_write_all(g_io_stream_get_output_stream(tls.get()), reply.bytes.data(),
                                      reply.bytes.size(), &written, cancel.get(), nullptr);
            // Pushes the bytes out and then keeps the connection alive by moving it into `held`.
            // Letting `tls` go here would end it, and the client would see a close instead of
            // silence.
            if (reply.stall) {
                g_output_stream_flush(g_io_stream_get_output_stream(tls.get()), cancel.get(), nullptr);
                std::lock_guard lock(mutex);
                held.push_back(std::move(tls));
                continue;
            }
            g_io_stream_close(tls.get(), cancel.get(), nullptr);
        }
    }
};

HttpsServer::HttpsServer(Handler handler, Certificate certificate) : m_state(std::make_shared<State>()) {
    g_leak_check_skipped = true;
    const TestCertificates& certificates = test_certificates();
    const bool host = certificate == Certificate::Host;
    GErrorPtr error;
    m_state->handler = std::move(handler);
    m_state->certificate = GObjectPtr<GTlsCertificate>::adopt(g_tls_certificate_new_from_files(
        (host ? certificates.host_certificate : certificates.other_host_certificate).c_str(),
        (host ? certificates.host_key : certificates.other_host_key).c_str(), error.out()));
    if (!m_state->certificate)
        throw std::runtime_error(std::string("certificate: ") + error->message);
    m_state->listener = GObjectPtr<GSocketListener>::adopt(g_socket_listener_new());
    m_state->cancel = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    // Port 0 lets the system choose a free port, so servers can run side by side. The port chosen
    // comes back in `effective`, which the caller owns.
    auto address = GObjectPtr<GSocketAddress>::adopt(g_inet_socket_address_new_from_string("127.0.0.1", 0));
    GSocketAddress* effective = nullptr;
    if (!g_socket_listener_add_address(m_state->listener.get(), address.get(), G_SOCKET_TYPE_STREAM,
                                       G_SOCKET_PROTOCOL_TCP, nullptr, &effective, error.out()))
        throw std::runtime_error(std::string("listen: ") + error->message);
    auto bound = GObjectPtr<GSocketAddress>::adopt(effective);
    m_state->port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound.get()));
    // Started last: the thread reads the handler, listener and certificate without a lock, so they
    // have to be complete. A throw further up leaves no thread to join.
    m_thread = std::thread([state = m_state] { state->serve(); });
}

// The thread may be blocked in accept, a handshake, a read or a write; all of them take this
// cancellable, so cancelling has to precede the join. A handler cannot be interrupted and must
// return by itself. The listener is closed only once the thread no longer uses it.
HttpsServer::~HttpsServer() {
    g_cancellable_cancel(m_state->cancel.get());
    m_thread.join();
    g_socket_listener_close(m_state->listener.get());
}

std::string HttpsServer::url(const std::string& path) const {
    return fmt::format("https://127.0.0.1:{}{}", m_state->port, path);
}

// Returns a copy made under the lock, as the server thread may be adding a path at the same time.
std::vector<std::string> HttpsServer::requests() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

} // namespace zs::testing::updater
