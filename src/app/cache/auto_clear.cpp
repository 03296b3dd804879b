#include "app/cache/auto_clear.hpp"

#include "app/cache/browsing_data.hpp"
#include "app/cache/cache_settings.hpp"
#include "app/cache/clearing_due.hpp"
#include "app/cache/http_cache.hpp"
#include "platform/core/logger.hpp"
#include "platform/fs/fs.hpp"

#include <exception>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace app::cache {

namespace {

constexpr std::string_view log_target = "app_lib::cache";
constexpr std::string_view settings_file_name = "cache-settings.json";
// A handful of keys: a larger file is not a settings file and is left unread.
constexpr std::size_t settings_size_limit = 1024 * 1024;

std::optional<CacheSettings> read_settings(const std::filesystem::path& file) {
    // Bytes that are not UTF-8 are refused by the reader: JSON text is UTF-8.
    auto text = zs::fs::read_file(file, settings_size_limit);
    if (!text)
        return std::nullopt;
    auto settings = parse_cache_settings(*text);
    if (!settings)
        return std::nullopt;
    return std::move(*settings);
}

// The time the due test goes by: the file's, unless the file still holds the time that this task failed
// to replace after its own last clearing.
std::optional<UtcInstant> last_clearing(const std::string& file_time, AutoClearMemory& memory) {
    if (memory.unrecorded) {
        if (memory.unrecorded->file_time == file_time)
            return memory.unrecorded->cleared_at;
        memory.unrecorded.reset(); // written anew since: the file rules again
    }
    auto parsed = parse_rfc3339(file_time);
    if (!parsed)
        return std::nullopt;
    return *parsed;
}

zs::Result<void> clear(const zs::AppHandle& app, const std::string& type) {
    if (type == "all")
        return clear_all_browsing_data(app);
    return clear_http_cache_only_inner(app);
}

// The four keys in alphabetical order, two-space indent, no line break after the closing brace.
zs::Result<void> record_clearing(const std::filesystem::path& file, const CacheSettings& settings,
                                 UtcInstant cleared_at) {
    std::string text;
    try {
        nlohmann::json record = {
            {"auto_clear_enabled", settings.auto_clear_enabled},
            {"auto_clear_interval_hours", settings.auto_clear_interval_hours},
            {"auto_clear_type", settings.auto_clear_type},
            {"last_auto_cleared_at", format_rfc3339_utc(cleared_at)},
        };
        text = record.dump(2);
    } catch (const nlohmann::json::exception& e) {
        return zs::fail_message(e.what());
    }
    return zs::fs::write_file_atomic(file, text);
}

void schedule_check(zs::AppHandle app, AutoClearMemory memory) {
    app.spawn_after(auto_clear_check_interval, [app, memory = std::move(memory)]() mutable {
        try {
            run_auto_clear_check(app, UtcInstant::from(std::chrono::system_clock::now()), memory);
        } catch (const std::exception& e) {
            // The task lives as long as the process: one bad check must not end it.
            zs::log::warn(log_target, fmt::format("Automatic cache clearing check failed: {}", e.what()));
        }
        schedule_check(std::move(app), std::move(memory));
    });
}

} // namespace

void run_auto_clear_check(const zs::AppHandle& app, UtcInstant now, AutoClearMemory& memory) {
    auto directory = app.path().app_data_dir();
    if (!directory)
        return;
    const auto file = *directory / settings_file_name;
    auto settings = read_settings(file);
    if (!settings || !settings->auto_clear_enabled || !settings->last_auto_cleared_at)
        return;
    auto last = last_clearing(*settings->last_auto_cleared_at, memory);
    if (!last || !is_clearing_due(*last, now, settings->auto_clear_interval_hours))
        return;
    if (!clear(app, settings->auto_clear_type))
        return;

    if (auto recorded = record_clearing(file, *settings, now); recorded) {
        memory.unrecorded.reset();
    } else {
        zs::log::warn(log_target, fmt::format("Could not record the automatic cache clearing in {}: {}",
                                              file.string(), recorded.error().message()));
        memory.unrecorded = AutoClearMemory::UnrecordedClearing{*settings->last_auto_cleared_at, now};
    }
    zs::log::info(log_target, fmt::format("Auto-cleared cache (type: {})", settings->auto_clear_type));
}

void start_auto_clear_scheduler(zs::AppHandle app) {
    schedule_check(std::move(app), {});
}

} // namespace app::cache
