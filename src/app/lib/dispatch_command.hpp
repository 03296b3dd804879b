#pragma once
// The command handler: serves the hosted page's nine own commands by name, once the bridge has admitted the
// call. The page's arguments are never read.

#include "platform/app_handle.hpp"
#include "platform/invoke.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace app::lib {

enum class Command : std::uint8_t {
    GetCacheSize,
    ShowMainWindow,
    ClearAppStoreData,
    SetupCompleteSetup,
    ClearHttpCacheOnly,
    SetupCheckAutostart,
    SetupEnableAutostart,
    SetupDisableAutostart,
    ClearAllBrowsingData,
};

// The command whose name is exactly `name`, byte for byte; allocates nothing and compares with at most
// two names, those of the same length.
std::optional<Command> match_command(std::string_view name);

// Answers the call through `resolver` and returns true, or returns false without answering when the name
// is none of the nine. Runs on the main thread; "clear_all_browsing_data" is answered from the task pool.
bool dispatch_command(const zs::AppHandle& app, const zs::InvokeRequest& request,
                      const zs::Resolver& resolver);

} // namespace app::lib
