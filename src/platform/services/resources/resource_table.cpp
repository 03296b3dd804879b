/*
 * Keeps the resources of each web view's pages and counts them against a bound on entries and
 * bytes. Room is reserved first, add_entry turns it into an entry with an id, and close or drop
 * takes the entry out again. Bytes are counted per address in the share's held map, so entries and
 * claims on the same address count once. One mutex guards the entries and shares, and the
 * destructors of Reservation and Hold take it too, so a live one must not end while it is locked.
 * A share's generation tells claims and rooms of a page that has gone from those of its successor.
 */
#include "platform/services/resources/resource_table.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <utility>
#include <vector>

namespace zs {

ResourceTable::Reservation::Reservation(std::shared_ptr<ResourceTable> table, std::string label,
                                        std::uint64_t bytes, std::uint64_t generation)
    : m_table(std::move(table)), m_label(std::move(label)), m_bytes(bytes), m_generation(generation) {}

// Moving leaves the other without a table, so its destructor does nothing. That lets reserve move
// one into its result while it still holds the mutex.
ResourceTable::Reservation::Reservation(Reservation&& other) noexcept
    : m_table(std::move(other.m_table)), m_label(std::move(other.m_label)), m_bytes(other.m_bytes),
      m_generation(other.m_generation) {}

ResourceTable::Reservation& ResourceTable::Reservation::operator=(Reservation&& other) noexcept {
    if (this != &other) {
        // The room held so far goes back before its label and size are overwritten; otherwise it
        // would stay counted for good.
        release();
        m_table = std::move(other.m_table);
        m_label = std::move(other.m_label);
        m_bytes = other.m_bytes;
        m_generation = other.m_generation;
    }
    return *this;
}

ResourceTable::Reservation::~Reservation() {
    release();
}

// The table pointer is moved out first, so a second release finds none. The local copy keeps the
// table alive until give_back has unlocked its mutex.
void ResourceTable::Reservation::release() {
    if (auto table = std::move(m_table))
        table->give_back(*this);
}

ResourceTable::Hold::Hold(std::weak_ptr<ResourceTable> table, std::string label, const void* key,
                          std::uint64_t generation)
    : m_table(std::move(table)), m_label(std::move(label)), m_key(key), m_generation(generation) {}

ResourceTable::Hold::Hold(Hold&& other) noexcept
    : m_table(std::move(other.m_table)), m_label(std::move(other.m_label)),
      m_own_key(std::move(other.m_own_key)), m_key(std::exchange(other.m_key, nullptr)),
      m_generation(other.m_generation) {}

ResourceTable::Hold& ResourceTable::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        release();
        m_table = std::move(other.m_table);
        m_label = std::move(other.m_label);
        m_own_key = std::move(other.m_own_key);
        m_key = std::exchange(other.m_key, nullptr);
        m_generation = other.m_generation;
    }
    return *this;
}

ResourceTable::Hold::~Hold() {
    release();
}

// Clearing the key makes this work once only. The table is held weakly, so a claim does not keep
// it alive, and there is nothing to give back once it has gone.
void ResourceTable::Hold::release() {
    const void* key = std::exchange(m_key, nullptr);
    auto table = std::exchange(m_table, {}).lock();
    if (key && table)
        table->let_go(m_label, key, m_generation);
    // The own key is freed only after the table has forgotten its address; freed sooner, the same
    // address could be handed to another claim while still counted.
    m_own_key.reset();
}

std::shared_ptr<ResourceTable> ResourceTable::create(WebViewService& web_views) {
    // The constructor is private, which rules out make_shared. The observer gets a weak pointer so
    // that watching the web views does not keep the table alive.
    std::shared_ptr<ResourceTable> table(new ResourceTable());
    web_views.observe_documents_gone([weak = std::weak_ptr(table)](std::string_view label) {
        if (auto self = weak.lock())
            self->drop(label);
    });
    return table;
}

