#include "app/lib/dispatch_command.hpp"

#include "app/cache/browsing_data.hpp"
#include "app/cache/cache_size.hpp"
#include "app/cache/http_cache.hpp"
#include "app/cache/store_data.hpp"
#include "app/lib/main_window.hpp"
#include "app/setup/setup.hpp"

namespace app::lib {

namespace {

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

} // namespace

std::optional<Command> match_command(std::string_view name) {
    auto either = [&](std::string_view first, Command a, std::string_view second,
                      Command b) -> std::optional<Command> {
        if (name == first)
            return a;
        if (name == second)
            return b;
        return std::nullopt;
    };
    auto only = [&](std::string_view candidate, Command command) -> std::optional<Command> {
        if (name == candidate)
            return command;
        return std::nullopt;
    };
    switch (name.size()) {
    case 14:
        return only("get_cache_size", Command::GetCacheSize);
    case 16:
        return only("show_main_window", Command::ShowMainWindow);
    case 20:
        return either("clear_app_store_data", Command::ClearAppStoreData, "setup_complete_setup",
                      Command::SetupCompleteSetup);
    case 21:
        return either("clear_http_cache_only", Command::ClearHttpCacheOnly, "setup_check_autostart",
                      Command::SetupCheckAutostart);
    case 22:
        return only("setup_enable_autostart", Command::SetupEnableAutostart);
    case 23:
        return either("setup_disable_autostart", Command::SetupDisableAutostart, "clear_all_browsing_data",
                      Command::ClearAllBrowsingData);
    default:
        return std::nullopt;
    }
}

bool dispatch_command(const zs::AppHandle& app, const zs::InvokeRequest& request,
                      const zs::Resolver& resolver) {
    auto command = match_command(request.command);
    if (!command)
        return false;
    switch (*command) {
    case Command::GetCacheSize:
        if (auto size = cache::get_cache_size(app))
            resolver.respond(zs::InvokeResponse::success_json(cache::cache_size_to_json(*size)));
        else
            resolver.reject(size.error().message());
        break;
    case Command::ShowMainWindow:
        reveal_main_window(app);
        resolver.resolve(nullptr);
        break;
    case Command::ClearAppStoreData:
        answer(resolver, cache::clear_app_store_data(app));
        break;
    case Command::SetupCompleteSetup:
        answer(resolver, setup::setup_complete_setup(app));
        break;
    case Command::ClearHttpCacheOnly:
        answer(resolver, cache::clear_http_cache_only_inner(app));
        break;
    case Command::SetupCheckAutostart:
        answer(resolver, setup::setup_check_autostart(app));
        break;
    case Command::SetupEnableAutostart:
        answer(resolver, setup::setup_enable_autostart(app));
        break;
    case Command::SetupDisableAutostart:
        answer(resolver, setup::setup_disable_autostart(app));
        break;
    case Command::ClearAllBrowsingData:
        // Answered from the pool as soon as the request to "main" is posted, before the data is gone.
        app.spawn([app, resolver] { answer(resolver, cache::clear_all_browsing_data(app)); });
        break;
    }
    return true;
}

} // namespace app::lib
