#include "platform/services/resources/resource_table.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <vector>

namespace zs {

std::shared_ptr<ResourceTable> ResourceTable::create(WebViewService& web_views) {
    std::shared_ptr<ResourceTable> table(new ResourceTable());
    web_views.observe_documents_gone([weak = std::weak_ptr(table)](std::string_view label) {
        if (auto self = weak.lock())
            self->drop(label);
    });
    return table;
}

Result<std::uint64_t> ResourceTable::add_entry(std::string_view webview_label, std::shared_ptr<void> resource,
                                               std::type_index type) {
    const auto held = std::ranges::count_if(
        m_entries, [&](const auto& entry) { return entry.first.first == webview_label; });
    if (static_cast<std::size_t>(held) >= max_resources_per_web_view)
        return fail_message(
            fmt::format("the pages of a web view may hold at most {} resources", max_resources_per_web_view));
    const std::uint64_t id = m_next++;
    m_entries.emplace(std::pair{std::string(webview_label), id}, Entry{std::move(resource), type});
    return id;
}

std::shared_ptr<void> ResourceTable::find_entry(std::string_view webview_label, std::uint64_t id,
                                                std::type_index type) const {
    auto found = m_entries.find(std::pair{std::string(webview_label), id});
    if (found == m_entries.end() || found->second.type != type)
        return nullptr;
    return found->second.resource;
}

Result<void> ResourceTable::close(std::string_view webview_label, std::uint64_t id) {
    // The entry ends (a status item leaves the desktop) once the table no longer holds it.
    auto node = m_entries.extract(std::pair{std::string(webview_label), id});
    if (node.empty())
        return fail_message(fmt::format("no resource has the id {}", id));
    return {};
}

void ResourceTable::drop(std::string_view webview_label) {
    std::vector<Entry> gone;
    std::erase_if(m_entries, [&](auto& entry) {
        if (entry.first.first != webview_label)
            return false;
        gone.push_back(std::move(entry.second));
        return true;
    });
}

} // namespace zs
