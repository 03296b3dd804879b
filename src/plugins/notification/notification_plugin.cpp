/*
 * Lets pages show desktop notifications and hear back about clicks and closings. init builds one
 * shared State, connects it to the server's signals and registers the commands over it; those that
 * wait for the server run on the task pool, the rest on the main thread. A notification passes the
 * permission check, the message builder, the icon check and the rate limit, then is sent and
 * tracked under the plugin's own id. Signals carry the server's id, are mapped back and go out as
 * events to the web views that registered. One mutex guards the tracked state and is released
 * while the server is asked.
 */
#include "plugins/notification/notification_plugin.hpp"

#include "platform/core/logger.hpp"
#include "platform/services/event/event_service.hpp"
#include "platform/services/webview/site_permission_service.hpp"
#include "plugins/notification/notification_image.hpp"
#include "plugins/notification/notification_request.hpp"
#include "plugins/rate_limit.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace zs::plugins {

using namespace notification;

namespace {

// One notification the server shows, by the id the page knows it by.
struct Shown {
    // The id the server gave this notification, used in its signals and to close it. to_json
    // leaves it out, so a page sees only the plugin's own id.
    std::uint32_t server_id = 0;
    std::string title;
    std::string body;
    std::string channel_id;
    std::string action_type_id;
    // Data of the page's own, handed back in the listing and in both events; null means the page
    // gave none.
    nlohmann::json extra;

    // Empty optional fields are left out rather than sent as empty strings: a notification with
    // only a title and a body gives the keys id, title and body.
    nlohmann::json to_json(std::uint32_t id) const {
        nlohmann::json out = {{"id", id}, {"title", title}, {"body", body}};
        if (!channel_id.empty())
            out["channel_id"] = channel_id;
        if (!action_type_id.empty())
            out["action_type_id"] = action_type_id;
        if (!extra.is_null())
            out["extra"] = extra;
        return out;
    }
};

std::string_view reason_name(CloseReason reason) {
    switch (reason) {
    case CloseReason::Expired:
        return "expired";
    case CloseReason::Dismissed:
        return "dismissed";
    case CloseReason::Closed:
        return "closed";
    case CloseReason::Undefined:
        break;
    }
    // Undefined leaves the switch to end here, as does a value outside the enumerators.
    return "undefined";
}

enum class Permission { Granted, Denied, Prompt };

std::string_view permission_name(Permission permission) {
    switch (permission) {
    case Permission::Granted:
        return "granted";
    case Permission::Denied:
        return "denied";
    case Permission::Prompt:
        break;
    }
    return "prompt";
}

// Answers Prompt whenever nothing is decided: no permission service, no known origin or no
// recorded decision. Code that shows something must therefore insist on Granted, not merely rule
// out Denied.
Permission permission_of(const CommandCall& call) {
    auto prompts = call.app.service<SitePermissionService>();
    if (!prompts || call.origin.empty())
        return Permission::Prompt;
    auto decision = prompts->decision(call.origin, SitePermission::Notifications);
    if (!decision)
        return Permission::Prompt;
    return *decision ? Permission::Granted : Permission::Denied;
}

} // namespace

// Shared by the plugin, the command handlers and, weakly, the signal handlers. The command
// handlers own a reference each, so a call still running on the pool keeps its State when the
// plugin goes.
struct NotificationPlugin::State {
    explicit State(AppHandle handle) : app(std::move(handle)) {}

    AppHandle app;
    std::shared_ptr<NotificationServer> server;
    std::function<void(const AppHandle&)> on_click;
    std::function<RateLimit::Clock::time_point()> clock;
    std::string app_name;
    std::string desktop_entry;

    // Guards the members below it. Those above are set in init before the handlers and commands
    // that read them are in place, and are read without it.
    std::mutex mutex;
    std::map<std::uint32_t, Shown> active;
    // Ids count up from 1, so a smaller id in `active` is an older notification; the trimming in
    // show relies on that.
    std::uint32_t last_id = 0;
    std::map<std::string, Channel, std::less<>> channels;
    std::map<std::string, ActionType, std::less<>> action_types;
    // Web view labels by the kind of event they listen for ("action", "closed").
    std::map<std::string, std::set<std::string>, std::less<>> listeners;
    RateLimit limit{notification_rate_max, notification_rate_window};

