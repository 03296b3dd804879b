/*
 * Gives the page bytes embedded by assembly as a view whose length comes from the size symbol, not
 * a terminator.
 */
#include "app/setup/setup.hpp"

#include <cstdint>

// Defined in setup_page.S.
extern "C" const char app_setup_page_data[];
extern "C" const std::uint64_t app_setup_page_size;

namespace app::setup {

std::string_view setup_page() {
    return {app_setup_page_data, static_cast<std::size_t>(app_setup_page_size)};
}

} // namespace app::setup
