#pragma once
// "deep-link": the program's links, URLs of the schemes the manifest's settings name
// ({"desktop": {"schemes": [...]}}). The page asks which links this run was started with (get_current);
// the links of a later launch, handed over by the single-instance plugin, reach the page as the event
// "zs:deep-link:open". An argument is a link only when it is one of those schemes, well-formed UTF-8 without
// control characters, at most kMaxDeepLink bytes, with something after the scheme's colon, and readable
// as a URL; every other argument is ignored.

#include "platform/runtime/plugin.hpp"

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zs::plugins {

inline constexpr std::size_t kMaxDeepLink = 32768;
// Its payload is the array of the later launch's links, each in its standard form.
inline constexpr std::string_view kDeepLinkOpenEvent = "zs:deep-link:open";

// The links among `args`, in their order and standard form ("ZelkSolen:X" becomes "zelksolen:X").
std::vector<std::string> deep_links(std::span<const std::string> args, std::span<const std::string> schemes);

// The plugin's links as the other plugins reach them. Safe from any thread.
class DeepLinks {
public:
    static constexpr std::string_view service_name = "deep-link";

    DeepLinks(std::vector<std::string> schemes, std::span<const std::string> launch_args)
        : m_schemes(std::move(schemes)), m_current(deep_links(launch_args, m_schemes)) {}

    // The links this run was started with.
    const std::vector<std::string>& current() const { return m_current; }
    // A later launch's arguments: its links, if any, go to the page's listeners.
    void later_launch(const AppHandle& app, std::span<const std::string> args) const;

private:
    std::vector<std::string> m_schemes;
    std::vector<std::string> m_current;
};

class DeepLinkPlugin final : public Plugin {
public:
    // `launch_args`: this run's arguments without the program's name (process_arguments()). Without
    // schemes in its settings it has no links and provides no DeepLinks.
    explicit DeepLinkPlugin(std::vector<std::string> launch_args = {})
        : m_launch_args(std::move(launch_args)) {}

    std::string_view name() const override { return "deep-link"; }
    Result<void> init(const PluginContext& context) override;

    const std::vector<std::string>& schemes() const { return m_schemes; }

private:
    std::vector<std::string> m_launch_args;
    std::vector<std::string> m_schemes;
};

} // namespace zs::plugins
