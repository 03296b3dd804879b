/*
 * Turns a page's listen, unlisten, emit and emit_to calls into calls on one shared EventHub. Each
 * command's arguments are read into a small struct, the event name is judged, and then the hub is
 * called and the page gets a result or the error's text. The handlers run on the main thread,
 * which the hub's listening side requires, and each holds the hub by shared pointer.
 */
#include "platform/services/event/event_commands.hpp"

#include "platform/services/event/event_hub.hpp"

#include <array>
#include <utility>

namespace zs {

namespace {

// The longest label a target may name; labels of windows are short names.
constexpr std::size_t kMaxLabelBytes = 1024;

// The spellings a page uses for target kinds. They are compared exactly, so "window" is refused
// where "Window" is known. The refusal text in TargetArgument::read repeats this list and has to
// change with it.
constexpr std::array<std::pair<std::string_view, EventTarget::Kind>, 6> kKinds{{
    {"Any", EventTarget::Kind::Any},
    {"AnyLabel", EventTarget::Kind::AnyLabel},
    {"App", EventTarget::Kind::App},
    {"Window", EventTarget::Kind::Window},
    {"Webview", EventTarget::Kind::Webview},
    {"WebviewWindow", EventTarget::Kind::WebviewWindow},
}};

// A target as the page writes it. Problems are recorded on the reader through refuse, so the value
// returned after one is just a placeholder.
struct TargetArgument {
    EventTarget target;
    static TargetArgument read(ArgumentReader& args) {
        const auto kind = args.required<std::string>("kind");
        auto label = args.optional<std::string>("label");
        TargetArgument read;
        // Without this early return a missing kind would be looked up as if it had been given, and
        // refused a second time.
        if (args.failed())
            return read;
        auto known = std::ranges::find(kKinds, kind, &std::pair<std::string_view, EventTarget::Kind>::first);
        if (known == kKinds.end()) {
            args.refuse("kind",
                        "must be one of 'Any', 'AnyLabel', 'App', 'Window', 'Webview', 'WebviewWindow'");
            return read;
        }
        read.target.kind = known->second;
        // Any and App address no label, so one given with them is ignored and the target's label
        // stays empty. The other four kinds need one of at most 1024 bytes; an empty string passes
        // this check.
        const bool labelled =
            read.target.kind != EventTarget::Kind::Any && read.target.kind != EventTarget::Kind::App;
        if (labelled && !label)
            args.refuse("label", "is missing");
        else if (labelled && label->size() > kMaxLabelBytes)
            args.refuse("label", "is longer than 1024 bytes");
        else if (labelled)
            read.target.label = std::move(*label);
        return read;
    }
};

struct Listen {
    std::string event;
    EventTarget target;
    std::uint64_t handler = 0;
    static Listen read(ArgumentReader& args) {
        Listen read;
        read.event = args.required<std::string>("event");
        // Without a target the listener keeps the default kind, Any.
        if (auto target = args.optional<TargetArgument>("target"))
            read.target = std::move(target->target);
        read.handler = args.required<std::uint64_t>("handler");
        return read;
    }
};

struct Unlisten {
    std::string event;
    std::uint64_t event_id = 0;
    static Unlisten read(ArgumentReader& args) {
        return {.event = args.required<std::string>("event"),
                .event_id = args.required<std::uint64_t>("eventId")};
    }
};

struct Emit {
    std::string event;
    // Null when the page sends no payload, so listeners still get a valid JSON value.
    nlohmann::json payload;
    static Emit read(ArgumentReader& args) {
        return {.event = args.required<std::string>("event"),
                .payload = args.optional<nlohmann::json>("payload", nullptr)};
    }
};

struct EmitTo {
    EventTarget target;
    std::string event;
    nlohmann::json payload;
    static EmitTo read(ArgumentReader& args) {
        return {.target = args.required<TargetArgument>("target").target,
                .event = args.required<std::string>("event"),
                .payload = args.optional<nlohmann::json>("payload", nullptr)};
    }
};

// Ties a listener to the calling web view and document. Unlisten leaves the handler at 0 because
// the hub compares the label and the document there, not the handler.
ListenerHome home_of(const CommandCall& call, std::uint64_t handler = 0) {
    return {.webview_label = call.webview_label, .document = call.caller, .handler = handler};
}

// The page's name for an event, judged before anything is done with it. Names of the program's own
// events may be listened to, never emitted by a page.
bool judge_name(const CommandCall& call, std::string_view event, bool emitting) {
    // Once this returns false the call has been rejected, so the caller must return without
    // answering again. For example, "zs:ready" passes for listen and unlisten but is rejected for
    // emit and emit_to.
    if (auto valid = check_event_name(event); !valid) {
        call.resolver.reject(valid.error().message());
        return false;
    }
    if (emitting && event.starts_with(native_event_prefix)) {
        call.resolver.reject("events named \"" + std::string(native_event_prefix) +
                             "…\" are the program's own");
        return false;
    }
    return true;
}

void answer(const CommandCall& call, const Result<void>& done) {
    if (!done)
        return call.resolver.reject(done.error().message());
    call.resolver.resolve(nullptr);
}

} // namespace

Result<void> EventCommands::init(const PluginContext& context) {
    const Services& services = context.app.services();
    // The hub registers an observer with the web view service while it is being created, so that
    // service must already be in the registry when this init runs.
    auto hub = EventHub::create(services.find<EventLoop>(), services.find<WebViewService>());
    // The same hub is registered twice: as EventService for code that just emits, and as EventHub
    // for code that also needs listen and unlisten.
    if (auto provided = context.provide<EventService>(hub); !provided)
        return provided;
    // The services that listen for a page under names of their own (the application's run events).
    if (auto provided = context.provide<EventHub>(hub); !provided)
        return provided;
    CommandRegistry& commands = context.commands;
    std::vector<Result<void>> added;
    added.push_back(commands.add<Listen>(
        context.key("listen"), CommandThread::Main, [hub](const CommandCall& call, Listen args) {
            if (!judge_name(call, args.event, false))
                return;
            auto id = hub->listen(args.event, std::move(args.target), home_of(call, args.handler));
            if (!id)
                return call.resolver.reject(id.error().message());
            // The page gives this id back as eventId to stop listening.
            call.resolver.resolve(*id);
        }));
    added.push_back(commands.add<Unlisten>(context.key("unlisten"), CommandThread::Main,
                                           [hub](const CommandCall& call, Unlisten args) {
                                               if (!judge_name(call, args.event, false))
                                                   return;
                                               hub->unlisten(args.event, args.event_id, home_of(call));
                                               // Resolves even when nothing matched, so unlistening
                                               // twice, or after the hub has dropped the listener,
                                               // is no error to the page.
                                               call.resolver.resolve(nullptr);
                                           }));
    added.push_back(commands.add<Emit>(context.key("emit"), CommandThread::Main,
                                       [hub](const CommandCall& call, Emit args) {
                                           if (judge_name(call, args.event, true))
                                               answer(call, hub->emit(args.event, args.payload));
                                       }));
    added.push_back(commands.add<EmitTo>(
        context.key("emit_to"), CommandThread::Main, [hub](const CommandCall& call, EmitTo args) {
            if (judge_name(call, args.event, true))
                answer(call, hub->emit_to(args.target, args.event, args.payload));
        }));
    // All four registrations are attempted before any is checked; the first failure, in the order
    // added, becomes the result of init.
    for (auto& result : added)
        if (!result)
            return result;
    return {};
}

} // namespace zs
