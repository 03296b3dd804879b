/*
 * Keeps a store's entries in step with their accounts: the size of their saved text, the memory
 * charged to a budget shared between stores, and the keys changed since the file was last read or
 * written. Loading, resetting and reloading pass through adopt, which checks both limits before it
 * swaps the entries in; set makes the same checks for a single entry. save compares the file's
 * stamp with the remembered one, merges if someone else wrote the file, and loops until a write
 * goes through or fails. The private helpers adopt and note_change expect the caller to hold the
 * mutex.
 */
#include "plugins/store/store.hpp"

#include "plugins/store/store_limits.hpp"

#include <fmt/format.h>

namespace zs::plugins::store {

namespace {

// A save that keeps meeting a file rewritten between its look and its rename writes anyway the last time.
constexpr int save_attempts = 3;

std::string too_large(const std::string& name) {
    return fmt::format("store {} would be larger than {} bytes", name, max_store_bytes);
}

std::string over_budget(const MemoryBudget& budget) {
    return fmt::format("the loaded stores would hold more than {} bytes in memory", budget.limit());
}

} // namespace

// Compares with what is left rather than adding first, so a huge `bytes` cannot wrap around: with
// a limit of 100 and 70 used, 30 fits and 31 does not. When another thread changes m_used in
// between, the failed exchange reloads `used` and the check runs again.
bool MemoryBudget::take(std::size_t bytes) {
    std::size_t used = m_used.load();
    do {
        if (bytes > m_limit - used)
            return false;
    } while (!m_used.compare_exchange_weak(used, used + bytes));
    return true;
}

Store::Store(std::filesystem::path directory, std::string name, StoreOptions options,
             std::shared_ptr<MemoryBudget> budget)
    : m_directory(std::move(directory)), m_name(std::move(name)), m_options(std::move(options)),
      m_budget(std::move(budget)) {}

// The defaults and the live entries are two separate charges, and both end here. This also covers
// a load that fails after the store was made.
Store::~Store() {
    m_budget->give_back(m_memory + m_defaults_memory);
}

Result<std::shared_ptr<Store>> Store::load(std::filesystem::path directory, std::string name,
                                           StoreOptions options, std::shared_ptr<MemoryBudget> budget) {
    // Built first, because `name` is moved into the store below.
    const std::string prefix = "cannot load store " + name + ": ";
    const std::size_t defaults_memory = totals_of(options.defaults).memory;
    if (!budget->take(defaults_memory))
        return fail_message(prefix + over_budget(*budget));
    std::shared_ptr<Store> store(
        new Store(std::move(directory), std::move(name), std::move(options), budget));
    // From here the destructor returns this charge, so the failure paths below need not.
    store->m_defaults_memory = defaults_memory;

    // Declared after `store`, so that on a failed return the mutex is unlocked before the store
    // that owns it is destroyed.
    std::lock_guard lock(store->m_mutex);
    FileStamp stamp;
    auto entries = store->read_entries(stamp);
    if (!entries)
        return fail_message(prefix + entries.error().message());
    if (auto adopted = store->adopt(std::move(*entries), prefix); !adopted)
        return fail(adopted.error());
    store->m_stamp = stamp;
    return store;
}

Result<Entries> Store::read_entries(FileStamp& stamp) const {
    auto content = read_store_file(m_directory, m_name, max_store_bytes);
    if (!content)
        return fail(content.error());
    // Set even when the text then fails to parse; callers keep it as m_stamp only once the entries
    // have been adopted.
    stamp = content->stamp;
    if (!content->text)
        return m_options.defaults;
    return parse_store_text(*content->text);
}

// Only the difference in memory goes through the budget: going from 300 bytes to 500 takes 200,
// going to 100 gives 200 back. Both checks come before the first change, so a failure leaves the
// entries and accounts as they were.
Result<void> Store::adopt(Entries entries, std::string_view failure_prefix) {
    const Totals totals = totals_of(entries);
    if (store_text_bytes(entries.size(), totals.entry_text) > max_store_bytes)
        return fail_message(std::string(failure_prefix) + too_large(m_name));
    if (totals.memory > m_memory) {
        if (!m_budget->take(totals.memory - m_memory))
            return fail_message(std::string(failure_prefix) + over_budget(*m_budget));
    } else {
        m_budget->give_back(m_memory - totals.memory);
    }
    m_entries = std::move(entries);
    m_entry_text = totals.entry_text;
    m_memory = totals.memory;
    return {};
}

// Once m_replaced is set, single keys no longer matter, since the next save writes every entry. A
// key already recorded is not counted twice in m_changed_bytes.
void Store::note_change(std::string_view key) {
    if (m_replaced || m_changed.contains(key))
        return;
    m_changed.emplace(key);
    m_changed_bytes += key.size();
    // Past a store's worth of changed keys the record would outgrow the store: save it as it is instead.
    if (m_changed_bytes > max_store_bytes) {
        m_replaced = true;
        m_changed.clear();
        m_changed_bytes = 0;
    }
}

std::optional<nlohmann::json> Store::get(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    auto found = m_entries.find(key);
    if (found == m_entries.end())
        return std::nullopt;
    return found->second.value;
}

bool Store::has(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    return m_entries.contains(key);
}

nlohmann::json Store::keys() const {
    std::lock_guard lock(m_mutex);
    nlohmann::json keys = nlohmann::json::array();
    for (const auto& [key, entry] : m_entries)
        keys.push_back(key);
    return keys;
}

nlohmann::json Store::values() const {
    std::lock_guard lock(m_mutex);
    nlohmann::json values = nlohmann::json::array();
    for (const auto& [key, entry] : m_entries)
        values.push_back(entry.value);
    return values;
}

nlohmann::json Store::entries() const {
    std::lock_guard lock(m_mutex);
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& [key, entry] : m_entries)
        entries.push_back(nlohmann::json::array({key, entry.value}));
    return entries;
}

