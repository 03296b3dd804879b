/*
 * Converts between a store's entries and its saved text, pricing each entry once so that the sizes
 * can be summed later without serialising again. Text passes through parse_store_text into
 * entries_of, which gives each member to make_entry; store_text goes the other way. Both the
 * pricing and the writing use the same dump, so the counted bytes match the written ones.
 */
#include "plugins/store/store_json.hpp"

#include "platform/core/bounded_json.hpp"
#include "plugins/store/store_limits.hpp"

#include <fmt/format.h>
#include <utility>
#include <vector>

namespace zs::plugins::store {

namespace {

using nlohmann::json;

// Compact output with non-ASCII text kept as UTF-8. The strict handler throws on invalid UTF-8
// instead of replacing it.
std::string dump(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::strict);
}

} // namespace

std::size_t memory_of(const json& value) {
    return json_memory_of(value);
}

Result<Entry> make_entry(const std::string& key, json value) {
    try {
        // For the key a and the value [true] this is 3 + 1 + 6 = 10 bytes. Both costs must be
        // taken before the value is moved into the entry.
        const std::size_t text = dump(json(key)).size() + 1 + dump(value).size();
        const std::size_t memory = json_member_memory(key) + memory_of(value);
        return Entry{.value = std::move(value), .text_bytes = text, .memory_bytes = memory};
    } catch (const json::exception& e) {
        return fail_message(e.what());
    }
}

Totals totals_of(const Entries& entries) {
    Totals totals;
    for (const auto& [key, entry] : entries) {
        totals.entry_text += entry.text_bytes;
        totals.memory += entry.memory_bytes;
    }
    return totals;
}

std::string store_text(const Entries& entries) {
    std::string text = "{";
    for (const auto& [key, entry] : entries) {
        // Only the opening brace is there before the first entry, so a longer text means that a
        // comma is due.
        if (text.size() > 1)
            text += ',';
        text += dump(json(key));
        text += ':';
        text += dump(entry.value);
    }
    text += '}';
    return text;
}

Result<Entries> parse_store_text(std::string_view text) {
    auto value = parse_bounded_json(text, {.max_depth = max_store_depth, .max_memory = max_stores_memory});
    if (!value) {
        switch (value.error()) {
        case JsonFault::TooDeep:
            return fail_message(fmt::format("the file nests values deeper than {} levels", max_store_depth));
        case JsonFault::TooLarge:
            return fail_message(
                fmt::format("the file would take more than {} bytes in memory", max_stores_memory));
        case JsonFault::NotJson:
            break;
        }
        return fail_message("the file is not valid JSON");
    }
    if (!value->is_object())
        return fail_message("the file holds no JSON object");
    return entries_of(std::move(*value));
}

Result<Entries> entries_of(json object) {
    Entries entries;
    // Anything but an object, null included, gives no entries and no failure.
    if (!object.is_object())
        return entries;
    for (auto& [key, value] : object.get_ref<json::object_t&>()) {
        auto entry = make_entry(key, std::move(value));
        if (!entry)
            return fail(entry.error());
        entries.emplace(key, std::move(*entry));
    }
    return entries;
}

} // namespace zs::plugins::store
