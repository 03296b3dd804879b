#pragma once
// The page-side scripts of the command bridge, as compiled in. Safe from any thread.

#include <string_view>

namespace zs {

// Injected at document start into every frame: window.__ZS_INTERNALS__.invoke(command, args).
std::string_view bridge_page_script();
// Injected into the top frame's isolated world: relays calls to the native message handler.
std::string_view bridge_relay_script();
// Injected after the page script when the manifest asks for the global object window.__ZS__.
std::string_view bridge_global_script();

// The isolated world and the name of its message handler.
inline constexpr const char* bridge_relay_world = "zs-bridge";
inline constexpr const char* bridge_relay_handler = "__zs_bridge";

} // namespace zs
