/*
 * Turns a page's window requests into WindowService calls and answers them through the call's
 * resolver. A record such as Target or SetSize first reads and checks the arguments. A handler
 * that acts on one window then settles its label through target_window, calls the service, and
 * resolves with the result or rejects with the error. query and change build the handlers that
 * differ only in the answer or the operation; init writes out the rest and registers them all for
 * the main thread. Handlers keep no window state between calls: they look the service up anew on
 * every call.
 */
#include "platform/services/window/window_commands.hpp"

#include <cmath>
#include <memory>

namespace zs {

namespace {

// Every command's optional `label`: the window it acts on, the caller's own when absent.
struct Target {
    std::optional<std::string> label;
    static Target read(ArgumentReader& args) { return {.label = args.optional<std::string>("label")}; }
};

// Arguments of "set_size", in physical pixels. Fractions are let through here and rounded by the
// handler.
struct SetSize {
    Target target;
    double width = 0;
    double height = 0;
    static SetSize read(ArgumentReader& args) {
        SetSize out{.target = Target::read(args),
                    .width = args.required<double>("width"),
                    .height = args.required<double>("height")};
        // Written as a negated range test so that NaN, which fails both comparisons, is refused
        // too. The bounds also make the handler's cast safe to reason about: a value from 1 to
        // 16384 rounds to a whole number in that same range, never to 0 or below.
        for (auto [name, value] : {std::pair{"width", out.width}, std::pair{"height", out.height}})
            if (!args.failed() && !(value >= 1 && value <= WindowCommands::max_side))
                args.refuse(name, "must be from 1 to 16384");
        return out;
    }
};

struct SetTitle {
    Target target;
    std::string title;
    static SetTitle read(ArgumentReader& args) {
        SetTitle out{.target = Target::read(args), .title = args.required<std::string>("title")};
        // size() counts bytes, not characters: 2048 letters of two bytes each just fit. The
        // failed() test comes first so that a title that could not be read is not judged as well.
        if (!args.failed() && out.title.size() > WindowCommands::max_title)
            args.refuse("title", "must be at most 4096 bytes long");
        else if (!args.failed() && out.title.find('\0') != std::string::npos)
            args.refuse("title", "must not contain a NUL character");
        return out;
    }
};

// Arguments of "monitor_from_point". There is no range check: negative coordinates are ordinary
// for a monitor left of or above the origin, and a point off every monitor simply finds none.
struct Point {
    double x = 0;
    double y = 0;
    static Point read(ArgumentReader& args) {
        return {.x = args.required<double>("x"), .y = args.required<double>("y")};
    }
};

// The window a call acts on, or the rejection when none has that label. The label the page gave is not
// repeated: it may be anything.
std::optional<std::string> target_window(const CommandCall& call, const Target& target) {
    // Only an absent label falls back to the caller's window; an empty string that was given is
    // looked up as it stands.
    const std::string label = target.label.value_or(call.window_label);
    if (!call.app.services().get<WindowService>().has_window(label)) {
        // The call is answered here, so a caller that gets nullopt must return without touching
        // the resolver again.
        call.resolver.reject("argument 'label' names no window");
        return std::nullopt;
    }
    return label;
}

using StateAnswer = nlohmann::json (*)(const WindowState&);

// A query of one window's state, on the main thread where the windows live.
CommandRegistry::RecordHandler<Target> query(StateAnswer answer) {
    // The function pointer is captured by value, because the handler is called long after init and
    // its local helpers are gone.
    return [answer](const CommandCall& call, Target target) {
        auto label = target_window(call, target);
        if (!label)
            return;
        // The state is optional in its own right, so it is checked even though target_window has
        // just found the label.
        auto state = call.app.services().get<WindowService>().window_state(*label);
        if (!state)
            return call.resolver.reject("argument 'label' names no window");
        call.resolver.resolve(answer(*state));
    };
}

// Builds the handler for an operation that needs nothing but a window. Success answers null, which
// tells the page only that window_op reported no error; the resulting state has to be queried.
CommandRegistry::RecordHandler<Target> change(WindowOp op) {
    return [op](const CommandCall& call, Target target) {
        auto label = target_window(call, target);
        if (!label)
            return;
        if (auto done = call.app.services().get<WindowService>().window_op(*label, op); !done)
            return call.resolver.reject(done.error().message());
        call.resolver.resolve(nullptr);
    };
}

// A missing monitor becomes JSON null, which is an answer and not a rejection.
nlohmann::json optional_monitor(const std::optional<MonitorInfo>& monitor) {
    return monitor ? monitor_json(*monitor) : nlohmann::json(nullptr);
}

} // namespace

// nlohmann::json makes an object of a list whose elements are all pairs starting with a string,
// hence the nested braces; "work_area" is such an object inside the outer one. Pages read these
// keys, so renaming one changes the interface.
nlohmann::json monitor_json(const MonitorInfo& monitor) {
    return {{"name", monitor.name},
            {"position", position_json(monitor.position)},
            {"size", size_json(monitor.size)},
            {"work_area",
             {{"position", position_json(monitor.work_area_position)},
              {"size", size_json(monitor.work_area_size)}}},
            {"scale_factor", monitor.scale_factor}};
}

// The left and top edges belong to a monitor, the right and bottom ones do not. With two monitors
// 1920 wide side by side from x = 0, x = 1919.5 falls on the first and x = 1920 on the second,
// never on both.
std::optional<MonitorInfo> monitor_at(const std::vector<MonitorInfo>& monitors, double x, double y) {
    for (const MonitorInfo& monitor : monitors) {
        // Held as double so the sums below are done in floating point: a negative position added
        // to an unsigned size could wrap around.
        const double left = monitor.position.x;
        const double top = monitor.position.y;
        if (x >= left && x < left + monitor.size.width && y >= top && y < top + monitor.size.height)
            return monitor;
    }
    return std::nullopt;
}

Result<void> WindowCommands::init(const PluginContext& context) {
    CommandRegistry& commands = context.commands;
    // Collects the outcome of every registration, so that one check at the end covers them all.
    std::vector<Result<void>> added;
    auto add_query = [&](const char* command, StateAnswer answer) {
        added.push_back(commands.add<Target>(context.key(command), CommandThread::Main, query(answer)));
    };
    auto add_change = [&](const char* command, WindowOp op) {
        added.push_back(commands.add<Target>(context.key(command), CommandThread::Main, change(op)));
    };

    add_query("inner_position", [](const WindowState& s) { return position_json(s.inner_position); });
    add_query("outer_position", [](const WindowState& s) { return position_json(s.outer_position); });
    add_query("inner_size", [](const WindowState& s) { return size_json(s.inner_size); });
    add_query("outer_size", [](const WindowState& s) { return size_json(s.outer_size); });
    add_query("scale_factor", [](const WindowState& s) { return nlohmann::json(s.scale_factor); });
    add_query("title", [](const WindowState& s) { return nlohmann::json(s.title); });
    // Every theme other than Dark is reported as "light".
    add_query("theme", [](const WindowState& s) {
        return nlohmann::json(s.theme == WindowTheme::Dark ? "dark" : "light");
    });
    add_query("current_monitor", [](const WindowState& s) { return optional_monitor(s.monitor); });
    add_query("is_focused", [](const WindowState& s) { return nlohmann::json(s.focused); });
    add_query("is_maximized", [](const WindowState& s) { return nlohmann::json(s.maximized); });
    add_query("is_minimized", [](const WindowState& s) { return nlohmann::json(s.minimized); });
    add_query("is_visible", [](const WindowState& s) { return nlohmann::json(s.visible); });
    add_query("is_decorated", [](const WindowState& s) { return nlohmann::json(s.decorated); });
    add_query("is_resizable", [](const WindowState& s) { return nlohmann::json(s.resizable); });
    add_query("is_closable", [](const WindowState& s) { return nlohmann::json(s.closable); });
    add_query("is_maximizable", [](const WindowState& s) { return nlohmann::json(s.maximizable); });
    add_query("is_minimizable", [](const WindowState& s) { return nlohmann::json(s.minimizable); });
    add_query("is_always_on_top", [](const WindowState& s) { return nlohmann::json(s.always_on_top); });
    add_query("is_enabled", [](const WindowState& s) { return nlohmann::json(s.enabled); });
    add_query("is_fullscreen", [](const WindowState& s) { return nlohmann::json(s.fullscreen); });

    // "close" asks as the close button does: the window's close-requested handlers may keep it.
    add_change("center", WindowOp::Center);
    add_change("close", WindowOp::Close);
    add_change("hide", WindowOp::Hide);
    add_change("show", WindowOp::Show);
    add_change("minimize", WindowOp::Minimize);
    add_change("unminimize", WindowOp::Unminimize);
    add_change("set_focus", WindowOp::Focus);

    added.push_back(commands.add<Target>(
        context.key("internal_toggle_maximize"), CommandThread::Main,
        [](const CommandCall& call, Target target) {
            auto label = target_window(call, target);
            if (!label)
                return;
            WindowService& windows = call.app.services().get<WindowService>();
            // A window the user may not resize is not maximized either.
            if (auto state = windows.window_state(*label); state && state->resizable)
                if (auto done = windows.window_op(*label, WindowOp::ToggleMaximize); !done)
                    return call.resolver.reject(done.error().message());
            // Also reached when the toggle was skipped, so a window that is not resizable answers
            // null just like one that was toggled.
            call.resolver.resolve(nullptr);
        }));
    added.push_back(commands.add<SetSize>(
        context.key("set_size"), CommandThread::Main, [](const CommandCall& call, SetSize args) {
            auto label = target_window(call, args.target);
            if (!label)
                return;
            // lround takes halves away from zero: 800.5 becomes 801.
            const PhysicalSize size{static_cast<std::uint32_t>(std::lround(args.width)),
                                    static_cast<std::uint32_t>(std::lround(args.height))};
            // Answered once the window has the size, so a query after it sees the new one.
            auto done = call.app.services().get<WindowService>().set_window_size(
                *label, size, [resolver = call.resolver] { resolver.resolve(nullptr); });
            if (!done)
                call.resolver.reject(done.error().message());
        }));
    added.push_back(commands.add<SetTitle>(
        context.key("set_title"), CommandThread::Main, [](const CommandCall& call, SetTitle args) {
            auto label = target_window(call, args.target);
            if (!label)
                return;
            if (auto done =
                    call.app.services().get<WindowService>().set_window_title(*label, std::move(args.title));
                !done)
                return call.resolver.reject(done.error().message());
            call.resolver.resolve(nullptr);
        }));

    added.push_back(
        commands.add(context.key("get_all_windows"), CommandThread::Main, [](const CommandCall& call) {
            call.resolver.resolve(call.app.services().get<WindowService>().window_labels());
        }));
    added.push_back(
        commands.add(context.key("available_monitors"), CommandThread::Main, [](const CommandCall& call) {
            // Starts as an explicit array so that having no monitors answers [] and not null.
            nlohmann::json all = nlohmann::json::array();
            for (const MonitorInfo& monitor : call.app.services().get<WindowService>().monitors())
                all.push_back(monitor_json(monitor));
            call.resolver.resolve(all);
        }));
    added.push_back(
        commands.add(context.key("primary_monitor"), CommandThread::Main, [](const CommandCall& call) {
            call.resolver.resolve(
                optional_monitor(call.app.services().get<WindowService>().primary_monitor()));
        }));
    added.push_back(
        commands.add(context.key("cursor_position"), CommandThread::Main, [](const CommandCall& call) {
            auto position = call.app.services().get<WindowService>().cursor_position();
            if (!position)
                return call.resolver.reject("the display has no pointer");
            call.resolver.resolve(position_json(*position));
        }));
    added.push_back(commands.add<Point>(
        context.key("monitor_from_point"), CommandThread::Main, [](const CommandCall& call, Point point) {
            // The monitors are fetched on each call, so a changed display layout is seen. The
            // point is compared with their positions as given, without scaling.
            auto monitors = call.app.services().get<WindowService>().monitors();
            call.resolver.resolve(optional_monitor(monitor_at(monitors, point.x, point.y)));
        }));

    // Reports the first failure in order of registration. By then the later commands have been
    // tried as well, and nothing here takes back those that were added.
    for (auto& result : added)
        if (!result)
            return result;
    return {};
}

} // namespace zs
