// Feeds arbitrary bytes to the cache settings reader. Beyond memory and undefined-behaviour faults it checks
// that whatever the reader accepts is valid JSON agreeing with a plain parse of the same text, and that the
// record written back as the pretty object reads again as the same record.

#include "app/cache/cache_settings.hpp"

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

namespace {

using app::cache::CacheSettings;
using nlohmann::json;

void require(bool condition) {
    if (!condition)
        std::abort();
}

constexpr const char* keys[] = {"auto_clear_enabled", "auto_clear_interval_hours", "auto_clear_type",
                                "last_auto_cleared_at"};

// The record a plain parse gives, taking the value at each field's key or position.
CacheSettings from_document(const json& document) {
    CacheSettings settings;
    auto value = [&](std::size_t i) -> const json* {
        if (document.is_object()) {
            auto found = document.find(keys[i]);
            return found == document.end() ? nullptr : &*found;
        }
        return i < document.size() ? &document[i] : nullptr;
    };
    if (auto v = value(0))
        settings.auto_clear_enabled = v->get<bool>();
    if (auto v = value(1))
        settings.auto_clear_interval_hours = v->get<std::uint64_t>();
    if (auto v = value(2))
        settings.auto_clear_type = v->get<std::string>();
    if (auto v = value(3); v && !v->is_null())
        settings.last_auto_cleared_at = v->get<std::string>();
    return settings;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto read = app::cache::parse_cache_settings(text);
    if (!read) {
        require(!read.error().message().empty());
        return 0;
    }
    require(!text.starts_with("\xEF\xBB\xBF") && text.find('\0') == text.npos);
    require(json::accept(text));
    json document = json::parse(text);
    require(document.is_object() || (document.is_array() && document.size() <= 4));
    require(from_document(document) == *read);

    const CacheSettings& settings = *read;
    json rewritten = {
        {keys[0], settings.auto_clear_enabled},
        {keys[1], settings.auto_clear_interval_hours},
        {keys[2], settings.auto_clear_type},
        {keys[3], settings.last_auto_cleared_at ? json(*settings.last_auto_cleared_at) : json()}};
    auto again = app::cache::parse_cache_settings(rewritten.dump(2));
    require(again && *again == settings);
    return 0;
}
