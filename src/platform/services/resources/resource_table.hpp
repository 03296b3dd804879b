#pragma once
// What pages have made and name by id (images, menus, status items): each entry belongs to the web view
// whose page made it, and goes when that page's documents go or the page closes it. The pages of one web
// view hold a bounded number of entries and of bytes (an image's pixels count; a menu or a status item
// counts what its maker says it holds). Bytes are counted by what holds them: the same pixels held by an
// image and by any number of menu items count once, until the last of them lets go. Safe from any thread; an
// entry whose end touches the desktop (a status item) is only ever added, closed and dropped on the main
// thread, so it also ends there.

#include "platform/core/error.hpp"
#include "platform/services/webview/web_view_service.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>

namespace zs {

// The most entries the pages of one web view may hold together.
inline constexpr std::size_t max_resources_per_web_view = 4096;
// The most bytes the entries of one web view's pages may hold together.
inline constexpr std::uint64_t max_resource_bytes_per_web_view = std::uint64_t{256} << 20;

class ResourceTable : public std::enable_shared_from_this<ResourceTable> {
public:
    static constexpr std::string_view service_name = "resources";

    // Room in a web view's share for an entry still being made (an image being decoded): it counts against
    // the bounds from the start, and is given back unless an entry takes it over (add). Move-only.
    class Reservation {
    public:
        Reservation() = default;
        Reservation(Reservation&& other) noexcept;
        Reservation& operator=(Reservation&& other) noexcept;
        ~Reservation();
        std::uint64_t bytes() const { return m_bytes; }

    private:
        friend class ResourceTable;
        Reservation(std::shared_ptr<ResourceTable> table, std::string label, std::uint64_t bytes,
                    std::uint64_t generation);
        void release();

        std::shared_ptr<ResourceTable> m_table;
        std::string m_label;
        std::uint64_t m_bytes = 0;
        std::uint64_t m_generation = 0;
    };

    // A holder's claim on bytes others may hold too (an image's pixels shown by menu items), named by their
    // identity: the first claim on them in a web view counts them, and they go back with the last one (or
    // when the page goes). Move-only.
    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        ~Hold();

    private:
        friend class ResourceTable;
        Hold(std::weak_ptr<ResourceTable> table, std::string label, const void* key,
             std::uint64_t generation);
        void release();

        std::weak_ptr<ResourceTable> m_table;
        std::string m_label;
        std::shared_ptr<const void> m_own_key; // for bytes no one else holds
        const void* m_key = nullptr;
        std::uint64_t m_generation = 0;
    };

    // Starts watching the web views for documents that go.
    static std::shared_ptr<ResourceTable> create(WebViewService& web_views);

    // Room for one entry of `bytes`, or why there is none (too many entries, or too many bytes).
    Result<Reservation> reserve(std::string_view webview_label, std::uint64_t bytes);
    // The new entry's id, or why there is none (too many, or too many bytes). The entry is found again as a
    // T only.
    template <typename T>
    Result<std::uint64_t> add(std::string_view webview_label, std::shared_ptr<T> resource,
                              std::uint64_t bytes = 0) {
        auto room = reserve(webview_label, bytes);
        if (!room)
            return fail(room.error());
        return add_entry(std::move(*room), std::move(resource), typeid(T), bytes);
    }
    // The new entry's id in the room reserved for it, now holding `bytes` (more than reserved only where
    // the rest still fits); fails when the page that reserved it has gone since.
    template <typename T>
    Result<std::uint64_t> add(Reservation room, std::shared_ptr<T> resource, std::uint64_t bytes) {
        return add_entry(std::move(room), std::move(resource), typeid(T), bytes);
    }
    // The entry `id` of web view `webview_label` if it is a T, or null: a page never reaches another's, and
    // an image's id never names a status item.
    template <typename T>
    std::shared_ptr<T> find(std::string_view webview_label, std::uint64_t id) const {
        return std::static_pointer_cast<T>(find_entry(webview_label, id, typeid(T)));
    }
    // A claim on the `bytes` of `key` (the address of what holds them, kept alive by the holder) for the
    // web view's pages, or why they do not fit; bytes held already by another entry or claim cost nothing.
    Result<Hold> hold(std::string_view webview_label, const void* key, std::uint64_t bytes);
    // A claim on `bytes` that only its holder holds (a copy of pixels).
    Result<Hold> hold(std::string_view webview_label, std::uint64_t bytes);
    // Releases the entry and its bytes; fails for an id the web view's pages do not hold.
    Result<void> close(std::string_view webview_label, std::uint64_t id);
    std::size_t size() const;
    // The bytes the web view's pages hold, reservations included.
    std::uint64_t bytes_held(std::string_view webview_label) const;

private:
    struct Entry {
        std::shared_ptr<void> resource;
        std::type_index type;
        bool holds_bytes = false; // its bytes are counted under the resource's address
    };
    // Bytes counted once however many entries and claims hold them.
    struct Held {
        std::size_t holders = 0;
        std::uint64_t bytes = 0;
    };
    // What one web view's pages hold; `generation` changes each time they all go.
    struct Share {
        std::size_t entries = 0;
        std::uint64_t bytes = 0; // what `held` counts, and reservations
        std::uint64_t generation = 0;
        std::map<const void*, Held> held;
    };

    ResourceTable() = default;
    Result<std::uint64_t> add_entry(Reservation room, std::shared_ptr<void> resource, std::type_index type,
                                    std::uint64_t bytes);
    std::shared_ptr<void> find_entry(std::string_view webview_label, std::uint64_t id,
                                     std::type_index type) const;
    void drop(std::string_view webview_label);
    void give_back(const Reservation& room);
    void let_go(std::string_view webview_label, const void* key, std::uint64_t generation);
    static void let_go(Share& share, const void* key);
    Result<void> take(Share& share, std::size_t entries, std::uint64_t bytes) const;

    mutable std::mutex m_mutex;
    std::uint64_t m_next = 1;
    std::uint64_t m_generations = 0;
    // By (web view, id).
    std::map<std::pair<std::string, std::uint64_t>, Entry, std::less<>> m_entries;
    std::map<std::string, Share, std::less<>> m_shares;
};

} // namespace zs