// Checks both bounds before changing either count, so a refusal leaves the share as it was. The
// caller holds the mutex.
Result<void> ResourceTable::take(Share& share, std::size_t entries, std::uint64_t bytes) const {
    if (share.entries + entries > max_resources_per_web_view)
        return fail_message(
            fmt::format("the pages of a web view may hold at most {} resources", max_resources_per_web_view));
    // Subtracting from the bound cannot wrap, since a share's bytes grow only through here and
    // stay within it, whereas adding a huge request could. With 200 MiB held, 56 MiB more fit and
    // 57 do not.
    if (bytes > max_resource_bytes_per_web_view - share.bytes)
        return fail_message(
            fmt::format("the pages of a web view may hold at most {} MiB of resources at once, "
                        "and {} bytes more do not fit",
                        max_resource_bytes_per_web_view >> 20, bytes));
    share.entries += entries;
    share.bytes += bytes;
    return {};
}

Result<ResourceTable::Reservation> ResourceTable::reserve(std::string_view webview_label,
                                                          std::uint64_t bytes) {
    std::lock_guard lock(m_mutex);
    // A share is made on first use and not erased afterwards, not even by drop, which is why
    // add_entry and close can look it up with at().
    auto share = m_shares.try_emplace(std::string(webview_label)).first;
    if (auto taken = take(share->second, 1, bytes); !taken)
        return fail(taken.error());
    return Reservation(shared_from_this(), std::string(webview_label), bytes, share->second.generation);
}

// No generation is compared here, unlike for claims: drop leaves reservations counted, so each
// must give back its own room even after its page has gone.
void ResourceTable::give_back(const Reservation& room) {
    std::lock_guard lock(m_mutex);
    auto share = m_shares.find(room.m_label);
    if (share == m_shares.end())
        return;
    share->second.entries -= 1;
    share->second.bytes -= room.m_bytes;
}

// The room is a parameter and so outlives the lock inside: on a failed return it is given back
// after the mutex is free.
Result<std::uint64_t> ResourceTable::add_entry(Reservation room, std::shared_ptr<void> resource,
                                               std::type_index type, std::uint64_t bytes) {
    if (room.m_table.get() != this)
        return fail_message("the room for the resource was not reserved in this table");
    std::lock_guard lock(m_mutex);
    Share& share = m_shares.at(room.m_label);
    // A page that went meanwhile made nothing its successor should find (the room goes back on return).
    if (share.generation != room.m_generation)
        return fail_message("the page that asked for the resource has gone");
    // Afterwards the share counts exactly `bytes` for this entry: with 100 reserved and 60 needed,
    // 40 go back; with 130 needed, 30 more must fit.
    if (bytes > room.m_bytes) {
        if (auto taken = take(share, 0, bytes - room.m_bytes); !taken)
            return fail(taken.error());
    } else {
        share.bytes -= room.m_bytes - bytes;
    }
    // The room's bytes are counted under the resource's address from now on, once however often it is held.
    const bool holds_bytes = bytes > 0;
    // If a claim already counts 60 bytes at this address, the room brought the share to 120, and
    // taking 60 off again leaves them counted once. An entry of no bytes gets no record here, and
    // holds_bytes keeps close from looking for one.
    if (holds_bytes) {
        Held& held = share.held[resource.get()];
        if (held.holders++ > 0)
            share.bytes -= bytes;
        else
            held.bytes = bytes;
    }
    // Ids start at 1 and run across all web views without reuse, so the id of a closed entry does
    // not come to name a newer one.
    const std::uint64_t id = m_next++;
    m_entries.emplace(std::pair{room.m_label, id}, Entry{std::move(resource), type, holds_bytes});
    room.m_table.reset(); // the entry holds its room now
    return id;
}

std::shared_ptr<void> ResourceTable::find_entry(std::string_view webview_label, std::uint64_t id,
                                                std::type_index type) const {
    std::lock_guard lock(m_mutex);
    auto found = m_entries.find(std::pair{std::string(webview_label), id});
    // The type must match because find casts the untyped pointer to T without a further check. A
    // wrong type looks the same as an unknown id.
    if (found == m_entries.end() || found->second.type != type)
        return nullptr;
    return found->second.resource;
}

