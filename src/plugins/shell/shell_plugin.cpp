/*
 * Two pool commands let the page open an address or run a program named in its scope. For an
 * address, the argument reader validates and normalises the text before the handler passes it to
 * the opener. For a program, the handler looks up the scope entry by name, checks the page's
 * arguments and the target system, runs the program and answers with its outcome as JSON. Both
 * handlers draw on one shared launch allowance, taken only after the other checks have passed, so
 * a request refused by those checks uses none of it.
 */
#include "plugins/shell/shell_plugin.hpp"

#include "platform/ipc/command_authority.hpp"
#include "platform/ipc/url.hpp"
#include "plugins/rate_limit.hpp"
#include "plugins/shell/idn_host.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <mutex>

namespace zs::plugins {

namespace {

constexpr std::array<std::string_view, 4> openable_schemes{"http", "https", "mailto", "tel"};

// The cast matters where char is signed: the UTF-8 byte 0xC3 would read as -61 and count as a
// control character. With it, bytes from 0x80 up pass.
bool has_control_character(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; });
}

struct OpenArguments {
    // The parsed URL written out again, not the page's own text, so the opener receives the form
    // that was checked.
    std::string address;
    static OpenArguments read(ArgumentReader& args) {
        const std::string path = args.required<std::string>("path");
        if (args.failed())
            return {};
        // Checked before parsing: the parser would drop a line break or tab unseen.
        if (path.size() > kMaxOpenAddress)
            args.refuse("path", fmt::format("must be at most {} bytes long", kMaxOpenAddress));
        else if (has_control_character(path))
            args.refuse("path", "must not hold control characters");
        else if (auto address = openable_address(path); !address)
            args.refuse("path", address.error().message());
        else
            return {.address = std::move(*address)};
        return {};
    }
};

struct ExecuteArguments {
    std::string name;
    // Absent and empty differ. Absent accepts the entry's arguments as they are; an empty list
    // must equal them, so it is refused for an entry that has any.
    std::optional<std::vector<std::string>> args;
    static ExecuteArguments read(ArgumentReader& args) {
        ExecuteArguments read{.name = args.required<std::string>("program"),
                              .args = args.optional<std::vector<std::string>>("args")};
        if (read.name.size() > kMaxEntryName)
            args.refuse("program", fmt::format("must be at most {} bytes long", kMaxEntryName));
        return read;
    }
};

// An allow or deny entry as a scope holds it; none when it is not one of an entry's form.
std::optional<ScopeEntry> entry_of(const nlohmann::json& value) {
    if (!value.is_object())
        return std::nullopt;
    auto name = value.find("name");
    auto program = value.find("cmd");
    auto args = value.find("args");
    if (name == value.end() || !name->is_string() || program == value.end() || !program->is_string())
        return std::nullopt;
    // A missing or null args means no arguments. One element that is not a string voids the whole
    // entry, because dropping it would run the program with a different command line.
    ScopeEntry entry{.name = *name, .program = *program, .args = {}};
    if (args != value.end() && !args->is_null()) {
        if (!args->is_array())
            return std::nullopt;
        for (const nlohmann::json& arg : *args) {
            if (!arg.is_string())
                return std::nullopt;
            entry.args.push_back(arg);
        }
    }
    return entry;
}

// Looks at the name alone, whatever else the value holds. A deny entry therefore needs no cmd to
// take effect, and a malformed allow entry is still found and can be reported as such.
bool names(const nlohmann::json& value, std::string_view name) {
    if (!value.is_object())
        return false;
    auto found = value.find("name");
    return found != value.end() && found->is_string() && found->get_ref<const std::string&>() == name;
}

// All four keys are present in each answer. A normal end with status 0 gives code 0 and signal
// null; a program killed by signal 9 gives code null and signal 9.
nlohmann::json answer(const ProgramOutcome& outcome) {
    return {{"code", outcome.code ? nlohmann::json(*outcome.code) : nlohmann::json(nullptr)},
            {"signal", outcome.signal ? nlohmann::json(*outcome.signal) : nlohmann::json(nullptr)},
            {"stdout", outcome.out},
            {"stderr", outcome.err}};
}

} // namespace

// Held through a shared pointer by the plugin and both handlers, which may run on several pool
// threads at once. The mutex is needed because RateLimit does no locking of its own.
struct ShellPlugin::Launches {
    Clock clock;
    std::mutex mutex;
    RateLimit limit{launch_rate_max, launch_rate_window};

    // Counts one launch, or says why there is none. Any thread.
    Result<void> take() {
        // The clock is read under the lock, so times from a steady clock enter the limit in order.
        // RateLimit expires from the front of its queue and relies on that order.
        std::lock_guard lock(mutex);
        // The key is the same for each call, so opened addresses and started programs count
        // together.
        if (limit.take("", 1, clock()))
            return {};
        return fail_message(fmt::format("more than {} programs started in {} seconds: nothing was started; "
                                        "try again later",
                                        launch_rate_max, launch_rate_window.count()));
    }
};

