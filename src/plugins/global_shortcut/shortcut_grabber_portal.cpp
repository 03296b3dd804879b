// Global shortcuts through the desktop portal (org.freedesktop.portal.GlobalShortcuts): each set of
// shortcuts grabbed together is bound in a session of its own, because the portal binds a session's
// shortcuts once only, and the user confirms or changes them in the portal's dialog. The Activated and
// Deactivated signals of a bound session are the presses and releases. A set that loses some of its
// shortcuts is closed and the rest bound again in a new session (the portal has no unbinding); one that
// loses all is closed. Everything runs on the main thread, in the global default main context.

#include "platform/core/logger.hpp"
#include "platform/glib/gobject_ptr.hpp"
#include "plugins/global_shortcut/shortcut_grabber.hpp"

#include <fmt/format.h>
#include <gio/gio.h>
#include <map>
#include <set>
#include <string_view>

namespace zs::plugins {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kSession = "org.freedesktop.portal.Session";
// Opens the refusals that mean no shortcut can be had here at all: no bus, no portal running, or a
// portal without this interface. Timeouts and failures of a single request go without it.
constexpr std::string_view kUnavailable = "global shortcuts are not available on this desktop: ";
constexpr std::string_view kLogTarget = "zs::global-shortcut";

// Picks the largest unit that divides the duration evenly, so nothing is rounded: 120000 ms reads
// "2 minutes", 90000 ms "90 seconds", 1500 ms "1500 ms".
std::string duration_text(std::chrono::milliseconds duration) {
    const auto count = duration.count();
    if (count % 60'000 == 0)
        return fmt::format("{} minute{}", count / 60'000, count == 60'000 ? "" : "s");
    if (count % 1000 == 0)
        return fmt::format("{} second{}", count / 1000, count == 1000 ? "" : "s");
    return fmt::format("{} ms", count);
}

// The trigger as the portal's shortcut format writes it: "CTRL+SHIFT+m"; empty for a key it cannot name.
std::string trigger_of(const Accelerator& accelerator) {
    // An unnamed key gives an empty trigger even when modifiers are set. bind then leaves the
    // preferred trigger out, since modifiers alone would name no key.
    const std::string key = keysym_name(accelerator.key);
    if (key.empty())
        return key;
    std::string trigger;
    // The order of the prefixes is fixed here, not taken from how the shortcut was written: Super
    // and Control with k gives "CTRL+LOGO+k".
    if (accelerator.modifiers & ModControl)
        trigger += "CTRL+";
    if (accelerator.modifiers & ModAlt)
        trigger += "ALT+";
    if (accelerator.modifiers & ModShift)
        trigger += "SHIFT+";
    if (accelerator.modifiers & ModSuper)
        trigger += "LOGO+";
    return trigger + key;
}

// A null error matches no kind, because g_error_matches returns false for null. Callers may
// therefore pass on an error that was never set.
bool matches_any(const GError* error, std::initializer_list<std::pair<GQuark, int>> kinds) {
    for (const auto& [domain, code] : kinds)
        if (g_error_matches(error, domain, code))
            return true;
    return false;
}

// The bus itself answers with these when nobody owns the portal's name and no service can be
// started for it.
bool no_portal(const GError* error) {
    return matches_any(error, {{G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN},
                               {G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER}});
}

// A timeout has several shapes: GDBus reports its own expired wait as a GIO error, while the other
// two come as D-Bus errors.
bool timed_out(const GError* error) {
    return matches_any(error, {{G_IO_ERROR, G_IO_ERROR_TIMED_OUT},
                               {G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY},
                               {G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT}});
}

// A text member of a{sv} results, of type s or o.
std::optional<std::string> text_member(GVariant* results, const char* key) {
    // The lookup asks for no particular type, so the check after it decides. A missing key and a
    // member of another type both give nullopt, and g_variant_get_string reads strings and object
    // paths alike.
    auto value = gtk::GVariantPtr::adopt(g_variant_lookup_value(results, key, nullptr));
    if (!value || !(g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING) ||
                    g_variant_is_of_type(value.get(), G_VARIANT_TYPE_OBJECT_PATH)))
        return std::nullopt;
    return std::string(g_variant_get_string(value.get(), nullptr));
}

// A grab runs through open_session, ready, create_session and bind, and ends in the set's `done`;
// a failure on the way ends in session_failed. Steps that wait for the bus carry numbers, not
// references, and look their session or request up again when they resume. C callbacks hold the
// grabber weakly, so it must be owned by a shared_ptr for weak_from_this to work.
class PortalShortcutGrabber final : public ShortcutGrabber,
                                    public std::enable_shared_from_this<PortalShortcutGrabber> {
public:
    explicit PortalShortcutGrabber(PortalShortcutOptions options) : m_options(std::move(options)) {}

    ~PortalShortcutGrabber() override {
        // Cancelled calls still finish later through their callbacks, which free their own data
        // and then find the owner gone. That is why nothing of them is freed here.
        g_cancellable_cancel(m_cancellable.get());
        // Comes before the connection check because a request's timer has to be removed even when
        // there is no connection left to unsubscribe from.
        for (auto& [id, request] : m_requests)
            drop(request);
        if (!m_connection)
            return;
        for (auto& [id, session] : m_sessions)
            close_session(session.handle);
        for (guint subscription : m_subscriptions)
            g_dbus_connection_signal_unsubscribe(m_connection.get(), subscription);
        // Sends what is queued (the closings) first; the portal ends what is left when we leave the bus.
        g_dbus_connection_close(m_connection.get(), nullptr, nullptr, nullptr);
    }

    void set_listener(Listener listener) override { m_listener = std::move(listener); }

    void grab(std::vector<Accelerator> accelerators, Grabbed done) override {
        // An empty request succeeds at once with no grabs; no session is opened for it.
        if (accelerators.empty())
            return done(std::vector<Grab>{});
        // Sessions are numbered here, apart from the portal's handle, because a handle exists only
        // once the portal has answered.
        const std::uint64_t session = m_next_session++;
        std::vector<Grab> grabs;
        for (const Accelerator& accelerator : accelerators) {
            // Grab numbers are not reused during the grabber's life. A first request for two
            // shortcuts gets grabs 1 and 2 in session 1, the next request for one gets grab 3 in
            // session 2.
            const Grab grab = m_next_grab++;
            m_grabs.emplace(
                grab,
                Bound{.id = accelerator.canonical(), .trigger = trigger_of(accelerator), .session = session});
            grabs.push_back(grab);
        }
        // The stored `done` carries just success or a refusal; this wrapper keeps the grab numbers
        // and hands them to the caller on success. A set bound again gets a different `done`, so
        // the caller is answered once.
        m_sessions.emplace(
            session, Session{.grabs = grabs,
                             .done = [grabs, done = std::move(done)](std::expected<void, GrabRefusal> bound) {
                                 if (!bound)
                                     return done(std::unexpected(std::move(bound.error())));
                                 done(grabs);
                             }});
        // Comes last: with the connection already made, or no bus address to be found, the next
        // steps run inside this call and need the entries in m_grabs and m_sessions.
        open_session(session);
    }

    void release(const std::vector<Grab>& grabs) override {
        // Collects the sessions touched and settles them after all grabs are taken out, so a set
        // is bound again once however many it loses. Releasing grabs 1 and 3 of a set of 1, 2 and
        // 3 makes one new session holding 2, not two in a row.
        std::set<std::uint64_t> changed;
        for (Grab grab : grabs) {
            auto found = m_grabs.find(grab);
            // Also covers a grab listed twice, and grabs that went when their session failed.
            if (found == m_grabs.end())
                continue;
            // Copied out first, because erasing the entry on the next line invalidates `found`.
            const std::uint64_t session = found->second.session;
            m_grabs.erase(found);
            std::erase(m_sessions.at(session).grabs, grab);
            changed.insert(session);
        }
        for (std::uint64_t session : changed) {
            // A session still being set up is marked too. settle leaves it alone until it is
            // bound, and the handler of the bind answer then calls settle again.
            m_sessions.at(session).changed = true;
            settle(session);
        }
    }

private:
    // A shortcut bound, or being bound, in a session.
    struct Bound {
        std::string id; // the canonical text, stable, so the desktop may remember the user's choice
        // Empty when the key has no name the portal could be given.
        std::string trigger;
        // Key into m_sessions. While this entry exists that session does too: session_failed
        // erases both, and settle moves the number to the new session.
        std::uint64_t session = 0;
        // The last state told to the listener, used to swallow repeated signals.
        bool pressed = false;
    };
    struct Session {
        std::vector<Grab> grabs; // in the order they were asked for
        // Runs at most once: session_failed takes the whole session out of the map before calling
        // it, and the bind answer moves it out first. It is empty after a successful bind.
        std::function<void(std::expected<void, GrabRefusal>)> done;
        // While empty there is nothing to close at the portal, and send skips the call.
        std::string handle = {}; // the portal's object path, once made
        // Set when the portal has confirmed the whole set. Before that, signals for the session
        // are ignored and settle does nothing.
        bool bound = false;
        bool changed = false; // lost grabs since it was asked for
    };
    // What the portal answered a request with: 0 success, 1 cancelled by the user, 2 otherwise ended.
    struct Response {
        guint32 code = 2;
        gtk::GVariantPtr results; // a{sv}
    };
    using ResponseHandler = std::function<void(PortalShortcutGrabber&, Result<Response>)>;
    // A portal request awaiting its Response signal. It stays in m_requests until the signal, a
    // failed call or the timer ends it, whichever is first.
    struct Request {
        std::string path;
        // Zero means no subscription, as zero in `timer` means no timer; drop relies on both.
        guint subscription = 0;
        guint timer = 0;
        ResponseHandler then;
    };
    using Then = std::function<void(PortalShortcutGrabber&, Result<gtk::GVariantPtr>)>;
    using ReadyHandler = std::function<void(PortalShortcutGrabber&, Result<void>)>;

    // What a C callback reaches: the grabber, while it lives, and the item it is about.
    struct Tag {
        std::weak_ptr<PortalShortcutGrabber> owner;
        std::uint64_t id = 0;
    };
    // Allocated for one method call and owned by its reply callback, which GDBus also runs when
    // the call fails or is cancelled.
    struct Pending {
        std::weak_ptr<PortalShortcutGrabber> owner;
        Then then;
    };
    // For tags tied to a signal subscription or a timer, whose callback may run many times or not
    // at all. GLib frees them when the subscription or source goes. The tag of the connection
    // attempt is freed by its callback instead.
    static void free_tag(gpointer data) { delete static_cast<Tag*>(data); }

    // The connection and the portal's version, made once; every grab waits for them.
    void ready(ReadyHandler then) {
        // Already connected, the handler runs before ready returns; otherwise it waits for
        // become_ready. Callers must cope with both.
        if (m_connected)
            return then(*this, {});
        m_waiting.push_back(std::move(then));
        // A second waiter means an attempt is already under way, and its become_ready will answer
        // this one too.
        if (m_waiting.size() > 1)
            return;
        disconnect(); // a connection the bus closed
        gtk::GErrorPtr error;
        // Finding the address is synchronous, so without one the waiters are refused before ready
        // returns.
        gtk::GCharPtr address(m_options.bus_address.empty()
                                  ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error.out())
                                  : g_strdup(m_options.bus_address.c_str()));
        if (!address)
            return become_ready(fail_message(
                fmt::format("{}no session bus ({})", kUnavailable, error ? error->message : "no address")));
        // Opens a private connection, not the shared one of g_bus_get, because this class closes
        // its connection itself. The message bus flag makes GDBus say Hello and so get the unique
        // name that on_connected builds paths from.
        g_dbus_connection_new_for_address(
            address.get(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, m_cancellable.get(), &PortalShortcutGrabber::on_connected, new Tag{weak_from_this(), 0});
    }

    static void on_connected(GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Tag> tag(static_cast<Tag*>(data));
        gtk::GErrorPtr error;
        // Finished before the owner is looked at, so that a connection made after the grabber has
        // gone is still taken over and released.
        auto connection = gtk::GObjectPtr<GDBusConnection>::adopt(
            g_dbus_connection_new_for_address_finish(result, error.out()));
        auto self = tag->owner.lock();
        if (!self)
            return;
        if (!connection)
            return self->become_ready(
                fail_message(fmt::format("{}cannot connect to the session bus ({})", kUnavailable,
                                         error ? error->message : "unknown error")));
        self->m_connection = std::move(connection);
        // Request and session paths are made of the connection's unique name: ":1.42" as "1_42".
        std::string sender = g_dbus_connection_get_unique_name(self->m_connection.get());
        if (!sender.empty() && sender.front() == ':')
            sender.erase(0, 1);
        for (char& c : sender)
            if (c == '.')
                c = '_';
        self->m_sender = std::move(sender);
        // Subscribed before any session exists on this connection, so no press of a bound shortcut
        // can slip by. One pair of subscriptions serves all sessions; the handle in the signal
        // tells them apart. If the version check below fails, disconnect undoes them.
        for (const char* signal : {"Activated", "Deactivated"})
            self->m_subscriptions.push_back(g_dbus_connection_signal_subscribe(
                self->m_connection.get(), kPortal, kShortcuts, signal, kPortalPath, nullptr,
                G_DBUS_SIGNAL_FLAGS_NONE, &PortalShortcutGrabber::on_shortcut_signal,
                new Tag{self->weak_from_this(), 0}, free_tag));
        // Reading the version shows whether the portal has the interface at all, and lets the bus
        // start the portal if it can. The waiting grabs go on only after this answer.
        self->call(
            kPortalPath, "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", kShortcuts, "version"), G_VARIANT_TYPE("(v)"),
            [](PortalShortcutGrabber& grabber, Result<gtk::GVariantPtr> reply) {
                if (!reply)
                    return grabber.become_ready(fail(reply.error()));
                // The reply is a tuple holding a variant holding the number, so it is unwrapped
                // twice. A value of another type, or version 0, counts as no support.
                auto value = gtk::GVariantPtr::adopt(g_variant_get_child_value(reply->get(), 0));
                auto version = gtk::GVariantPtr::adopt(g_variant_get_variant(value.get()));
                if (!g_variant_is_of_type(version.get(), G_VARIANT_TYPE_UINT32) ||
                    g_variant_get_uint32(version.get()) == 0)
                    return grabber.become_ready(fail_message(
                        fmt::format("{}the desktop portal offers no global shortcuts", kUnavailable)));
                grabber.become_ready({});
            },
            /*readiness=*/true);
    }

