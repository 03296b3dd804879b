#pragma once
// The built-in service "path": the page's POSIX path arithmetic (posix_path.hpp) and the directories it
// may ask for by name (base_directory.hpp), under the keys "plugin:path|<command>". Holds no state: each
// call reads what it needs from the application. See docs/page-api.md for the page's contract.

#include "platform/runtime/plugin.hpp"

#include <cstddef>

namespace zs {

// The longest path a page may send, and the most parts (and bytes in all) join and resolve take.
inline constexpr std::size_t max_page_path_bytes = 64 * 1024;
inline constexpr std::size_t max_page_path_parts = 1000;

class PathCommands final : public Plugin {
public:
    std::string_view name() const override { return "path"; }
    Result<void> init(const PluginContext& context) override;
};

} // namespace zs
