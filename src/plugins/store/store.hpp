#pragma once
// One loaded key-value store: its entries in memory, the file they are saved to, and what the page has
// changed since the store last read or wrote that file.
//
// A save writes the store's entries, unless the file has been replaced or rewritten behind the store's back
// since (the automatic cache clearing rewrites "cache-settings.json" so): then the file is read again, and
// only the keys the page has set or deleted since take the page's value or go; every other key keeps the
// file's value, and the store takes that merged content as its own. Setting a key to the value it holds is
// no change. A clear or a reset is a change of every key: the store's entries are saved as they are. A
// missing file, a link or a file that is no store is replaced by the store's entries. (Past a store's
// worth of changed keys between saves, the record of them gives way to saving the entries as they are.)
//
// Every method is safe from any thread; each takes the store's own lock, file work included.

#include "platform/core/error.hpp"
#include "plugins/store/store_file.hpp"
#include "plugins/store/store_json.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zs::plugins::store {

// What all loaded stores may hold in memory together.
class MemoryBudget {
public:
    explicit MemoryBudget(std::size_t limit) : m_limit(limit) {}

    // Takes `bytes` when they fit; false (taking nothing) when they do not.
    bool take(std::size_t bytes);
    void give_back(std::size_t bytes) { m_used.fetch_sub(bytes); }
    std::size_t limit() const { return m_limit; }

private:
    std::atomic<std::size_t> m_used{0};
    const std::size_t m_limit;
};

struct StoreOptions {
    Entries defaults; // the content of a store whose file does not exist, and what reset restores
    std::optional<std::chrono::milliseconds> auto_save; // the wait before a save after a change
};

class Store {
public:
    // Reads the store `name` (a good store name) from `directory`: the file's entries, or the defaults
    // when there is no file (a link counts as none). Fails with a readable message ("cannot load store
    // <name>: ...") when the file cannot be read or is no store, or the budget cannot hold it.
    static Result<std::shared_ptr<Store>> load(std::filesystem::path directory, std::string name,
                                               StoreOptions options, std::shared_ptr<MemoryBudget> budget);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const std::string& name() const { return m_name; }
    const std::optional<std::chrono::milliseconds>& auto_save() const { return m_options.auto_save; }

    std::optional<nlohmann::json> get(std::string_view key) const;
    bool has(std::string_view key) const;
    nlohmann::json keys() const;    // an array of the keys
    nlohmann::json values() const;  // an array of the values, in the keys' order
    nlohmann::json entries() const; // an array of [key, value] pairs
    std::size_t length() const;

    // Fails, changing nothing, when the saved text would pass max_store_bytes or the budget cannot hold it.
    Result<void> set(std::string key, nlohmann::json value);
    // Whether the key was there.
    bool remove(std::string_view key);
    void clear();
    Result<void> reset();
    // Reads the file again, dropping unsaved changes; as load does, and changing nothing when it fails.
    Result<void> reload();
    // See the rule above. Without a change of the page's, nothing is written: the file already holds the
    // store, or, changed behind its back, becomes what the store holds.
    Result<void> save();

    // For automatic saves: the first change after a save claims the one save that is then scheduled.
    bool claim_auto_save() { return !m_auto_save_claimed.exchange(true); }

private:
    Store(std::filesystem::path directory, std::string name, StoreOptions options,
          std::shared_ptr<MemoryBudget> budget);

    bool dirty() const { return m_replaced || !m_changed.empty(); }
    void note_change(std::string_view key);
    // Swaps in `entries` when the budget can hold them; the store's accounts follow.
    Result<void> adopt(Entries entries, std::string_view failure_prefix);
    Result<Entries> read_entries(FileStamp& stamp) const;

    const std::filesystem::path m_directory;
    const std::string m_name;
    const StoreOptions m_options;
    const std::shared_ptr<MemoryBudget> m_budget;
    std::size_t m_defaults_memory = 0;

    mutable std::mutex m_mutex;
    Entries m_entries;
    std::size_t m_entry_text = 0;
    std::size_t m_memory = 0;
    FileStamp m_stamp;                            // the file as the store last read or wrote it
    std::set<std::string, std::less<>> m_changed; // keys set or deleted since
    std::size_t m_changed_bytes = 0;
    bool m_replaced = false; // cleared or reset since
    std::atomic<bool> m_auto_save_claimed{false};
};

} // namespace zs::plugins::store
