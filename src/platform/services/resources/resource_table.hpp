#pragma once
// What pages have made and name by id (images, menus, status items): each entry belongs to the web view
// whose page made it, and goes when that page's documents go or the page closes it. Main thread only.

#include "platform/core/error.hpp"
#include "platform/services/webview/web_view_service.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>

namespace zs {

// The most entries the pages of one web view may hold together.
inline constexpr std::size_t max_resources_per_web_view = 4096;

class ResourceTable {
public:
    static constexpr std::string_view service_name = "resources";

    // Starts watching the web views for documents that go.
    static std::shared_ptr<ResourceTable> create(WebViewService& web_views);

    // The new entry's id, or why there is none (too many). The entry is found again as a T only.
    template <typename T>
    Result<std::uint64_t> add(std::string_view webview_label, std::shared_ptr<T> resource) {
        return add_entry(webview_label, std::move(resource), typeid(T));
    }
    // The entry `id` of web view `webview_label` if it is a T, or null: a page never reaches another's, and
    // an image's id never names a status item.
    template <typename T>
    std::shared_ptr<T> find(std::string_view webview_label, std::uint64_t id) const {
        return std::static_pointer_cast<T>(find_entry(webview_label, id, typeid(T)));
    }
    // Releases the entry; fails for an id the web view's pages do not hold.
    Result<void> close(std::string_view webview_label, std::uint64_t id);
    std::size_t size() const { return m_entries.size(); }

private:
    struct Entry {
        std::shared_ptr<void> resource;
        std::type_index type;
    };

    ResourceTable() = default;
    Result<std::uint64_t> add_entry(std::string_view webview_label, std::shared_ptr<void> resource,
                                    std::type_index type);
    std::shared_ptr<void> find_entry(std::string_view webview_label, std::uint64_t id,
                                     std::type_index type) const;
    void drop(std::string_view webview_label);

    std::uint64_t m_next = 1;
    // By (web view, id).
    std::map<std::pair<std::string, std::uint64_t>, Entry, std::less<>> m_entries;
};

} // namespace zs