    // What the server is asked to show for `options`, with its channel's defaults; the caller holds the lock.
    Result<DesktopNotification> message(const NotificationOptions& options) const {
        DesktopNotification n;
        n.app_name = app_name;
        n.desktop_entry = desktop_entry;
        n.summary = options.title;
        n.body = options.body;
        n.urgency = options.urgency;
        n.sound_name = options.sound;
        n.silent = options.silent;
        // The notification's own settings win: the channel fills in an urgency or a sound only
        // where the options gave none. Silence adds up instead, so a silent channel silences a
        // notification whose own flag is false. An id that no channel has fails the message
        // instead of falling back to defaults.
        if (!options.channel_id.empty()) {
            auto channel = channels.find(options.channel_id);
            if (channel == channels.end())
                return fail_message("no channel has the id '" + options.channel_id + "'");
            if (!n.urgency)
                n.urgency = channel->second.urgency;
            if (n.sound_name.empty())
                n.sound_name = channel->second.sound;
            n.silent = n.silent || channel->second.silent;
        }
        if (!options.action_type_id.empty()) {
            auto type = action_types.find(options.action_type_id);
            if (type == action_types.end())
                return fail_message("no action type has the id '" + options.action_type_id + "'");
            for (const Action& action : type->second.actions)
                n.actions.emplace_back(action.id, action.title);
        }
        // A click on the notification itself is reported too, and reveals the program.
        n.actions.emplace_back("default", "Open");
        // Without a timeout from the page, the field keeps the default of DesktopNotification.
        if (options.timeout_ms)
            n.expire_timeout = std::chrono::milliseconds(*options.timeout_ms);
        // A value that starts with a slash is a file path and is left for show, which checks the
        // file and fills image_path. Anything else goes to the server as an icon name.
        if (!options.icon.empty() && options.icon.front() != '/')
            n.icon = options.icon;
        return n;
    }

