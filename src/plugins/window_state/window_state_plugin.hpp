#pragma once
// "window-state": window state saved across runs in ".window-state.json" in the application data
// directory (see window_state_file.hpp), read at start and written again at exit. The window properties it
// records and restores on its own are chosen by a set of flags; with none it restores nothing and records
// nothing, and the file holds only what the hosted page saved through its commands.

#include "platform/runtime/plugin.hpp"
#include "plugins/window_state/window_state_file.hpp"

#include <cstdint>
#include <mutex>

namespace zs::plugins {

class WindowStatePlugin final : public Plugin {
public:
    // The kinds of window state; the page names them by these bits or by name.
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
    // Recording window properties on its own is not built, so any flag is refused. Registers the page's
    // commands and takes in what the file holds (a file that cannot be read is logged and replaced at exit).
    Result<void> init(const PluginContext& context) override;
    // Writes the file; a failure is logged, never fatal.
    void on_exit(const AppHandle& app) override;

    // The state saved for `label`, in place of what was saved for it before; written at exit.
    void save(const std::string& label, window_state::SavedWindow state);

private:
    // Records the kinds of every window's state now and writes the file at once. Main thread.
    Result<void> save_windows(const AppHandle& app, std::uint32_t kinds);
    Result<void> write(const AppHandle& app, const std::string& content);

    Options m_options;
    std::mutex m_mutex;
    window_state::SavedWindows m_saved;
};

} // namespace zs::plugins
