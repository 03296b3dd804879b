#include "platform/services/resources/resource_table.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <vector>

namespace zs {

ResourceTable::Reservation::Reservation(std::shared_ptr<ResourceTable> table, std::string label,
                                        std::uint64_t bytes, std::uint64_t generation)
    : m_table(std::move(table)), m_label(std::move(label)), m_bytes(bytes), m_generation(generation) {}

ResourceTable::Reservation::Reservation(Reservation&& other) noexcept
    : m_table(std::move(other.m_table)), m_label(std::move(other.m_label)), m_bytes(other.m_bytes),
      m_generation(other.m_generation) {}

ResourceTable::Reservation& ResourceTable::Reservation::operator=(Reservation&& other) noexcept {
    if (this != &other) {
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

void ResourceTable::Reservation::release() {
    if (auto table = std::move(m_table))
        table->give_back(*this);
}

std::shared_ptr<ResourceTable> ResourceTable::create(WebViewService& web_views) {
    std::shared_ptr<ResourceTable> table(new ResourceTable());
    web_views.observe_documents_gone([weak = std::weak_ptr(table)](std::string_view label) {
        if (auto self = weak.lock())
            self->drop(label);
    });
    return table;
}

Result<void> ResourceTable::take(Share& share, std::size_t entries, std::uint64_t bytes) const {
    if (share.entries + entries > max_resources_per_web_view)
        return fail_message(
            fmt::format("the pages of a web view may hold at most {} resources", max_resources_per_web_view));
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
    auto share = m_shares.try_emplace(std::string(webview_label)).first;
    if (auto taken = take(share->second, 1, bytes); !taken)
        return fail(taken.error());
    return Reservation(shared_from_this(), std::string(webview_label), bytes, share->second.generation);
}

void ResourceTable::give_back(const Reservation& room) {
    std::lock_guard lock(m_mutex);
    auto share = m_shares.find(room.m_label);
    if (share == m_shares.end())
        return;
    share->second.entries -= 1;
    share->second.bytes -= room.m_bytes;
}

Result<std::uint64_t> ResourceTable::add_entry(Reservation room, std::shared_ptr<void> resource,
                                               std::type_index type, std::uint64_t bytes) {
    if (room.m_table.get() != this)
        return fail_message("the room for the resource was not reserved in this table");
    std::lock_guard lock(m_mutex);
    Share& share = m_shares.at(room.m_label);
    // A page that went meanwhile made nothing its successor should find (the room goes back on return).
    if (share.generation != room.m_generation)
        return fail_message("the page that asked for the resource has gone");
    if (bytes > room.m_bytes) {
        if (auto taken = take(share, 0, bytes - room.m_bytes); !taken)
            return fail(taken.error());
    } else {
        share.bytes -= room.m_bytes - bytes;
    }
    const std::uint64_t id = m_next++;
    m_entries.emplace(std::pair{room.m_label, id}, Entry{std::move(resource), type, bytes});
    room.m_table.reset(); // the entry holds its room now
    return id;
}

std::shared_ptr<void> ResourceTable::find_entry(std::string_view webview_label, std::uint64_t id,
                                                std::type_index type) const {
    std::lock_guard lock(m_mutex);
    auto found = m_entries.find(std::pair{std::string(webview_label), id});
    if (found == m_entries.end() || found->second.type != type)
        return nullptr;
    return found->second.resource;
}

Result<void> ResourceTable::close(std::string_view webview_label, std::uint64_t id) {
    // The entry ends (a status item leaves the desktop) once the table no longer holds it, outside the lock.
    decltype(m_entries)::node_type node;
    {
        std::lock_guard lock(m_mutex);
        node = m_entries.extract(std::pair{std::string(webview_label), id});
        if (node.empty())
            return fail_message(fmt::format("no resource has the id {}", id));
        Share& share = m_shares.at(node.key().first);
        share.entries -= 1;
        share.bytes -= node.mapped().bytes;
    }
    return {};
}

void ResourceTable::drop(std::string_view webview_label) {
    std::vector<Entry> gone;
    std::lock_guard lock(m_mutex);
    auto share = m_shares.find(webview_label);
    if (share == m_shares.end())
        return;
    std::erase_if(m_entries, [&](auto& entry) {
        if (entry.first.first != webview_label)
            return false;
        share->second.entries -= 1;
        share->second.bytes -= entry.second.bytes;
        gone.push_back(std::move(entry.second));
        return true;
    });
    share->second.generation = ++m_generations;
}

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