    // The notifications of one call, shown in order; their ids, or the first failure (those shown before it
    // stay shown). Runs on the task pool: the server's answers are awaited here.
    Result<std::vector<std::uint32_t>> show(const CommandCall& call,
                                            const std::vector<NotificationOptions>& all) {
        switch (permission_of(call)) {
        case Permission::Granted:
            break;
        case Permission::Denied:
            return fail_message("notifications are not allowed for " + call.origin);
        case Permission::Prompt:
            return fail_message("notifications are not allowed for " +
                                (call.origin.empty() ? std::string("this page") : call.origin) +
                                " yet: ask with request_permission first");
        }
        // All messages are built before the first is sent, so an unknown channel in the third of
        // three notifications fails the call with none shown.
        std::vector<DesktopNotification> messages;
        {
            std::lock_guard lock(mutex);
            for (const auto& options : all) {
                auto made = message(options);
                if (!made)
                    return fail(made.error());
                messages.push_back(std::move(*made));
            }
        }
        // Done outside the lock because it opens and reads files. The index ties the two lists
        // together: messages[i] was made from all[i].
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].icon.starts_with('/')) {
                auto image = checked_image_path(all[i].icon, image_dirs());
                if (!image)
                    return fail(image.error());
                messages[i].image_path = std::move(*image);
            }
        {
            std::lock_guard lock(mutex);
            // The whole call is charged at once to the calling web view's label, a batch of three
            // as three. This comes after the checks above, so a call they refuse uses up none of
            // the allowance.
            if (!limit.take(call.webview_label, all.size(), clock()))
                return fail_message("more than " + std::to_string(notification_rate_max) +
                                    " notifications in " + std::to_string(notification_rate_window.count()) +
                                    " seconds from this page: try again later");
        }
        std::vector<std::uint32_t> ids;
        for (std::size_t i = 0; i < all.size(); ++i) {
            // The server is asked without the lock, which is taken only to record its answer;
            // otherwise the main-thread commands that need the same mutex would wait for the
            // server too.
            auto server_id = server->notify(messages[i]);
            if (!server_id)
                return fail(server_id.error());
            std::lock_guard lock(mutex);
            const std::uint32_t id = ++last_id;
            active[id] = Shown{.server_id = *server_id,
                               .title = all[i].title,
                               .body = all[i].body,
                               .channel_id = all[i].channel_id,
                               .action_type_id = all[i].action_type_id,
                               .extra = all[i].extra};
            // The map is ordered by id, so begin() is the oldest entry. Dropping it ends the
            // tracking only: the server may still show the notification, but its signals find no
            // entry any more and it can no longer be withdrawn.
            while (active.size() > max_tracked_notifications)
                active.erase(active.begin());
            ids.push_back(id);
        }
        return ids;
    }

    // A directory that cannot be resolved is left out; if neither can, the list is empty.
    std::vector<std::filesystem::path> image_dirs() const {
        std::vector<std::filesystem::path> dirs;
        for (auto dir : {app.path().app_data_dir(), app.path().app_cache_dir()})
            if (dir)
                dirs.push_back(std::move(*dir));
        return dirs;
    }

    // Withdraws the page's notifications by id (every one shown for none); unknown ids are skipped.
    Result<void> withdraw(const std::optional<std::vector<std::uint32_t>>& ids) {
        // The entries are erased under the lock first and the server is asked afterwards without
        // it. A closed signal that follows finds no entry in on_closed, so withdrawing sends the
        // pages no closed event.
        std::vector<std::uint32_t> server_ids;
        {
            std::lock_guard lock(mutex);
            // Returns the iterator after the erased entry: the one passed in is invalid by then,
            // and the loop over the whole map has to go on from somewhere.
            auto take = [&](std::map<std::uint32_t, Shown>::iterator it) {
                server_ids.push_back(it->second.server_id);
                return active.erase(it);
            };
            // No list means all, while an empty list withdraws nothing. An id named twice is taken
            // once, since the second search no longer finds it.
            if (!ids)
                for (auto it = active.begin(); it != active.end();)
                    it = take(it);
            else
                for (std::uint32_t id : *ids)
                    if (auto it = active.find(id); it != active.end())
                        take(it);
        }
        Result<void> outcome;
        // A failure does not end the loop: each id is tried and the first error is reported. If 5
        // and 6 fail out of 4, 5 and 6, the error of 5 is returned.
        for (std::uint32_t server_id : server_ids)
            if (auto closed = server->close(server_id); !closed && outcome)
                outcome = fail(closed.error());
        return outcome;
    }

    // Callers must have let go of the mutex, which is taken here and is not recursive. The labels
    // are copied so that the sending runs without it.
    void emit(std::string_view kind, std::string_view event, const nlohmann::json& payload) {
        std::set<std::string> labels;
        {
            std::lock_guard lock(mutex);
            if (auto found = listeners.find(kind); found != listeners.end())
                labels = found->second;
        }
        auto events = app.service<EventService>();
        if (!events)
            return;
        // A web view that cannot be reached is only logged, so the others still get the event.
        for (const auto& label : labels)
            if (auto sent = events->emit_to(EventTarget{EventTarget::Kind::Webview, label}, event, payload);
                !sent)
                log::warn("zs::notification", "event not sent: " + sent.error().message());
    }

    // The caller holds the lock for as long as it uses the result, because the pointer leads into
    // `active`. The map is keyed by the plugin's id, so the server's id takes a linear search,
    // bounded by max_tracked_notifications.
    std::optional<std::pair<std::uint32_t, const Shown*>> find_server_id(std::uint32_t server_id) {
        for (const auto& [id, shown] : active)
            if (shown.server_id == server_id)
                return std::pair{id, &shown};
        return std::nullopt;
    }

    void on_action(std::uint32_t server_id, const std::string& action) {
        nlohmann::json payload;
        {
            std::lock_guard lock(mutex);
            auto found = find_server_id(server_id);
            if (!found)
                return; // another program's notification, or one withdrawn
            payload = {{"id", found->first}, {"action", action}};
            if (!found->second->extra.is_null())
                payload["extra"] = found->second->extra;
        }
        emit("action", notification_action_event, payload);
        // The callback runs last and without the lock, and only for the id "default", which
        // message adds to every notification; other actions reach the listeners alone. The entry
        // stays tracked until it is closed, withdrawn or trimmed.
        if (action == "default" && on_click)
            on_click(app);
    }

    void on_closed(std::uint32_t server_id, CloseReason reason) {
        nlohmann::json payload;
        {
            std::lock_guard lock(mutex);
            auto found = find_server_id(server_id);
            if (!found)
                return;
            // Filled before the erase below, which destroys the entry that `found` points to.
            payload = {{"id", found->first}, {"reason", reason_name(reason)}};
            if (!found->second->extra.is_null())
                payload["extra"] = found->second->extra;
            active.erase(found->first);
        }
        emit("closed", notification_closed_event, payload);
    }
};

NotificationPlugin::NotificationPlugin(Options options) : m_options(std::move(options)) {}

