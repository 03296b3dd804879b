// The updater's HTTPS requests on Linux: libsoup 3, synchronous, one session per request.

#include "plugins/updater/http_client.hpp"

#include "platform/fs/fs.hpp"
#include "platform/glib/gobject_ptr.hpp"

#include <fmt/format.h>
#include <libsoup/soup.h>
#include <vector>

namespace zs::plugins::updater {

namespace {

using gtk::GCharPtr;
using gtk::GErrorPtr;
using gtk::GObjectPtr;
using GUriPtr = gtk::GRefPtr<GUri, g_uri_ref, g_uri_unref>;

// 65536 bytes, the most one read takes and so the most a sink is handed at a time.
constexpr std::size_t kChunk = std::size_t{1} << 16;
// libsoup's flags for http addresses, as the enum its C macro leaves an int.
constexpr auto kUriFlags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

using Clock = std::chrono::steady_clock;

// An answer whose body is yet to be read.
struct Opened {
    // Held along with the body because check_status still takes the reason phrase from it after
    // open has returned.
    GObjectPtr<SoupMessage> message;
    GObjectPtr<GInputStream> body;
    unsigned status = 0;
    // None for a chunked answer or one that ends with the connection; then only the count kept in
    // read_body limits the size.
    std::optional<std::uint64_t> length; // as Content-Length announced it
};

// Puts the request's source before `what`, so callers pass a phrase that continues a sentence:
// "redirects without a Location" becomes "the update feed redirects without a Location".
std::unexpected<Error> failure(const HttpRequest& request, std::string_view what) {
    return fail_message(fmt::format("{} {}", request.source, what));
}

// Builds a session for one request. It must outlive the message and stream opened through it,
// which is why both fetch functions declare it before the opened answer.
Result<GObjectPtr<SoupSession>> make_session(const HttpOptions& options) {
    auto session = GObjectPtr<SoupSession>::adopt(soup_session_new());
    const auto seconds = static_cast<guint>(options.io_timeout.count());
    soup_session_set_timeout(session.get(), seconds);
    soup_session_set_idle_timeout(session.get(), seconds);
    soup_session_set_user_agent(session.get(), options.user_agent.c_str());
    // The archive is taken byte for byte, as it was signed: no decoding of a Content-Encoding.
    soup_session_remove_feature_by_type(session.get(), SOUP_TYPE_CONTENT_DECODER);
    if (options.trust_anchor) {
        GErrorPtr error;
        auto database = GObjectPtr<GTlsDatabase>::adopt(
            g_tls_file_database_new(options.trust_anchor->c_str(), error.out()));
        // A trust anchor that cannot be loaded ends the request here; going on would quietly
        // verify against the system's store instead.
        if (!database)
            return fail_message(fmt::format("the updater's trust anchor {} cannot be read: {}",
                                            options.trust_anchor->string(), error ? error->message : "?"));
        // The session takes its own reference, so the local pointer can go at the end of this
        // block.
        soup_session_set_tls_database(session.get(), database.get());
    }
    return session;
}

// Called when the certificate does not verify: it is refused, and the reasons kept for the message.
gboolean refuse_certificate(SoupMessage*, GTlsCertificate*, GTlsCertificateFlags errors, gpointer data) {
    *static_cast<GTlsCertificateFlags*>(data) = errors;
    // FALSE lets the failed verification stand. TRUE would accept the certificate despite its
    // errors.
    return FALSE;
}

// Turns the flags kept by refuse_certificate into a suffix for the message. Unknown authority and
// expired together give " (the certificate is signed by an unknown authority, expired)". With no
// flag set, or none from the table, the text stays empty, so the caller can append it to any
// connection error.
std::string certificate_problems(GTlsCertificateFlags errors) {
    static constexpr std::pair<GTlsCertificateFlags, const char*> kProblems[] = {
        {G_TLS_CERTIFICATE_UNKNOWN_CA, "signed by an unknown authority"},
        {G_TLS_CERTIFICATE_BAD_IDENTITY, "made out to another host"},
        {G_TLS_CERTIFICATE_NOT_ACTIVATED, "not valid yet"},
        {G_TLS_CERTIFICATE_EXPIRED, "expired"},
        {G_TLS_CERTIFICATE_REVOKED, "revoked"},
        {G_TLS_CERTIFICATE_INSECURE, "insecure"},
    };
    std::string text;
    for (const auto& [flag, problem] : kProblems)
        if (errors & flag)
            text += (text.empty() ? " (the certificate is " : ", ") + std::string(problem);
    return text.empty() ? text : text + ")";
}

// Other 3xx statuses, such as 304, are not followed; they reach check_status and fail there.
bool is_followed_redirect(unsigned status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Sends the request and follows https redirects; the answer's head is in, its body not yet read.
Result<Opened> open(SoupSession* session, const HttpRequest& request, const HttpOptions& options,
                    GCancellable* cancellable) {
    GErrorPtr error;
    GUriPtr uri = GUriPtr::adopt(g_uri_parse(request.url.c_str(), kUriFlags, error.out()));
    // Each round sends one request, and `redirects` counts those already followed. With a limit of
    // 5, the fifth redirect arrives while the count is 4 and is followed; the sixth finds it at 5
    // and is refused.
    for (unsigned redirects = 0;; ++redirects) {
        if (!uri)
            return failure(request, "has no valid address");
        // Tested at the top of every round, before anything is sent, so a redirect's target passes
        // the same test as the first address.
        if (g_ascii_strcasecmp(g_uri_get_scheme(uri.get()), "https") != 0) {
            GCharPtr shown(g_uri_to_string(uri.get()));
            return failure(request, fmt::format("is refused: {} is not an https address", shown.get()));
        }
        Opened opened;
        opened.message = GObjectPtr<SoupMessage>::adopt(soup_message_new_from_uri("GET", uri.get()));
        // libsoup would otherwise follow redirects itself, and neither the scheme test nor the
        // count above would see them.
        soup_message_set_flags(opened.message.get(), SOUP_MESSAGE_NO_REDIRECT);
        // Fresh for each round, so that problems of one server's certificate are not reported for
        // the next one.
        auto certificate_errors = static_cast<GTlsCertificateFlags>(0);
        g_signal_connect(opened.message.get(), "accept-certificate", G_CALLBACK(refuse_certificate),
                         &certificate_errors);
        opened.body = GObjectPtr<GInputStream>::adopt(
            soup_session_send(session, opened.message.get(), cancellable, error.out()));
        // The handler's data lives no longer than this step.
        g_signal_handlers_disconnect_by_data(opened.message.get(), &certificate_errors);
        if (!opened.body) {
            // A cancelled request also comes back without a body, so this is asked first to tell a
            // stop from a network failure. GLib answers FALSE for a null cancellable, which is
            // what fetch_text passes.
            if (g_cancellable_is_cancelled(cancellable))
                return failure(request, "was cancelled");
            return failure(request, fmt::format("cannot be reached: {}{}", error ? error->message : "?",
                                                certificate_problems(certificate_errors)));
        }
        opened.status = soup_message_get_status(opened.message.get());
        SoupMessageHeaders* headers = soup_message_get_response_headers(opened.message.get());
        if (is_followed_redirect(opened.status)) {
            if (redirects >= options.max_redirects)
                return failure(request, fmt::format("redirects more than {} times", options.max_redirects));
            const char* location = soup_message_headers_get_one(headers, "Location");
            if (!location)
                return failure(request, "redirects without a Location");
            // Location may be relative, so it is resolved against the address just asked: "b" seen
            // from "/a/feed" gives "/a/b". An address that does not parse leaves `uri` empty,
            // which the next round refuses.
            uri = GUriPtr::adopt(g_uri_parse_relative(soup_message_get_uri(opened.message.get()), location,
                                                      kUriFlags, error.out()));
            g_input_stream_close(opened.body.get(), nullptr, nullptr);
            continue;
        }
        // The header's value counts only when the body is really framed by it; for other framings
        // `length` stays empty.
        if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH)
            opened.length = static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers));
        return opened;
    }
}

