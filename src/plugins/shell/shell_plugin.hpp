#pragma once
// "shell": the hosted page has the desktop's default handler open an address (http, https, mailto and tel
// only), and runs the programs its grant's scope names, each exactly as its scope entry gives it: no
// shell, no argument of the page's own.

#include "platform/app/plugin.hpp"
#include "plugins/shell/program_runner.hpp"
#include "plugins/shell/url_opener.hpp"

#include <cstddef>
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
    explicit ShellPlugin(std::shared_ptr<UrlOpener> opener, ProgramLimits limits = {})
        : m_opener(std::move(opener)), m_limits(limits) {}

    std::string_view name() const override { return "shell"; }
    Result<void> init(const PluginContext& context) override;

private:
    std::shared_ptr<UrlOpener> m_opener;
    ProgramLimits m_limits;
};

inline std::unique_ptr<Plugin> shell_plugin() {
    return std::make_unique<ShellPlugin>(desktop_url_opener());
}

} // namespace zs::plugins