std::size_t Store::length() const {
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

Result<void> Store::set(std::string key, nlohmann::json value) {
    // The entry is built and measured before the lock is taken, so other threads do not wait for
    // that work.
    auto entry = make_entry(key, std::move(value));
    if (!entry)
        return fail(entry.error());
    std::lock_guard lock(m_mutex);
    auto found = m_entries.find(key);
    const bool present = found != m_entries.end();
    if (present && found->second.value == entry->value)
        return {};
    const std::size_t old_text = present ? found->second.text_bytes : 0;
    const std::size_t old_memory = present ? found->second.memory_bytes : 0;
    // The old entry's share leaves before the new one's is added: with 100 bytes in all, replacing
    // an entry of 30 by one of 50 gives 120. A new key has an old share of zero and raises the
    // entry count by one.
    const std::size_t entry_text = m_entry_text - old_text + entry->text_bytes;
    if (store_text_bytes(m_entries.size() + (present ? 0 : 1), entry_text) > max_store_bytes)
        return fail_message(too_large(m_name));
    // Growth is taken before anything changes, as it can be refused; shrinking cannot fail.
    if (entry->memory_bytes > old_memory) {
        if (!m_budget->take(entry->memory_bytes - old_memory))
            return fail_message(over_budget(*m_budget));
    } else {
        m_budget->give_back(old_memory - entry->memory_bytes);
    }
    m_memory = m_memory - old_memory + entry->memory_bytes;
    m_entry_text = entry_text;
    // Must come before the next line, which moves `key` away.
    note_change(key);
    m_entries.insert_or_assign(std::move(key), std::move(*entry));
    return {};
}

bool Store::remove(std::string_view key) {
    std::lock_guard lock(m_mutex);
    auto found = m_entries.find(key);
    if (found == m_entries.end())
        return false;
    // The entry's sizes are read here because erasing it invalidates `found`.
    m_budget->give_back(found->second.memory_bytes);
    m_memory -= found->second.memory_bytes;
    m_entry_text -= found->second.text_bytes;
    m_entries.erase(found);
    note_change(key);
    return true;
}

void Store::clear() {
    std::lock_guard lock(m_mutex);
    // The charge for the defaults stays, since reset may still need them.
    m_budget->give_back(m_memory);
    m_entries.clear();
    m_entry_text = 0;
    m_memory = 0;
    m_replaced = true;
    m_changed.clear();
    m_changed_bytes = 0;
}

Result<void> Store::reset() {
    std::lock_guard lock(m_mutex);
    // Adopts a copy, so the defaults remain for later resets. This can fail on the budget, and
    // then the record of changes is left alone too.
    if (auto adopted = adopt(m_options.defaults, "cannot reset store " + m_name + ": "); !adopted)
        return adopted;
    m_replaced = true;
    m_changed.clear();
    m_changed_bytes = 0;
    return {};
}

Result<void> Store::reload() {
    std::lock_guard lock(m_mutex);
    const std::string prefix = "cannot reload store " + m_name + ": ";
    FileStamp stamp;
    auto entries = read_entries(stamp);
    if (!entries)
        return fail_message(prefix + entries.error().message());
    if (auto adopted = adopt(std::move(*entries), prefix); !adopted)
        return adopted;
    // Stamp and change record follow only after adoption, so after a failed reload the unsaved
    // changes are still known and can be saved.
    m_stamp = stamp;
    m_replaced = false;
    m_changed.clear();
    m_changed_bytes = 0;
    return {};
}

Result<void> Store::save() {
    std::lock_guard lock(m_mutex);
    // Changes from here on ask for a save of their own.
    m_auto_save_claimed = false;
    const std::string prefix = "cannot save store " + m_name + ": ";
    for (int attempt = 1;; ++attempt) {
        auto looked = look_at_store_file(m_directory, m_name);
        if (!looked)
            return fail_message(prefix + looked.error().message());
        // A missing file or a link never counts as ours, so such a store is written even when the
        // page changed nothing.
        const bool file_is_ours = looked->kind == FileStamp::Kind::Regular && *looked == m_stamp;
        if (file_is_ours && !dirty())
            return {};

        // Someone else's file: theirs, but for the keys the page changed.
        std::optional<Entries> merged;
        FileStamp their_stamp;
        if (!file_is_ours && looked->kind == FileStamp::Kind::Regular && !m_replaced) {
            auto theirs = read_store_file(m_directory, m_name, max_store_bytes);
            // An Os error stops the save, since the file may hold keys that could not be read.
            // After another error, or with text that does not parse, `merged` stays empty and the
            // store's own entries replace the file.
            if (!theirs && theirs.error().kind() == Error::Kind::Os)
                return fail_message(prefix + theirs.error().message());
            if (theirs && theirs->text) {
                if (auto parsed = parse_store_text(*theirs->text)) {
                    // Belongs to the content just read, which may be newer than `looked`; in that
                    // case the comparison in write_store_file sends the loop round again.
                    their_stamp = theirs->stamp;
                    merged = std::move(*parsed);
                    // If the file holds a=1, b=2 and c=3 while the page set a to 5 and deleted b,
                    // the result is a=5 and c=3.
                    for (const std::string& key : m_changed) {
                        auto mine = m_entries.find(key);
                        if (mine == m_entries.end())
                            merged->erase(key);
                        else
                            merged->insert_or_assign(key, mine->second);
                    }
                }
            }
        }

        // Nothing of the page's to add: their file is the store now, and stays as it is.
        if (merged && !dirty()) {
            if (auto adopted = adopt(std::move(*merged), prefix); !adopted)
                return adopted;
            m_stamp = their_stamp;
            return {};
        }

        std::optional<Totals> merged_totals;
        std::size_t taken = 0;
        if (merged) {
            merged_totals = totals_of(*merged);
            if (store_text_bytes(merged->size(), merged_totals->entry_text) > max_store_bytes)
                return fail_message(prefix + too_large(m_name));
            // Only growth is taken before the write: from 400 bytes to 1000 takes 600, handed back
            // if the write does not happen. A shrink waits until the write has succeeded, because
            // until then the old entries stay in memory.
            if (merged_totals->memory > m_memory) {
                taken = merged_totals->memory - m_memory;
                if (!m_budget->take(taken))
                    return fail_message(prefix + over_budget(*m_budget));
            }
        }
        const std::string text = store_text(merged ? *merged : m_entries);
        // The last attempt passes no expected stamp, so it either writes or fails and the loop
        // ends there.
        auto written =
            write_store_file(m_directory, m_name, text, attempt < save_attempts ? &*looked : nullptr);
        if (!written || !*written) {
            m_budget->give_back(taken);
            if (!written)
                return fail_message(prefix + written.error().message());
            // The file changed during the write. Entries and change record are untouched, so the
            // next round merges afresh from the newer file.
            continue;
        }

        if (merged) {
            if (merged_totals->memory < m_memory)
                m_budget->give_back(m_memory - merged_totals->memory);
            m_entries = std::move(*merged);
            m_entry_text = merged_totals->entry_text;
            m_memory = merged_totals->memory;
        }
        // The stamp of the file just written, by which the next save recognises it as ours.
        m_stamp = **written;
        m_replaced = false;
        m_changed.clear();
        m_changed_bytes = 0;
        return {};
    }
}

} // namespace zs::plugins::store