ShellPlugin::ShellPlugin(std::shared_ptr<UrlOpener> opener, ProgramLimits limits, Clock clock)
    : m_opener(std::move(opener)), m_limits(limits), m_launches(std::make_shared<Launches>()) {
    // Without a clock from the caller, the steady clock is used, which changes to the system time
    // do not move.
    m_launches->clock = clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); };
}

ShellPlugin::~ShellPlugin() = default;

Result<std::string> openable_address(std::string_view text) {
    constexpr std::string_view kinds = "must be an http, https, mailto or tel address";
    auto url = Url::parse(text, idn_domain_to_ascii);
    if (!url)
        return fail_message(fmt::format("{} ({})", kinds, url.error().message()));
    if (std::find(openable_schemes.begin(), openable_schemes.end(), url->scheme()) == openable_schemes.end())
        return fail_message(fmt::format("{} (the scheme '{}' is not opened)", kinds, url->scheme()));
    return url->href();
}

// The deny lists of all scopes are searched before any allow list, so a denial in the last scope
// beats a permission in the first. Among the allow lists the first entry with the name decides: if
// it is malformed the search fails there and does not try a later one of the same name. With no
// scopes at all, nothing is found.
Result<ScopeEntry> find_scope_entry(std::span<const GrantScope* const> scopes, std::string_view name) {
    for (const GrantScope* scope : scopes)
        for (const nlohmann::json& denied : scope->deny)
            if (names(denied, name))
                return fail_message(fmt::format("the scope denies the entry '{}'", name));
    for (const GrantScope* scope : scopes)
        for (const nlohmann::json& allowed : scope->allow)
            if (names(allowed, name)) {
                if (auto entry = entry_of(allowed))
                    return *entry;
                return fail_message(
                    fmt::format("the scope's entry '{}' is not one of name, cmd and args", name));
            }
    return fail_message(fmt::format("no scope entry is named '{}'", name));
}

std::optional<std::string_view> foreign_system(std::string_view program) {
    // Keeps what follows the last slash: "/usr/bin/open" gives "open". Without a slash, rfind
    // returns npos, and adding 1 wraps to 0, so the whole string is compared.
    const std::string_view file = program.substr(program.rfind('/') + 1);
    if (file == "open" || file == "osascript")
        return "macOS";
    if (file == "cmd" || file == "cmd.exe")
        return "Windows";
    return std::nullopt;
}

Result<void> ShellPlugin::init(const PluginContext& context) {
    // The handlers capture shared pointers and a copy of the limits, not the plugin, so what they
    // use stays alive while a call is running.
    if (auto added = context.commands.add<OpenArguments>(
            context.key("open"), CommandThread::Pool,
            [opener = m_opener, launches = m_launches](const CommandCall& call, OpenArguments args) {
                // Counted before the opener is asked, so an address that then fails to open has
                // still used one launch.
                if (auto launch = launches->take(); !launch)
                    return call.resolver.reject(launch.error().message());
                // The outcome arrives through a callback, so the call is captured by value and
                // does not depend on the handler's own copy still existing.
                opener->open(args.address, [call](Result<void> opened) {
                    if (opened)
                        call.resolver.resolve(nullptr);
                    else
                        call.resolver.reject(opened.error().message());
                });
            });
        !added)
        return added;
    return context.commands.add<ExecuteArguments>(
        context.key("execute"), CommandThread::Pool,
        [limits = m_limits, launches = m_launches](const CommandCall& call, ExecuteArguments args) {
            // Captures by reference, which is enough because it is used only while this handler
            // runs.
            auto refuse = [&](std::string_view why) { call.resolver.reject(why); };
            Result<ScopeEntry> entry = find_scope_entry(call.scopes, args.name);
            if (!entry)
                return refuse(entry.error().message());
            // The page may repeat the entry's arguments but not alter them: for an entry with
            // "-l", sending "-l" passes, while "-a" or "-l" twice is refused.
            if (args.args && *args.args != entry->args)
                return refuse(fmt::format("the entry '{}' runs with the arguments its scope gives: the page "
                                          "cannot add or change them",
                                          entry->name));
            if (auto system = foreign_system(entry->program))
                return refuse(fmt::format("the entry '{}' runs '{}', a program of {}, not of this system: "
                                          "nothing was run",
                                          entry->name, entry->program, *system));
            if (auto launch = launches->take(); !launch)
                return refuse(launch.error().message());
            // The program comes first as argv[0]; what runs is built from the scope's entry alone,
            // with nothing taken from the page's text.
            std::vector<std::string> argv{entry->program};
            argv.insert(argv.end(), entry->args.begin(), entry->args.end());
            // Blocks this pool thread until the program ends or its deadline passes.
            Result<ProgramOutcome> outcome = run_program(argv, limits);
            if (!outcome)
                return refuse(outcome.error().message());
            // A program that ran and failed still resolves: exit status 1 is a result for the page
            // to read. Rejection is kept for runs that gave no outcome.
            call.resolver.resolve(answer(*outcome));
        });
}

} // namespace zs::plugins
