#include "app/lib/dispatch_command.hpp"

#include "app/cache/browsing_data.hpp"
#include "app/cache/cache_size.hpp"
#include "app/cache/http_cache.hpp"
#include "app/cache/store_data.hpp"
#include "app/main_window/main_window.hpp"
#include "app/setup/setup.hpp"

namespace app::lib {

namespace {

using zs::CommandCall;
using zs::CommandThread;

// A command that returns nothing: null, or the error's message.
void answer(const zs::Resolver& resolver, const zs::Result<void>& result) {
    if (result)
        resolver.resolve(nullptr);
    else
        resolver.reject(result.error().message());
}

void answer(const zs::Resolver& resolver, const zs::Result<bool>& result) {
    if (result)
        resolver.resolve(*result);
    else
        resolver.reject(result.error().message());
}

// A command that calls `operation` with the application handle and answers what it returns.
template <typename Operation>
zs::CommandRegistry::Handler answering(Operation operation) {
    return [operation](const CommandCall& call) { answer(call.resolver, operation(call.app)); };
}

// The nine are fixed names of ours: a registration that failed would be kept as the registry's failure(),
// which their tests look at.
zs::CommandRegistry register_program_commands() {
    zs::CommandRegistry commands(zs::CommandRegistry::Keys::Bare);
    // The two that walk directory trees run on the pool: a large tree would freeze the window.
    (void)commands.add("get_cache_size", CommandThread::Pool, [](const CommandCall& call) {
        if (auto size = cache::get_cache_size(call.app))
            call.resolver.respond(zs::InvokeResponse::success_json(cache::cache_size_to_json(*size)));
        else
            call.resolver.reject(size.error().message());
    });
    (void)commands.add("show_main_window", CommandThread::Main, [](const CommandCall& call) {
        main_window::reveal_main_window(call.app);
        call.resolver.resolve(nullptr);
    });
    (void)commands.add("clear_app_store_data", CommandThread::Main, answering(cache::clear_app_store_data));
    (void)commands.add("setup_complete_setup", CommandThread::Main, answering(setup::setup_complete_setup));
    (void)commands.add("clear_http_cache_only", CommandThread::Pool,
                       answering(cache::clear_http_cache_only_inner));
    (void)commands.add("setup_check_autostart", CommandThread::Main, answering(setup::setup_check_autostart));
    (void)commands.add("setup_enable_autostart", CommandThread::Main,
                       answering(setup::setup_enable_autostart));
    (void)commands.add("setup_disable_autostart", CommandThread::Main,
                       answering(setup::setup_disable_autostart));
    // Answered from the pool as soon as the request to "main" is posted, before the data is gone.
    (void)commands.add("clear_all_browsing_data", CommandThread::Pool,
                       answering(cache::clear_all_browsing_data));
    commands.close();
    return commands;
}

} // namespace

const zs::CommandRegistry& program_commands() {
    static const zs::CommandRegistry commands = register_program_commands();
    return commands;
}

bool dispatch_command(const zs::AppHandle& app, const zs::InvokeRequest& request,
                      const zs::Resolver& resolver) {
    return program_commands().dispatch(app, request, resolver);
}

} // namespace app::lib