    void become_ready(Result<void> result) {
        if (result)
            m_connected = true;
        else
            disconnect(); // tried again at the next grab: the portal may have started meanwhile
        // The list is emptied before the handlers run. A handler may lead to another grab and so
        // back into ready; with the old waiters still listed, that call would take the attempt for
        // running and start none, and the loop's own list would change under it.
        for (ReadyHandler& then : std::exchange(m_waiting, {}))
            then(*this, result);
    }

    void disconnect() {
        // Leaves m_connected alone, since it is already false wherever this is called.
        // Unsubscribing comes before the connection is let go because it needs the connection.
        if (!m_connection)
            return;
        for (guint subscription : m_subscriptions)
            g_dbus_connection_signal_unsubscribe(m_connection.get(), subscription);
        m_subscriptions.clear();
        g_dbus_connection_close(m_connection.get(), nullptr, nullptr, nullptr);
        m_connection = {};
    }

    // Calls the portal; `then` runs unless the grabber has gone. `readiness`: a failure means the desktop
    // offers no shortcuts at all.
    void call(const char* path, const char* interface, const char* method, GVariant* parameters,
              const GVariantType* reply_type, Then then, bool readiness = false) {
        // Handed to GDBus as a raw pointer; finish_call takes it back. The timeout covers just the
        // reply to the method call, which for a request comes before the user decides.
        auto* pending = new Pending{weak_from_this(), std::move(then)};
        g_dbus_connection_call(
            m_connection.get(), kPortal, path, interface, method, parameters, reply_type,
            G_DBUS_CALL_FLAGS_NONE, static_cast<int>(m_options.call_timeout.count()), m_cancellable.get(),
            readiness ? &PortalShortcutGrabber::on_readiness_reply : &PortalShortcutGrabber::on_reply,
            pending);
    }

