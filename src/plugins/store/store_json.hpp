#pragma once
// A store's content: its entries in the byte order of their keys, what each costs in saved text and in
// memory, the saved text itself (compact JSON, one object) and the strict, bounded reading of that text.

#include "platform/core/error.hpp"

#include <cstddef>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace zs::plugins::store {

struct Entry {
    nlohmann::json value;
    std::size_t text_bytes = 0;   // `"key":value` in the saved text
    std::size_t memory_bytes = 0; // the key and the value in memory
};

using Entries = std::map<std::string, Entry, std::less<>>;

// The entry of `value` under `key`, with its costs. Fails only for text that is not UTF-8, which JSON read
// by this program never holds.
Result<Entry> make_entry(const std::string& key, nlohmann::json value);

// What a value holds in memory, counted as the bridge counts decoded arguments.
std::size_t memory_of(const nlohmann::json& value);

// The saved text's length for entries whose text_bytes add up to `entry_text` ("{}" and the commas).
inline std::size_t store_text_bytes(std::size_t entry_count, std::size_t entry_text) {
    return 2 + entry_text + (entry_count > 0 ? entry_count - 1 : 0);
}

struct Totals {
    std::size_t entry_text = 0;
    std::size_t memory = 0;
};
Totals totals_of(const Entries& entries);

// The saved text: `{"a":1,"b":[true]}`, keys in byte order, nothing around it.
std::string store_text(const Entries& entries);

// Reads a saved text: one JSON object and nothing else (no byte-order mark, no NUL), nested at most
// max_store_depth levels, taking at most max_stores_memory bytes while it is built. Duplicate keys: the
// last one counts. The message of a failure says what is wrong with "the file".
Result<Entries> parse_store_text(std::string_view text);

// The entries of a JSON object, such as a load's defaults.
Result<Entries> entries_of(nlohmann::json object);

} // namespace zs::plugins::store
