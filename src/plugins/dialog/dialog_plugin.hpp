#pragma once
// "dialog": native message and file dialogs for the hosted page, modal to the calling window, one at a
// time per window. Everything the page sends is checked here, before a dialog is shown; the page learns
// only the button pressed or the paths the user chose.

#include "platform/runtime/plugin.hpp"
#include "plugins/dialog/dialogs.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace zs::plugins {

inline constexpr std::size_t kMaxDialogTitle = 1024;
inline constexpr std::size_t kMaxDialogMessage = 65536;
inline constexpr std::size_t kMaxButtonLabel = 256;
inline constexpr std::size_t kMaxMessageButtons = 3;
inline constexpr std::size_t kMaxFileFilters = 64;
inline constexpr std::size_t kMaxFilterName = 256;
inline constexpr std::size_t kMaxFilterExtensions = 64;
inline constexpr std::size_t kMaxExtension = 32;
inline constexpr std::size_t kMaxDefaultPath = 4096;

// Where a file dialog starts for the page's `default_path`: inside `home` (both as they are on disk, links
// followed) it gives the folder and, when it names no folder, the file name; anything else (outside the
// home, or none given) starts in the home with no name. `home` is an absolute path.
struct StartPlace {
    std::filesystem::path folder;
    std::string file_name;
    bool operator==(const StartPlace&) const = default;
};
StartPlace start_place(const std::filesystem::path& home, std::string_view default_path);

class DialogPlugin final : public Plugin {
public:
    explicit DialogPlugin(std::shared_ptr<Dialogs> dialogs) : m_dialogs(std::move(dialogs)) {}

    std::string_view name() const override { return "dialog"; }
    Result<void> init(const PluginContext& context) override;

private:
    std::shared_ptr<Dialogs> m_dialogs;
    // Labels of the windows with a dialog open; main thread only.
    std::shared_ptr<std::set<std::string, std::less<>>> m_open =
        std::make_shared<std::set<std::string, std::less<>>>();
};

inline std::unique_ptr<Plugin> dialog_plugin() {
    return std::make_unique<DialogPlugin>(desktop_dialogs());
}

} // namespace zs::plugins