// Only 200 passes. fetch_text therefore has to deal with 204 before calling this.
Result<void> check_status(const HttpRequest& request, const Opened& opened) {
    if (opened.status == 200)
        return {};
    const char* reason = soup_message_get_reason_phrase(opened.message.get());
    return failure(request, fmt::format("answered {} {}", opened.status, reason ? reason : ""));
}

// Refuses an oversized body before any of it is read. An unannounced length passes, as read_body
// counts the bytes anyway.
Result<void> check_length(const HttpRequest& request, std::optional<std::uint64_t> length) {
    if (length && *length > request.max_bytes)
        return failure(
            request, fmt::format("is larger than {} bytes (Content-Length {})", request.max_bytes, *length));
    return {};
}

// Reads the body part by part into `sink` within the request's limits.
Result<std::uint64_t> read_body(const HttpRequest& request, const Opened& opened, GCancellable* cancellable,
                                const std::function<Result<void>(std::string_view, std::uint64_t)>& sink) {
    const auto deadline = Clock::now() + request.total_timeout;
    std::vector<char> buffer(kChunk);
    std::uint64_t received = 0;
    for (;;) {
        GErrorPtr error;
        const gssize count =
            g_input_stream_read(opened.body.get(), buffer.data(), buffer.size(), cancellable, error.out());
        if (count < 0) {
            if (g_cancellable_is_cancelled(cancellable))
                return failure(request, "was cancelled");
            return failure(request,
                           fmt::format("failed after {} bytes: {}", received, error ? error->message : "?"));
        }
        // Zero is the end of the stream, not an error; whether it came too early is judged after
        // the loop.
        if (count == 0)
            break;
        received += static_cast<std::uint64_t>(count);
        // Counted before the part is handed on, so the sink never receives bytes beyond the limit.
        // A body of exactly max_bytes passes.
        if (received > request.max_bytes)
            return failure(request, fmt::format("is larger than {} bytes", request.max_bytes));
        if (auto taken = sink(std::string_view(buffer.data(), static_cast<std::size_t>(count)), received);
            !taken)
            return fail(taken.error());
        // Looked at between parts. It stops a server that keeps sending a little at a time, which
        // the session's timeout for a single wait would never catch.
        if (Clock::now() > deadline)
            return failure(request,
                           fmt::format("took longer than {} seconds", request.total_timeout.count()));
    }
    // The comparison works on raw bytes because make_session removed the content decoder; decoded
    // bytes would not add up to Content-Length.
    if (opened.length && received != *opened.length)
        return failure(request, fmt::format("ended after {} of {} bytes", received, *opened.length));
    return received;
}

} // namespace

