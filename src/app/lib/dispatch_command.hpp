#pragma once
// The command handler: serves the hosted page's nine own commands by name, once the bridge has admitted the
// call. The nine are registered by their bare names in a command registry of their own, which the handler
// looks the name up in, byte for byte; they declare no arguments, so what the page sends is never read.

#include "platform/ipc/invoke.hpp"
#include "platform/runtime/app_handle.hpp"
#include "platform/runtime/command_registry.hpp"

namespace app::lib {

// The nine, registered on first use and closed. Safe from any thread.
const zs::CommandRegistry& program_commands();

// Answers the call through `resolver` and returns true, or returns false without answering when the name
// is none of the nine. Runs on the main thread; "clear_all_browsing_data" is answered from the task pool.
bool dispatch_command(const zs::AppHandle& app, const zs::InvokeRequest& request,
                      const zs::Resolver& resolver);

} // namespace app::lib
