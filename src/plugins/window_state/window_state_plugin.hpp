#pragma once
// "window-state": window state saved across runs in ".window-state.json" in the application data
// directory, written at exit. The window properties it records and restores on its own are chosen by a
// set of flags; with none it restores nothing and records nothing, and the file holds only what the
// hosted page saved.

#include "platform/app/plugin.hpp"

#include <cstdint>
#include <mutex>

namespace zs::plugins {

class WindowStatePlugin final : public Plugin {
public:
    enum StateFlag : std::uint32_t {
        Size = 1u << 0,
        Position = 1u << 1,
        Maximized = 1u << 2,
        Visible = 1u << 3,
        Decorations = 1u << 4,
        Fullscreen = 1u << 5,
    };
    static constexpr std::uint32_t kAllFlags =
        Size | Position | Maximized | Visible | Decorations | Fullscreen;
    static constexpr const char* kFileName = ".window-state.json";

    struct Options {
        std::uint32_t flags = kAllFlags;
    };

    explicit WindowStatePlugin(Options options) : m_options(options) {}

    std::string_view name() const override { return "window-state"; }
    // Recording window properties on its own is not built yet, so any flag is refused.
    Result<void> init(const PluginContext& context) override;
    // Writes the file; a failure is logged, never fatal.
    void on_exit(const AppHandle& app) override;

    // The state saved for `label`, replacing what was saved for it (the page's save command).
    void save(const std::string& label, nlohmann::json state);

private:
    Options m_options;
    std::mutex m_mutex;
    nlohmann::json m_saved = nlohmann::json::object();
};

} // namespace zs::plugins
