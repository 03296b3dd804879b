/*
 * Exposes scripts linked into the program as string views, without copying; the views stay valid
 * for the life of the process.
 */
#include "platform/ipc/bridge_scripts.hpp"

#include <cstddef>
#include <cstdint>

// Defined in bridge_scripts.S.
extern "C" const char zs_bridge_page_script_data[];
// The length comes from its own symbol, so the data needs no terminating null.
extern "C" const std::uint64_t zs_bridge_page_script_size;
extern "C" const char zs_bridge_relay_script_data[];
extern "C" const std::uint64_t zs_bridge_relay_script_size;
extern "C" const char zs_bridge_global_script_data[];
extern "C" const std::uint64_t zs_bridge_global_script_size;

namespace zs {

std::string_view bridge_page_script() {
    // The explicit cast is needed where size_t is narrower than 64 bits, as braces reject a
    // narrowing conversion.
    return {zs_bridge_page_script_data, static_cast<std::size_t>(zs_bridge_page_script_size)};
}

std::string_view bridge_relay_script() {
    return {zs_bridge_relay_script_data, static_cast<std::size_t>(zs_bridge_relay_script_size)};
}

std::string_view bridge_global_script() {
    return {zs_bridge_global_script_data, static_cast<std::size_t>(zs_bridge_global_script_size)};
}

} // namespace zs