    // A call that needs no answer (closing a request or a session).
    void send(const std::string& path, const char* interface, const char* method) {
        // Passes no cancellable on purpose of order: the destructor cancels the shared one first
        // and then sends its closings, which must still go out.
        if (m_connection && !path.empty())
            g_dbus_connection_call(m_connection.get(), kPortal, path.c_str(), interface, method, nullptr,
                                   nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }

    static void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
        finish_call(source, result, data, false);
    }
    static void on_readiness_reply(GObject* source, GAsyncResult* result, gpointer data) {
        finish_call(source, result, data, true);
    }
    static void finish_call(GObject* source, GAsyncResult* result, gpointer data, bool readiness) {
        // Takes ownership back before anything can return, so the data is freed on each path.
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        gtk::GErrorPtr error;
        auto reply = gtk::GVariantPtr::adopt(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
        // The locked pointer keeps the grabber alive until the handler returns, even if the
        // handler drops the last outside reference.
        auto self = pending->owner.lock();
        if (!self)
            return;
        if (reply)
            return pending->then(*self, std::move(reply));
        // Cleared before the handler runs, so that a grab made from within it already connects
        // anew.
        if (g_dbus_connection_is_closed(G_DBUS_CONNECTION(source)))
            self->m_connected = false; // the next grab connects again
        pending->then(*self, fail_message(self->failure_text(error.get(), readiness)));
    }

    std::string failure_text(GError* error, bool readiness) const {
        // The order matters: a missing portal or a timeout is named as such even during the
        // readiness check, and just the remaining errors there are read as a missing interface.
        if (no_portal(error))
            return fmt::format("{}no desktop portal is running on the session bus", kUnavailable);
        if (timed_out(error))
            return fmt::format("the desktop portal did not answer within {}",
                               duration_text(m_options.call_timeout));
        // An unknown interface or property, and the like: this portal has no global shortcuts.
        if (readiness)
            return fmt::format("{}the desktop portal offers no global shortcuts", kUnavailable);
        // Removes the "GDBus.Error:name:" prefix so that the reason shows the portal's own
        // message. The error may be null here.
        if (error)
            g_dbus_error_strip_remote_error(error);
        return fmt::format("the desktop portal failed: {}", error ? error->message : "unknown error");
    }

    // Calls `method`, whose answer comes as the Response signal of a request object. The object's path is
    // known before the call, and the signal subscribed to first: the answer may come before the reply.
    void request(const char* method, const std::function<GVariant*(const std::string& token)>& parameters,
                 ResponseHandler then) {
        const std::uint64_t id = m_next_request++;
        // The token makes the path predictable: request 7 of sender "1_42" is awaited at
        // "/org/freedesktop/portal/desktop/request/1_42/zs7".
        const std::string token = fmt::format("zs{}", id);
        Request& request = m_requests[id];
        request.path = fmt::format("{}/request/{}/{}", kPortalPath, m_sender, token);
        request.then = std::move(then);
        request.subscription = subscribe_response(request.path, id);
        // Limits the whole request, the user's dialog included, while the call below has its own
        // shorter limit by default: 25 seconds for the reply, 2 minutes for the Response.
        request.timer = g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(m_options.confirm_timeout.count()),
            &PortalShortcutGrabber::on_request_timeout, new Tag{weak_from_this(), id}, free_tag);
        // `parameters` is called here, before request returns, so it may capture the caller's
        // locals by reference; `then` runs later and may not.
        call(kPortalPath, kShortcuts, method, parameters(token), G_VARIANT_TYPE("(o)"),
             [id](PortalShortcutGrabber& grabber, Result<gtk::GVariantPtr> reply) {
                 // Looked up by number again, because the Response signal or the timer may have
                 // ended the request before this reply.
                 auto found = grabber.m_requests.find(id);
                 if (found == grabber.m_requests.end())
                     return; // answered already
                 if (!reply)
                     return grabber.finish_request(id, fail(reply.error()));
                 const char* path = nullptr;
                 // "&o" borrows the text from the reply, so it is copied into the request before
                 // the reply goes.
                 g_variant_get(reply->get(), "(&o)", &path);
                 // A portal older than predictable paths answers on the path it names.
                 if (Request& pending = found->second; pending.path != path) {
                     g_dbus_connection_signal_unsubscribe(grabber.m_connection.get(), pending.subscription);
                     pending.path = path;
                     pending.subscription = grabber.subscribe_response(pending.path, id);
                 }
             });
    }

