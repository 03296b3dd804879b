/*
 * Registers the page commands of the "app" service. Five of them answer values worked out once,
 * during init; the other two add and remove a page's listener for the exit request, through the
 * event hub. The hub is looked up during init, so the event service has to be provided before this
 * one is initialised. All the commands run on the main thread.
 */
#include "platform/services/app/app_commands.hpp"

#include "platform/services/app/bundle_type.hpp"
#include "platform/services/event/event_hub.hpp"

namespace zs {

namespace {

// A command that answers a value known at start.
CommandRegistry::Handler answer_with(nlohmann::json value) {
    // The handler owns the value, so each call gets the same answer and nothing is looked up
    // again.
    return [value = std::move(value)](const CommandCall& call) { call.resolver.resolve(value); };
}

struct RegisterListener {
    std::string event;
    std::uint64_t handler = 0;
    static RegisterListener read(ArgumentReader& args) {
        RegisterListener read{.event = args.required<std::string>("event"),
                              .handler = args.required<std::uint64_t>("handler")};
        // The name is checked only when both fields could be read; otherwise the failure already
        // noted stands, and an event that was never read is not judged.
        if (!args.failed() && read.event != exit_requested_run_event)
            args.refuse("event", "must be 'exit-requested'");
        return read;
    }
};

// Here `id` is the number that register_listener answered, not the page's handler number.
struct RemoveListener {
    std::string event;
    std::uint64_t id = 0;
    static RemoveListener read(ArgumentReader& args) {
        RemoveListener read{.event = args.required<std::string>("event"),
                            .id = args.required<std::uint64_t>("id")};
        if (!args.failed() && read.event != exit_requested_run_event)
            args.refuse("event", "must be 'exit-requested'");
        return read;
    }
};

// The page's listeners of run events are the event service's, addressed to the application.
Result<void> add_run_event_listeners(const PluginContext& context) {
    // Both handlers below share ownership of the hub, so it stays alive for as long as they do.
    auto hub = context.app.services().find<EventHub>();
    if (!hub)
        return fail_message("the application service needs the event service");
    std::vector<Result<void>> added;
    added.push_back(context.commands.add<RegisterListener>(
        context.key("register_listener"), CommandThread::Main,
        [hub](const CommandCall& call, RegisterListener args) {
            // The page says "exit-requested", but the hub knows the event by its longer name,
            // exit_requested_event. The listener is tied to the calling webview and document.
            auto id = hub->listen(
                exit_requested_event, {EventTarget::Kind::App, {}},
                {.webview_label = call.webview_label, .document = call.caller, .handler = args.handler});
            if (!id)
                return call.resolver.reject(id.error().message());
            call.resolver.resolve(*id);
        }));
    added.push_back(context.commands.add<RemoveListener>(
        context.key("remove_listener"), CommandThread::Main,
        [hub](const CommandCall& call, RemoveListener args) {
            // The caller's webview and document go along with the id, as they did when the
            // listener was added. The page is answered null whichever id it sent.
            hub->unlisten(exit_requested_event, args.id,
                          {.webview_label = call.webview_label, .document = call.caller});
            call.resolver.resolve(nullptr);
        }));
    // Both registrations have been tried by now; the first one that failed gives the result.
    for (auto& result : added)
        if (!result)
            return result;
    return {};
}

} // namespace

Result<void> AppCommands::init(const PluginContext& context) {
    const AppHandle& app = context.app;
    // A path given to the constructor wins over the one read from the process.
    const std::string executable = m_executable.empty() ? running_executable() : m_executable;
    // The platform layer is built and versioned with the program: its version is the program's.
    const std::string type = bundle_type(executable, PathEnvironment::from_process(), m_package);
    const std::pair<const char*, nlohmann::json> answers[] = {
        {"version", app.version()},
        {"name", app.product_name()},
        {"identifier", app.path().identifier()},
        {"toolkit_version", app.version()},
        {"bundle_type", type},
    };
    // The first command refused ends init with its error; those added before it stay registered.
    for (const auto& [command, value] : answers)
        if (auto added = context.commands.add(context.key(command), CommandThread::Main, answer_with(value));
            !added)
            return added;
    return add_run_event_listeners(context);
}

} // namespace zs
