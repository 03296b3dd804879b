#pragma once
// The backend's ownership vocabulary for GLib-family objects: GHandle, the sole owner of an allocation that
// one function frees (a string, an error, a list); GRefPtr, one reference to a reference-counted object
// (GObjectPtr for GObjects, GVariantPtr, GBytesPtr, ...); and GWeakPtr, a weak reference to a GObject. No
// other code calls a free or unref function itself, except to hand ownership to a C API that takes it.
// A handle is no more thread-safe than the object it holds.

#include <glib-object.h>
#include <type_traits>
#include <utility>

namespace zs::gtk {

// The sole owner of a `T*`, which `Release` frees when the handle drops it. Move-only.
template <typename T, auto Release>
class GHandle {
public:
    GHandle() = default;
    // Takes over an allocation the caller owns (a "full" transfer).
    explicit GHandle(T* handle) noexcept : m_handle(handle) {}
    GHandle(GHandle&& other) noexcept : m_handle(other.release()) {}
    GHandle& operator=(GHandle&& other) noexcept {
        reset(other.release());
        return *this;
    }
    GHandle(const GHandle&) = delete;
    GHandle& operator=(const GHandle&) = delete;
    ~GHandle() { reset(); }

    T* get() const noexcept { return m_handle; }
    T* operator->() const noexcept { return m_handle; }
    explicit operator bool() const noexcept { return m_handle != nullptr; }

    // Gives the allocation up, to a C API that takes it over.
    [[nodiscard]] T* release() noexcept { return std::exchange(m_handle, nullptr); }
    // Frees what it holds and takes over `handle`.
    void reset(T* handle = nullptr) noexcept {
        if (T* old = std::exchange(m_handle, handle))
            Release(old);
    }
    // For an out-parameter through which a call hands over a new allocation (a GError**): frees what it
    // holds, then lends its slot.
    T** out() noexcept {
        reset();
        return &m_handle;
    }

private:
    T* m_handle = nullptr;
};

// One reference to a reference-counted `T`, dropped with `Unref`; a copy adds one with `Ref`. Types with
// floating references name their `RefSink`, which `sink` uses.
template <typename T, auto Ref, auto Unref, auto RefSink = nullptr>
class GRefPtr {
public:
    GRefPtr() = default;
    // Takes over a reference the caller owns (a "full" transfer). Never a floating one: see `sink`.
    static GRefPtr adopt(T* object) noexcept { return GRefPtr(object); }
    // Adds a reference of its own (to a "none" transfer, or to keep an argument beyond a callback).
    static GRefPtr retain(T* object) { return GRefPtr(object ? static_cast<T*>(Ref(object)) : nullptr); }
    // Owns a newly made object whose reference may be floating (a widget, a GVariant): the floating
    // reference becomes this one; an object that is not floating gets a reference added.
    static GRefPtr sink(T* object) requires(!std::is_null_pointer_v<decltype(RefSink)>) {
        return GRefPtr(object ? static_cast<T*>(RefSink(object)) : nullptr);
    }

    GRefPtr(const GRefPtr& other) : GRefPtr(retain(other.m_object)) {}
    GRefPtr(GRefPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    GRefPtr& operator=(GRefPtr other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~GRefPtr() { reset(); }

    T* get() const noexcept { return m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }

    // Gives this reference up, to a C API that takes it over (a "full" transfer in).
    [[nodiscard]] T* release() noexcept { return std::exchange(m_object, nullptr); }
    void reset() noexcept {
        if (T* old = std::exchange(m_object, nullptr))
            Unref(old);
    }

private:
    explicit GRefPtr(T* object) noexcept : m_object(object) {}
    T* m_object = nullptr;
};

template <typename T>
using GObjectPtr = GRefPtr<T, g_object_ref, g_object_unref, g_object_ref_sink>;
using GVariantPtr = GRefPtr<GVariant, g_variant_ref, g_variant_unref, g_variant_ref_sink>;
using GBytesPtr = GRefPtr<GBytes, g_bytes_ref, g_bytes_unref>;
using GMainLoopPtr = GRefPtr<GMainLoop, g_main_loop_ref, g_main_loop_unref>;

// A string the caller owns.
using GCharPtr = GHandle<char, g_free>;
using GErrorPtr = GHandle<GError, g_error_free>;
// A list that owns its links only, not what they point to.
using GListPtr = GHandle<GList, g_list_free>;

// A weak reference to a GObject: it never keeps the object alive, and `lock` finds null once it has gone
// (safe from any thread). A copy watches the same object; making it holds a strong reference for a moment,
// so copy on the object's own thread.
template <typename T>
class GWeakPtr {
public:
    explicit GWeakPtr(T* object = nullptr) { g_weak_ref_init(&m_ref, object); }
    GWeakPtr(const GWeakPtr& other) : GWeakPtr(other.lock().get()) {}
    GWeakPtr& operator=(const GWeakPtr& other) {
        if (this != &other)
            g_weak_ref_set(&m_ref, other.lock().get());
        return *this;
    }
    ~GWeakPtr() { g_weak_ref_clear(&m_ref); }

    // A strong reference while the object lives; null once it has gone.
    GObjectPtr<T> lock() const { return GObjectPtr<T>::adopt(static_cast<T*>(g_weak_ref_get(&m_ref))); }

private:
    mutable GWeakRef m_ref;
};

} // namespace zs::gtk