NotificationPlugin::~NotificationPlugin() {
    // The server's signals may still arrive while it goes: they find no state.
    if (m_state && m_state->server)
        m_state->server->set_handlers(nullptr, nullptr);
}

Result<void> NotificationPlugin::init(const PluginContext& context) {
    m_state = std::make_shared<State>(context.app);
    State& state = *m_state;
    // A server or clock given in the options takes precedence over the desktop's own. The default
    // clock is steady, so setting the system time does not shift the rate window.
    state.server = m_options.server ? m_options.server : desktop_notification_server();
    state.on_click = m_options.on_click;
    state.clock = m_options.clock ? m_options.clock : [] { return std::chrono::steady_clock::now(); };
    state.app_name = context.app.product_name();
    state.desktop_entry = context.app.path().identifier();
    // State owns the server and the server keeps these handlers, so a strong reference in them
    // would form a cycle that is never freed.
    std::weak_ptr<State> weak = m_state;
    state.server->set_handlers(
        [weak](std::uint32_t server_id, const std::string& action) {
            if (auto held = weak.lock())
                held->on_action(server_id, action);
        },
        [weak](std::uint32_t server_id, CloseReason reason) {
            if (auto held = weak.lock())
                held->on_closed(server_id, reason);
        });

    auto shared = m_state;
    CommandRegistry& commands = context.commands;
    // One option goes in and show returns one id for each, so front() exists whenever it succeeds.
    auto show_one = [shared](const CommandCall& call, NotificationOptions options) {
        auto ids = shared->show(call, {std::move(options)});
        if (!ids)
            call.resolver.reject(ids.error().message());
        else
            call.resolver.resolve(ids->front());
    };
    // Two names for the same command.
    for (auto command : {"notify", "show"})
        (void)commands.add<NotificationOptions>(context.key(command), CommandThread::Pool, show_one);
    (void)commands.add<BatchArgs>(context.key("batch"), CommandThread::Pool,
                                  [shared](const CommandCall& call, BatchArgs args) {
                                      auto ids = shared->show(call, args.notifications);
                                      if (!ids)
                                          call.resolver.reject(ids.error().message());
                                      else
                                          call.resolver.resolve(*ids);
                                  });
    auto answer_withdraw = [](const CommandCall& call, Result<void> done) {
        if (!done)
            call.resolver.reject(done.error().message());
        else
            call.resolver.resolve(nullptr);
    };
    (void)commands.add<CancelArgs>(context.key("cancel"), CommandThread::Pool,
                                   [shared, answer_withdraw](const CommandCall& call, CancelArgs args) {
                                       answer_withdraw(call, shared->withdraw(args.ids));
                                   });
    (void)commands.add<RemoveActiveArgs>(
        context.key("remove_active"), CommandThread::Pool,
        [shared, answer_withdraw](const CommandCall& call, RemoveActiveArgs args) {
            answer_withdraw(call, shared->withdraw(args.ids));
        });
    (void)commands.add(context.key("get_active"), CommandThread::Main, [shared](const CommandCall& call) {
        nlohmann::json list = nlohmann::json::array();
        std::lock_guard lock(shared->mutex);
        // The map runs by id, so the page gets the oldest notification first.
        for (const auto& [id, shown] : shared->active)
            list.push_back(shown.to_json(id));
        call.resolver.resolve(list);
    });
    // The desktop's server shows at once: nothing ever waits to be shown.
    (void)commands.add(context.key("get_pending"), CommandThread::Main,
                       [](const CommandCall& call) { call.resolver.resolve(nlohmann::json::array()); });

    (void)commands.add<Channel>(
        context.key("create_channel"), CommandThread::Main,
        [shared](const CommandCall& call, Channel channel) {
            std::lock_guard lock(shared->mutex);
            // The limit applies to new ids only: an existing channel can still be replaced when
            // the table is full.
            if (!shared->channels.contains(channel.id) && shared->channels.size() >= max_channels) {
                call.resolver.reject("there are " + std::to_string(max_channels) + " channels already");
                return;
            }
            // The id is copied out because the channel holding it is moved into the map in the
            // same call as the key.
            std::string id = channel.id;
            shared->channels.insert_or_assign(std::move(id), std::move(channel));
            call.resolver.resolve(nullptr);
        });
    (void)commands.add<ChannelIdArgs>(context.key("delete_channel"), CommandThread::Main,
                                      [shared](const CommandCall& call, ChannelIdArgs args) {
                                          std::lock_guard lock(shared->mutex);
                                          // Answers whether a channel was removed, so an unknown
                                          // id gives false rather than an error. Notifications
                                          // already shown keep the deleted channel's id.
                                          call.resolver.resolve(shared->channels.erase(args.id) > 0);
                                      });
    (void)commands.add(context.key("list_channels"), CommandThread::Main, [shared](const CommandCall& call) {
        nlohmann::json list = nlohmann::json::array();
        std::lock_guard lock(shared->mutex);
        for (const auto& [id, channel] : shared->channels)
            list.push_back(channel.to_json());
        call.resolver.resolve(list);
    });
    (void)commands.add<ActionTypesArgs>(
        context.key("register_action_types"), CommandThread::Main,
        [shared](const CommandCall& call, ActionTypesArgs args) {
            std::lock_guard lock(shared->mutex);
            // Only ids not yet registered add to the total: with 3 types known, a call naming one
            // of them and two new ones makes added 2 and tests 5 against the limit. The test comes
            // before any change, so a refused call registers nothing.
            std::size_t added = 0;
            for (const auto& type : args.types)
                if (!shared->action_types.contains(type.id))
                    ++added;
            if (shared->action_types.size() + added > max_action_types) {
                call.resolver.reject("there would be more than " + std::to_string(max_action_types) +
                                     " action types");
                return;
            }
            for (auto& type : args.types) {
                std::string id = type.id;
                shared->action_types.insert_or_assign(std::move(id), std::move(type));
            }
            call.resolver.resolve(nullptr);
        });
    (void)commands.add<ListenerArgs>(context.key("register_listener"), CommandThread::Main,
                                     [shared](const CommandCall& call, ListenerArgs args) {
                                         {
                                             std::lock_guard lock(shared->mutex);
                                             // The labels form a set, so a web view that registers
                                             // twice still gets each event once. The key has to be
                                             // the kind that emit is called with, "action" or
                                             // "closed".
                                             shared->listeners[args.event].insert(call.webview_label);
                                         }
                                         // The page is told the name of the event under which the
                                         // notifications of this kind will arrive.
                                         call.resolver.resolve(args.event == "action"
                                                                   ? notification_action_event
                                                                   : notification_closed_event);
                                     });

    (void)commands.add(
        context.key("is_permission_granted"), CommandThread::Main,
        [](const CommandCall& call) { call.resolver.resolve(permission_of(call) == Permission::Granted); });
    (void)commands.add(context.key("permission_state"), CommandThread::Main, [](const CommandCall& call) {
        call.resolver.resolve(permission_name(permission_of(call)));
    });
    (void)commands.add(context.key("check_permissions"), CommandThread::Main, [](const CommandCall& call) {
        call.resolver.resolve({{"notifications", permission_name(permission_of(call))}});
    });
    (void)commands.add(context.key("request_permission"), CommandThread::Main, [](const CommandCall& call) {
        const Permission known = permission_of(call);
        // A recorded answer is final here: the user is not asked again, whether it was granted or
        // denied.
        if (known != Permission::Prompt) {
            call.resolver.resolve(permission_name(known));
            return;
        }
        auto prompts = call.app.service<SitePermissionService>();
        // permission_of answers Prompt for a missing service and for an unknown origin alike, so
        // both have to be told apart here before anyone can be asked.
        if (!prompts) {
            call.resolver.reject("there is no permission prompt on this system");
            return;
        }
        if (call.origin.empty()) {
            call.resolver.reject("the calling page's origin is not known");
            return;
        }
        // A prompt dismissed without an answer leaves the question open, as a page's own request would.
        auto asked = prompts->ask(call.webview_label, call.origin, SitePermission::Notifications,
                                  [resolver = call.resolver](PromptAnswer answer) {
                                      // The resolver is copied into the callback, so it can answer
                                      // after this handler has returned. A dismissed prompt
                                      // resolves as "default", whereas the state commands call an
                                      // open question "prompt".
                                      resolver.resolve(answer == PromptAnswer::Dismissed
                                                           ? std::string_view("default")
                                                           : permission_name(answer == PromptAnswer::Allowed
                                                                                 ? Permission::Granted
                                                                                 : Permission::Denied));
                                  });
        if (!asked)
            call.resolver.reject(asked.error().message());
    });
    return {};
}

} // namespace zs::plugins