Result<void> ResourceTable::close(std::string_view webview_label, std::uint64_t id) {
    // The entry ends (a status item leaves the desktop) once the table no longer holds it, outside the lock.
    decltype(m_entries)::node_type node;
    {
        std::lock_guard lock(m_mutex);
        // Extracting moves the entry out without destroying it. A resource that owns a Hold locks
        // this mutex again when it ends, so that has to wait until the block is left.
        node = m_entries.extract(std::pair{std::string(webview_label), id});
        if (node.empty())
            return fail_message(fmt::format("no resource has the id {}", id));
        Share& share = m_shares.at(node.key().first);
        share.entries -= 1;
        if (node.mapped().holds_bytes)
            let_go(share, node.mapped().resource.get());
    }
    return {};
}

Result<ResourceTable::Hold> ResourceTable::hold(std::string_view webview_label, const void* key,
                                                std::uint64_t bytes) {
    std::lock_guard lock(m_mutex);
    auto share = m_shares.try_emplace(std::string(webview_label)).first;
    auto held = share->second.held.find(key);
    // Only the first claim takes bytes from the share; later ones raise the holder count and their
    // `bytes` is not used. A claim takes up no entry, and a refused one leaves no record behind.
    if (held == share->second.held.end()) {
        if (auto taken = take(share->second, 0, bytes); !taken)
            return fail(taken.error());
        held = share->second.held.emplace(key, Held{0, bytes}).first;
    }
    held->second.holders += 1;
    return Hold(weak_from_this(), std::string(webview_label), key, share->second.generation);
}

Result<ResourceTable::Hold> ResourceTable::hold(std::string_view webview_label, std::uint64_t bytes) {
    // A key of its own, alive as long as the claim, so no other claim can name the same bytes.
    auto own_key = std::make_shared<char>();
    auto claim = hold(webview_label, own_key.get(), bytes);
    if (claim)
        claim->m_own_key = std::move(own_key);
    return claim;
}

// The generation matters when a new page claims the same address: a claim from generation 0 that
// ends after drop has set 1 must not lower the new page's count.
void ResourceTable::let_go(std::string_view webview_label, const void* key, std::uint64_t generation) {
    std::lock_guard lock(m_mutex);
    auto share = m_shares.find(webview_label);
    // Claims made before the page went were given back all at once then.
    if (share != m_shares.end() && share->second.generation == generation)
        let_go(share->second, key);
}

// Runs with the mutex held. The bytes leave the share only when the last holder does.
void ResourceTable::let_go(Share& share, const void* key) {
    auto held = share.held.find(key);
    if (held == share.held.end() || --held->second.holders > 0)
        return;
    share.bytes -= held->second.bytes;
    share.held.erase(held);
}

void ResourceTable::drop(std::string_view webview_label) {
    // Declared before the lock, so it is destroyed after the mutex is free and the resources end
    // outside it.
    std::vector<Entry> gone;
    std::lock_guard lock(m_mutex);
    auto share = m_shares.find(webview_label);
    if (share == m_shares.end())
        return;
    // Entries only lower the entry count here, as their bytes are in the held map and come off
    // below. Reservations stay in both counts until they are given back.
    std::erase_if(m_entries, [&](auto& entry) {
        if (entry.first.first != webview_label)
            return false;
        share->second.entries -= 1;
        gone.push_back(std::move(entry.second));
        return true;
    });
    // Everything the page held goes, whoever still holds it; claims on it let go of nothing later.
    for (const auto& [key, held] : share->second.held)
        share->second.bytes -= held.bytes;
    share->second.held.clear();
    // The number comes from one counter for the whole table and starts at 1, so it differs from a
    // new share's 0 and from every generation given before.
    share->second.generation = ++m_generations;
}

// Counts the entries of all web views together; rooms still reserved are not among them.
std::size_t ResourceTable::size() const {
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

std::uint64_t ResourceTable::bytes_held(std::string_view webview_label) const {
    std::lock_guard lock(m_mutex);
    auto share = m_shares.find(webview_label);
    return share == m_shares.end() ? 0 : share->second.bytes;
}

} // namespace zs