    guint subscribe_response(const std::string& path, std::uint64_t id) {
        // The subscription owns its tag. When a request moves to another path, the new
        // subscription therefore gets a tag of its own.
        return g_dbus_connection_signal_subscribe(m_connection.get(), kPortal, kRequest, "Response",
                                                  path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                  &PortalShortcutGrabber::on_response,
                                                  new Tag{weak_from_this(), id}, free_tag);
    }

    static void on_response(GDBusConnection*, const char*, const char*, const char*, const char*,
                            GVariant* parameters, gpointer data) {
        const Tag& tag = *static_cast<Tag*>(data);
        auto self = tag.owner.lock();
        // The type is checked before unpacking, as g_variant_get requires a matching format. A
        // malformed signal is ignored and the request goes on waiting.
        if (!self || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
            return;
        Response response;
        GVariant* results = nullptr;
        // "@a{sv}" yields a new reference, which the next line takes over.
        g_variant_get(parameters, "(u@a{sv})", &response.code, &results);
        response.results = gtk::GVariantPtr::adopt(results);
        // The number goes in by value: finish_request ends the subscription that owns the tag.
        self->finish_request(tag.id, std::move(response));
    }

    static gboolean on_request_timeout(gpointer data) {
        const Tag& tag = *static_cast<Tag*>(data);
        auto self = tag.owner.lock();
        if (!self)
            return G_SOURCE_REMOVE;
        auto found = self->m_requests.find(tag.id);
        if (found == self->m_requests.end())
            return G_SOURCE_REMOVE;
        found->second.timer = 0; // this source ends as it returns
        // Takes the portal's dialog away.
        self->send(found->second.path, kRequest, "Close");
        // Comes after the closing is sent, because this removes the request and with it the path
        // the closing needs.
        self->finish_request(tag.id,
                             fail_message(fmt::format("nobody confirmed the request within {}",
                                                      duration_text(self->m_options.confirm_timeout))));
        return G_SOURCE_REMOVE;
    }

    void finish_request(std::uint64_t id, Result<Response> response) {
        // Whichever end comes first takes the request out, and later ones find nothing, so `then`
        // runs once. Being out of the map, it also lives on while its own handler starts further
        // requests.
        auto node = m_requests.extract(id);
        if (node.empty())
            return;
        drop(node.mapped());
        node.mapped().then(*this, std::move(response));
    }

    void drop(Request& request) {
        if (request.subscription && m_connection)
            g_dbus_connection_signal_unsubscribe(m_connection.get(), request.subscription);
        // Zeroed, like the timer below, so that dropping a request twice does no harm.
        request.subscription = 0;
        if (request.timer)
            g_source_remove(request.timer);
        request.timer = 0;
    }

    void open_session(std::uint64_t session) {
        ready([session](PortalShortcutGrabber& grabber, Result<void> connected) {
            // Without a connection the refusal names no single shortcut, as it concerns the whole
            // set.
            if (!connected)
                return grabber.session_failed(session, {std::nullopt, connected.error().message()});
            grabber.create_session(session);
        });
    }

    void create_session(std::uint64_t session) {
        request(
            "CreateSession",
            [](const std::string& token) {
                GVariantBuilder options;
                g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
                // One token serves for both the request's and the session's path, which lie in
                // different branches. The session's path is not worked out here but read from the
                // answer.
                g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
                g_variant_builder_add(&options, "{sv}", "session_handle_token",
                                      g_variant_new_string(token.c_str()));
                return g_variant_new("(a{sv})", &options);
            },
            [session](PortalShortcutGrabber& grabber, Result<Response> response) {
                if (!response)
                    return grabber.session_failed(session, {std::nullopt, response.error().message()});
                auto handle = response->code == 0 ? text_member(response->results.get(), "session_handle")
                                                  : std::nullopt;
                if (!handle)
                    return grabber.session_failed(
                        session, {std::nullopt, "the desktop portal opened no session for them"});
                // Safe to look up with at(): a session not yet bound leaves the map only through
                // session_failed, and that ends this chain of steps.
                Session& opened = grabber.m_sessions.at(session);
                // Stored before the check for an empty set, so that session_failed can close the
                // session just opened.
                opened.handle = std::move(*handle);
                if (opened.grabs.empty()) {
                    // Every shortcut of a set being bound again was released meanwhile.
                    return grabber.session_failed(session, {std::nullopt, "they were released meanwhile"});
                }
                grabber.bind(session);
            });
    }

    void bind(std::uint64_t id) {
        Session& session = m_sessions.at(id);
        session.changed = false; // what it binds now is what it holds now
        GVariantBuilder shortcuts;
        g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
        // The order of the grabs is the order of the caller's request, which makes an index found
        // in the answer usable in a refusal.
        for (Grab grab : session.grabs) {
            const Bound& bound = m_grabs.at(grab);
            GVariantBuilder properties;
            g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(bound.id.c_str()));
            // Without a preferred trigger the shortcut is still offered, and the choice of keys is
            // left to the portal and the user.
            if (!bound.trigger.empty())
                g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                                      g_variant_new_string(bound.trigger.c_str()));
            g_variant_builder_add(&shortcuts, "(sa{sv})", bound.id.c_str(), &properties);
        }
        // Sunk into a reference held here, because the variant is used later inside the parameter
        // callback, where "@" adds a reference of its own.
        const auto list = gtk::GVariantPtr::sink(g_variant_builder_end(&shortcuts));
        // A copy of what is asked for now. Releases may shorten session.grabs before the answer
        // comes, and the answer must be checked against the request as it was sent.
        const std::vector<std::string> ids = [&] {
            std::vector<std::string> out;
            for (Grab grab : session.grabs)
                out.push_back(m_grabs.at(grab).id);
            return out;
        }();
        request(
            "BindShortcuts",
            [&session, &list](const std::string& token) {
                GVariantBuilder options;
                g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
                g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
                return g_variant_new("(o@a(sa{sv})sa{sv})", session.handle.c_str(), list.get(), "", &options);
            },
            [id, ids](PortalShortcutGrabber& grabber, Result<Response> response) {
                if (!response)
                    return grabber.session_failed(id, {std::nullopt, response.error().message()});
                if (response->code == 1)
                    return grabber.session_failed(id, {std::nullopt, "the user declined the request"});
                if (response->code != 0)
                    return grabber.session_failed(id, {std::nullopt, "the desktop portal ended the request"});
                const std::set<std::string> bound = bound_ids(response->results.get());
                // One shortcut missing fails the whole set, which keeps the rule of all or none.
                // If two were asked for and the portal lists just the first, the refusal carries
                // index 1.
                for (std::size_t i = 0; i < ids.size(); ++i)
                    if (!bound.contains(ids[i]))
                        return grabber.session_failed(id, {i, "the user left it unbound"});
                Session& answered = grabber.m_sessions.at(id);
                answered.bound = true;
                // Moved out before settle, which may erase this session and leave `answered`
                // dangling. Calling it comes last, since the caller may grab or release in it and
                // must find the maps in order.
                auto done = std::move(answered.done);
                grabber.settle(id);
                if (done)
                    done({});
            });
    }

    // The shortcuts the portal says it bound to a trigger.
    static std::set<std::string> bound_ids(GVariant* results) {
        std::set<std::string> ids;
        auto shortcuts = gtk::GVariantPtr::adopt(
            g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})")));
        // A missing or wrongly typed list counts as nothing bound, so the first shortcut is then
        // refused.
        if (!shortcuts)
            return ids;
        GVariantIter iter;
        g_variant_iter_init(&iter, shortcuts.get());
        const char* id = nullptr;
        GVariant* properties = nullptr;
        while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
            // Each step of the iteration hands out a new reference to the properties, which has to
            // be taken over; the id is just borrowed and gets copied into the set.
            auto owned = gtk::GVariantPtr::adopt(properties);
            // A trigger the user cleared is no binding; a portal that describes none binds what it lists.
            auto trigger = text_member(owned.get(), "trigger_description");
            if (!trigger || !trigger->empty())
                ids.insert(id);
        }
        return ids;
    }

    void session_failed(std::uint64_t id, GrabRefusal refusal) {
        // Taken out of the map first and `done` called last, so that a caller who grabs again from
        // `done` meets no remains of this set.
        auto node = m_sessions.extract(id);
        if (node.empty())
            return;
        close_session(node.mapped().handle);
        // From here on these grab numbers are unknown, and a later release of them is skipped.
        for (Grab grab : node.mapped().grabs)
            m_grabs.erase(grab);
        if (node.mapped().done)
            node.mapped().done(std::unexpected(std::move(refusal)));
    }

    // A bound session that lost shortcuts is closed, and what it still holds bound again in a new one.
    void settle(std::uint64_t id) {
        Session& session = m_sessions.at(id);
        if (!session.bound || !session.changed)
            return;
        // Example: session 1 holds grabs 1, 2 and 3 and loses 2. It is closed, and a fresh session
        // takes over 1 and 3 under the same grab numbers, so their holders notice no change of
        // number.
        close_session(session.handle);
        // Moved out before the erase on the next line, which ends `session`.
        std::vector<Grab> rest = std::move(session.grabs);
        m_sessions.erase(id);
        if (rest.empty())
            return;
        const std::uint64_t fresh = m_next_session++;
        // Pointed at the new session before it is opened, because opening may fail at once and a
        // release must find the right session.
        for (Grab grab : rest)
            m_grabs.at(grab).session = fresh;
        m_sessions.emplace(fresh, Session{.grabs = rest, .done = [](std::expected<void, GrabRefusal> bound) {
                                              if (!bound)
                                                  log::warn(kLogTarget, "shortcuts bound again are lost: " +
                                                                            bound.error().reason);
                                          }});
        open_session(fresh);
    }

    void close_session(const std::string& handle) { send(handle, kSession, "Close"); }

    static void on_shortcut_signal(GDBusConnection*, const char*, const char*, const char*,
                                   const char* signal, GVariant* parameters, gpointer data) {
        auto self = static_cast<Tag*>(data)->owner.lock();
        if (!self || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})")))
            return;
        const char* session = nullptr;
        const char* id = nullptr;
        guint64 timestamp = 0;
        // The strings are borrowed from `parameters`, which outlives this call. The options are
        // skipped with a null pointer.
        g_variant_get(parameters, "(&o&sta{sv})", &session, &id, &timestamp, nullptr);
        self->shortcut(session, id,
                       g_strcmp0(signal, "Activated") == 0 ? ShortcutState::Pressed
                                                           : ShortcutState::Released);
    }

    void shortcut(std::string_view handle, std::string_view id, ShortcutState state) {
        // The id alone is not enough, since two sets may hold the same shortcut under the same
        // canonical text; the handle picks the session.
        for (const auto& [number, session] : m_sessions) {
            if (!session.bound || session.handle != handle)
                continue;
            for (Grab grab : session.grabs) {
                Bound& bound = m_grabs.at(grab);
                if (bound.id != id)
                    continue;
                // A held key may be activated again and again: the listener hears one press.
                if (bound.pressed == (state == ShortcutState::Pressed))
                    return;
                // Written before the listener is called, because releasing the grab there destroys
                // `bound`.
                bound.pressed = state == ShortcutState::Pressed;
                // The listener may release grabs: it gets a copy of itgrabber.
                if (Listener listener = m_listener)
                    listener(grab, state);
                // Must leave both loops here, as the listener may have changed the sessions and
                // grabs they run over.
                return;
            }
        }
    }

    PortalShortcutOptions m_options;
    // Shared by the connection attempt and the calls made through call, and cancelled just once,
    // in the destructor.
    gtk::GObjectPtr<GCancellable> m_cancellable = gtk::GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    gtk::GObjectPtr<GDBusConnection> m_connection;
    // True after the version check has succeeded, not merely once m_connection is set; a
    // connection found closed by a failed call makes it false again.
    bool m_connected = false;
    std::string m_sender;
    std::vector<guint> m_subscriptions;
    // Not empty while a connection attempt is running; ready uses that to start no second one.
    std::vector<ReadyHandler> m_waiting;
    std::map<std::uint64_t, Request> m_requests;
    std::uint64_t m_next_request = 1;
    std::map<std::uint64_t, Session> m_sessions;
    std::uint64_t m_next_session = 1;
    // Tied to m_sessions both ways: a grab listed in a session has its entry here, and the entry
    // names that session. Lookups with at() depend on it.
    std::map<Grab, Bound> m_grabs;
    Grab m_next_grab = 1;
    Listener m_listener;
};

} // namespace

std::shared_ptr<ShortcutGrabber> portal_shortcut_grabber(PortalShortcutOptions options) {
    // Made as a shared_ptr because callbacks take weak references to it. Nothing touches the bus
    // until the first grab that is not empty.
    return std::make_shared<PortalShortcutGrabber>(std::move(options));
}

} // namespace zs::plugins
