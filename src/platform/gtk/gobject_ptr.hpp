#pragma once
// Owning handles for GLib allocations and GObject references.

#include <glib-object.h>
#include <memory>
#include <utility>

namespace zs::gtk {

// Holds one reference to a GObject; unrefs it when dropped.
template <typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over a reference the caller owns (a constructor's result, a "full" transfer).
    static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
    // Adds a reference of its own.
    static GObjectPtr retain(T* object) {
        return GObjectPtr(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
    }

    GObjectPtr(const GObjectPtr& other) : GObjectPtr(retain(other.m_object)) {}
    GObjectPtr(GObjectPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~GObjectPtr() {
        if (m_object)
            g_object_unref(m_object);
    }

    T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    explicit GObjectPtr(T* object) : m_object(object) {}
    T* m_object = nullptr;
};

struct GFreeDeleter {
    void operator()(void* memory) const { g_free(memory); }
};
// A string the caller owns (g_free).
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

} // namespace zs::gtk
