/*
 * Serves scripts sent over a Unix socket, one per connection. An incoming connection becomes a
 * heap-allocated request that travels through two asynchronous steps, reading the line and
 * evaluating the script, and each callback takes ownership back from its raw data pointer. Every
 * path ends in the same function, which answers and closes, so a client gets one reply whether the
 * step worked or failed.
 */
#include "platform/backend/test/test_control.hpp"

#include "platform/core/logger.hpp"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

namespace zs::gtk::test {

namespace {

// One connection: a request line "<window label>\t<script>", answered with one line, "ok <result as
// JSON>" or "error <message>", after which the connection is closed. Owned by the pending callback.
struct Request {
    // Weak, so a slow client does not keep the web views alive; it is locked only once the line
    // has arrived.
    std::weak_ptr<GtkWebViews> web_views;
    GObjectPtr<GSocketConnection> connection;
    GObjectPtr<GDataInputStream> input;
};

// Takes the request by value, so its connection and input stream are released on return. Write and
// close errors are ignored: a client that has gone away needs no answer.
void finish(std::unique_ptr<Request> request, const std::string& answer) {
    const std::string line = answer + "\n";
    GIOStream* stream = G_IO_STREAM(request->connection.get());
    (void)g_output_stream_write_all(g_io_stream_get_output_stream(stream), line.data(), line.size(), nullptr,
                                    nullptr, nullptr);
    (void)g_io_stream_close(stream, nullptr, nullptr);
}

void on_evaluated(GObject* source, GAsyncResult* result, void* data) {
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    GErrorPtr error;
    auto value = GObjectPtr<JSCValue>::adopt(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
    // No value means the evaluation failed, for instance because the script threw; the engine's
    // message becomes the answer.
    if (!value)
        return finish(std::move(request),
                      "error " + std::string(error ? error->message : "the script failed"));
    // Indent 0 keeps the JSON free of line breaks, which the one-line answer relies on. A result
    // with no JSON form is answered as "ok null".
    GCharPtr json(jsc_value_to_json(value.get(), 0));
    finish(std::move(request), "ok " + std::string(json ? json.get() : "null"));
}

void on_line(GObject*, GAsyncResult* result, void* data) {
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    // Null when the client closes without sending anything or the line is not valid UTF-8.
    GCharPtr line(g_data_input_stream_read_line_finish_utf8(request->input.get(), result, nullptr, nullptr));
    auto web_views = request->web_views.lock();
    if (!line || !web_views)
        return finish(std::move(request), "error no request");
    const std::string text(line.get());
    // Only the first tab separates: "main\tdocument.title" gives tab 4, label "main" and the
    // script from position 5. Later tabs belong to the script.
    const auto tab = text.find('\t');
    if (tab == std::string::npos)
        return finish(std::move(request), "error a request is \"<label>\\t<script>\"");
    WebKitWebView* view = web_views->find_view(text.substr(0, tab));
    if (!view)
        return finish(std::move(request), "error no window " + text.substr(0, tab));
    const std::string script = text.substr(tab + 1);
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, on_evaluated, request.release());
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, void* data) {
    const auto& web_views = *static_cast<const std::weak_ptr<GtkWebViews>*>(data);
    // The connection is retained because the service holds it only while the signal is handled,
    // whereas the answer comes later. The new input stream is already ours, so it is adopted.
    auto request =
        std::make_unique<Request>(Request{web_views, GObjectPtr<GSocketConnection>::retain(connection),
                                          GObjectPtr<GDataInputStream>::adopt(g_data_input_stream_new(
                                              g_io_stream_get_input_stream(G_IO_STREAM(connection))))});
    // Fetched before the call below, since arguments are evaluated in no fixed order and release()
    // may empty the pointer first.
    GDataInputStream* input = request->input.get();
    g_data_input_stream_read_line_async(input, G_PRIORITY_DEFAULT, nullptr, on_line, request.release());
    return TRUE;
}

} // namespace

TestControl::TestControl(std::weak_ptr<GtkWebViews> web_views, GObjectPtr<GSocketService> service)
    : m_web_views(std::move(web_views)), m_service(std::move(service)) {}

std::shared_ptr<TestControl> TestControl::start(const std::string& path,
                                                std::weak_ptr<GtkWebViews> web_views) {
    auto service = GObjectPtr<GSocketService>::adopt(g_socket_service_new());
    auto address = GObjectPtr<GSocketAddress>::adopt(g_unix_socket_address_new(path.c_str()));
    GErrorPtr error;
    // Binding also fails when a file already exists at the path.
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service.get()), address.get(), G_SOCKET_TYPE_STREAM,
                                       G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, error.out())) {
        log::warn("zs::test", "test control socket not started: " + std::string(error->message));
        return nullptr;
    }
    std::shared_ptr<TestControl> control(new TestControl(std::move(web_views), std::move(service)));
    // The handler gets the address of a member, so it is connected only once the object is at its
    // final place on the heap.
    g_signal_connect(control->m_service.get(), "incoming", G_CALLBACK(on_incoming), &control->m_web_views);
    g_socket_service_start(control->m_service.get());
    return control;
}

TestControl::~TestControl() {
    g_socket_service_stop(m_service.get());
    // Matches the handler by the same member address it was connected with, so none is left
    // pointing into this object. Requests under way carry their own weak pointer and are
    // unaffected.
    g_signal_handlers_disconnect_by_data(m_service.get(), &m_web_views);
}

} // namespace zs::gtk::test
