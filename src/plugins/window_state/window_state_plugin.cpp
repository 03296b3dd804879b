/*
 * Lets a page save the state of the windows and restore one of them, and keeps what was saved
 * across runs. The map m_saved starts from the file, is changed under m_mutex by save and
 * save_windows, and goes back to the file at exit. The save command merges the windows' present
 * state into that map and writes at once. The restore command does not use the map: it reads the
 * file again and hands the placement worked out from it to the window service.
 */
#include "plugins/window_state/window_state_plugin.hpp"

#include "platform/core/logger.hpp"
#include "platform/fs/fs.hpp"
#include "platform/services/window/window_service.hpp"
#include "plugins/window_state/window_placement.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace zs::plugins {

namespace {

using window_state::SavedWindow;

constexpr std::string_view log_target = "zs::window_state";

// The names a page may use in a `flags` array. The refusal text in read_kinds lists them again, so
// a new kind has to be added to both.
constexpr std::array<std::pair<std::string_view, WindowStatePlugin::StateFlag>, 6> kind_names{{
    {"size", WindowStatePlugin::Size},
    {"position", WindowStatePlugin::Position},
    {"maximized", WindowStatePlugin::Maximized},
    {"visible", WindowStatePlugin::Visible},
    {"decorated", WindowStatePlugin::Decorations},
    {"fullscreen", WindowStatePlugin::Fullscreen},
}};

// `flags`: the kinds as the sum of their bits, or as an array of their names; absent or null, every kind.
std::uint32_t read_kinds(ArgumentReader& args) {
    // A null default makes an absent `flags` and an explicit null the same case.
    const auto flags = args.optional<nlohmann::json>("flags", nullptr);
    if (args.failed() || flags.is_null())
        return WindowStatePlugin::kAllFlags;
    // Six kinds make 63 the highest sum: 5 is Size (1) plus Maximized (4), and 64 is refused.
    if (flags.is_number_unsigned() && flags.get<std::uint64_t>() <= WindowStatePlugin::kAllFlags)
        return static_cast<std::uint32_t>(flags.get<std::uint64_t>());
    // A non-negative number can also be held as a signed one, which the test above does not match.
    if (flags.is_number_integer() && !flags.is_number_unsigned() && flags.get<std::int64_t>() >= 0 &&
        flags.get<std::int64_t>() <= WindowStatePlugin::kAllFlags)
        return static_cast<std::uint32_t>(flags.get<std::int64_t>());
    if (!flags.is_array()) {
        args.refuse("flags", "must be an integer from 0 to 63 or an array of kind names");
        return 0;
    }
    // An empty array ends as 0, no kind at all, unlike an absent `flags`. Repeated names do no
    // harm, because the bits are joined with OR: "size" twice is still 1.
    std::uint32_t kinds = 0;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        const nlohmann::json& name = flags[i];
        // The type is tested before the string is taken, since get_ref throws on any other type.
        // An element that is not a string thus matches no name and is refused with its index.
        const auto* known = std::find_if(kind_names.begin(), kind_names.end(), [&](const auto& kind) {
            return name.is_string() && name.get_ref<const std::string&>() == kind.first;
        });
        if (known == kind_names.end()) {
            args.refuse(
                "flags[" + std::to_string(i) + "]",
                "must be one of 'size', 'position', 'maximized', 'visible', 'decorated', 'fullscreen'");
            return 0;
        }
        kinds |= known->second;
    }
    return kinds;
}

struct SaveArgs {
    std::uint32_t kinds = 0;
    static SaveArgs read(ArgumentReader& args) { return {.kinds = read_kinds(args)}; }
};

// An absent label stays empty here; the restore command then takes the window the call came from.
struct RestoreArgs {
    std::optional<std::string> label;
    std::uint32_t kinds = 0;
    static RestoreArgs read(ArgumentReader& args) {
        auto label = args.optional<std::string>("label");
        return {.label = std::move(label), .kinds = read_kinds(args)};
    }
};

Result<std::filesystem::path> state_file(const AppHandle& app) {
    auto dir = app.path().app_data_dir();
    if (!dir)
        return fail(dir.error());
    return *dir / WindowStatePlugin::kFileName;
}

// Reads the disk on each call. A state passed to save() is therefore not found here until
// save_windows or on_exit has written it.
Result<window_state::SavedWindows> read_saved(const AppHandle& app) {
    auto path = state_file(app);
    if (!path)
        return fail(path.error());
    return window_state::read_state_file(*path);
}

} // namespace