// Collects the body in memory, so max_bytes also bounds the memory used. An empty 200 answer gives
// an empty string, which differs from the nullopt of a 204.
Result<std::optional<std::string>> fetch_text(const HttpRequest& request, const HttpOptions& options) {
    auto session = make_session(options);
    if (!session)
        return fail(session.error());
    auto opened = open(session->get(), request, options, nullptr);
    if (!opened)
        return fail(opened.error());
    if (opened->status == 204)
        return std::nullopt;
    if (auto status = check_status(request, *opened); !status)
        return fail(status.error());
    if (auto length = check_length(request, opened->length); !length)
        return fail(length.error());
    std::string body;
    auto read =
        read_body(request, *opened, nullptr, [&](std::string_view part, std::uint64_t) -> Result<void> {
            body.append(part);
            return {};
        });
    if (!read)
        return fail(read.error());
    return body;
}

Result<std::uint64_t> fetch_to_file(const HttpRequest& request, const HttpOptions& options, int fd,
                                    const ProgressHandler& progress, std::stop_token stop) {
    auto session = make_session(options);
    if (!session)
        return fail(session.error());
    // Declared before `on_stop`, so it is destroyed after it. The callback's destructor waits for
    // a callback running on another thread, which keeps the raw pointer valid for as long as it
    // can be used. If the stop was requested beforehand, the callback runs at once and the send
    // fails as cancelled.
    auto cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    // Cancelling is safe from any thread; the blocked read or connect returns at once.
    std::stop_callback on_stop(stop, [raw = cancellable.get()] { g_cancellable_cancel(raw); });
    auto opened = open(session->get(), request, options, cancellable.get());
    if (!opened)
        return fail(opened.error());
    if (auto status = check_status(request, *opened); !status)
        return fail(status.error());
    if (auto length = check_length(request, opened->length); !length)
        return fail(length.error());
    const std::optional<std::uint64_t> total = opened->length;
    return read_body(request, *opened, cancellable.get(),
                     [&](std::string_view part, std::uint64_t received) -> Result<void> {
                         // A failed write ends read_body at this part, and the rest of the body is
                         // not fetched.
                         if (auto written = fs::write_all(fd, part); !written)
                             return fail_message(
                                 fmt::format("the update cannot be saved: {}", written.error().message()));
                         // Called on the fetching thread after the part is written, so `received`
                         // never runs ahead of what was handed to the file. A slow handler slows
                         // the download.
                         if (progress)
                             progress(received, total);
                         return {};
                     });
}

} // namespace zs::plugins::updater
