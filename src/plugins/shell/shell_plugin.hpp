#pragma once
// "shell": the hosted page has the desktop's default handler open an address (http, https, mailto and tel
// only), and runs the programs its grant's scope names, each exactly as its scope entry gives it: no
// shell, no argument of the page's own. Both start programs, so both draw on one budget of launches.

#include "platform/runtime/plugin.hpp"
#include "plugins/shell/program_runner.hpp"
#include "plugins/shell/url_opener.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zs {
struct GrantScope;
}

namespace zs::plugins {

inline constexpr std::size_t kMaxOpenAddress = 32768;
inline constexpr std::size_t kMaxEntryName = 256;
// At most this many programs (handlers opening addresses, executed entries) are started for the pages, all
// of them together, in any rolling window of launch_rate_window: more web views must not mean more launches.
inline constexpr std::size_t launch_rate_max = 10;
inline constexpr std::chrono::seconds launch_rate_window{10};

// `text` as the handler gets it (parsed and serialised, an internationalised host in ACE form) when the
// shell opens such addresses; otherwise the requirement it fails ("must be an http, https, mailto or tel
// address (the scheme 'file' is not opened)").
Result<std::string> openable_address(std::string_view text);

// One allowed entry of an execute scope: the name the page asks for, the program that runs, its arguments.
struct ScopeEntry {
    std::string name;
    std::string program;
    std::vector<std::string> args;

    bool operator==(const ScopeEntry&) const = default;
};

// The entry `name` that one of `scopes` allows and none denies; otherwise why not.
Result<ScopeEntry> find_scope_entry(std::span<const GrantScope* const> scopes, std::string_view name);

// The system whose program an entry names when it means something else, or nothing, here: `open` is
// macOS's opener but a console tool on Debian, `cmd` is Windows's shell. None for any other program.
std::optional<std::string_view> foreign_system(std::string_view program);

class ShellPlugin final : public Plugin {
public:
    // For the launch budget; the steady clock when empty.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit ShellPlugin(std::shared_ptr<UrlOpener> opener, ProgramLimits limits = {}, Clock clock = {});
    ~ShellPlugin() override;

    std::string_view name() const override { return "shell"; }
    Result<void> init(const PluginContext& context) override;

    struct Launches;

private:
    std::shared_ptr<UrlOpener> m_opener;
    ProgramLimits m_limits;
    std::shared_ptr<Launches> m_launches;
};

inline std::unique_ptr<Plugin> shell_plugin() {
    return std::make_unique<ShellPlugin>(desktop_url_opener());
}

} // namespace zs::plugins