Result<void> WindowStatePlugin::init(const PluginContext& context) {
    // Options sets every flag by default, so a registration has to pass flags = 0 explicitly. The
    // test comes first, before the file is read or a command is added.
    if (m_options.flags != 0)
        return fail_message("recording window properties is not supported yet; register with no state flags");

    // What earlier runs saved stays until the page saves over it.
    if (auto earlier = read_saved(context.app))
        m_saved = std::move(*earlier);
    else
        log::warn(log_target, "starting without saved window state: " + earlier.error().message());

    CommandRegistry& commands = context.commands;
    std::vector<Result<void>> added;
    added.push_back(commands.add(context.key("filename"), CommandThread::Main,
                                 [](const CommandCall& call) { call.resolver.resolve(kFileName); }));
    // The handler captures `this`, so the plugin must outlive the registry's use of it. It is
    // bound to the main thread because save_windows has to run there.
    added.push_back(commands.add<SaveArgs>(context.key("save_window_state"), CommandThread::Main,
                                           [this](const CommandCall& call, SaveArgs args) {
                                               if (auto saved = save_windows(call.app, args.kinds); !saved)
                                                   return call.resolver.reject(saved.error().message());
                                               call.resolver.resolve(nullptr);
                                           }));
    added.push_back(commands.add<RestoreArgs>(
        context.key("restore_state"), CommandThread::Main, [](const CommandCall& call, RestoreArgs args) {
            WindowService& windows = call.app.services().get<WindowService>();
            const std::string label = args.label.value_or(call.window_label);
            // The window is looked up before the file is read, so an unknown label is rejected
            // without touching the disk.
            auto now = windows.window_state(label);
            // The label is not repeated: it may be anything.
            if (!now)
                return call.resolver.reject("argument 'label' names no window");
            auto saved = read_saved(call.app);
            if (!saved)
                return call.resolver.reject(saved.error().message());
            auto entry = saved->find(label);
            if (entry == saved->end())
                return call.resolver.resolve(nullptr); // nothing saved for it: it stays as it is
            const WindowPlacement placement =
                window_state::placement_for(entry->second, args.kinds, *now, windows.monitors());
            // Success is answered from the callback, not when place_window returns. The callback
            // has its own copy of the resolver and so does not depend on `call` still existing
            // when it runs.
            auto placed = windows.place_window(label, placement,
                                               [resolver = call.resolver] { resolver.resolve(nullptr); });
            if (!placed)
                call.resolver.reject(placed.error().message());
        }));
    // Each command has been tried by now; the first failure in order of adding is the one
    // returned.
    for (auto& result : added)
        if (!result)
            return result;
    return {};
}

// Replaces the whole entry: a kind left empty in `state` is lost, where save_windows would keep
// it.
void WindowStatePlugin::save(const std::string& label, SavedWindow state) {
    std::lock_guard lock(m_mutex);
    m_saved[label] = std::move(state);
}

Result<void> WindowStatePlugin::save_windows(const AppHandle& app, std::uint32_t kinds) {
    WindowService& windows = app.services().get<WindowService>();
    // Held from the copy to the assignment at the end, disk write included. Otherwise a state that
    // save() stored in between would be overwritten by the older copy.
    std::lock_guard lock(m_mutex);
    window_state::SavedWindows saved = m_saved;
    // Windows that are not open now keep the entries they had, and one whose state cannot be had
    // is passed over.
    for (const std::string& label : windows.window_labels())
        if (auto state = windows.window_state(label)) {
            // The earlier entry is the base for capture, so saving only the position leaves a
            // saved size in place.
            auto before = saved.find(label);
            saved[label] =
                window_state::capture(*state, kinds, before == saved.end() ? SavedWindow{} : before->second);
        }
    // Kept only once written, so memory and file agree.
    if (auto written = write(app, window_state::state_text(saved)); !written)
        return written;
    m_saved = std::move(saved);
    return {};
}

// Takes no lock itself: save_windows calls it with m_mutex held, and locking that again would be
// undefined.
Result<void> WindowStatePlugin::write(const AppHandle& app, const std::string& content) {
    auto path = state_file(app);
    if (!path)
        return fail(path.error());
    // The data directory may not exist yet when the first state is written.
    if (auto created = fs::create_dir_all(path->parent_path()); !created)
        return fail_message("cannot create " + path->parent_path().string() + ": " +
                            created.error().message());
    if (auto written = fs::write_file_atomic(*path, content); !written)
        return fail_message("cannot write the window state file " + path->string() + ": " +
                            written.error().message());
    return {};
}

void WindowStatePlugin::on_exit(const AppHandle& app) {
    std::string content;
    {
        // Only the text is made under the lock; the slower disk write follows without it.
        std::lock_guard lock(m_mutex);
        content = window_state::state_text(m_saved);
    }
    if (auto written = write(app, content); !written)
        log::error(log_target, "failed to save window state: " + written.error().message());
}

} // namespace zs::plugins
