#pragma once
// A status item exported on the session bus as a StatusNotifierItem, and kept registered with the
// StatusNotifierWatcher: whenever a watcher appears (also one that comes back after it vanished) the item
// registers with it again. The host clicks arrive as icon events; the menu is a DbusMenu beside it.
// Main thread only.

#include "platform/core/error.hpp"
#include "platform/glib/gobject_ptr.hpp"
#include "platform/services/tray/status_item.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GCancellable GCancellable;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GVariant GVariant;

namespace zs::gtk {

struct SniProperties {
    std::string id;    // unique among the items of the session
    std::string title; // the application's name
    std::optional<RgbaImage> image;
    std::optional<std::string> tooltip;
    bool item_is_menu = false;                   // the host opens the menu on a left click
    std::optional<std::string> menu_object_path; // none: no menu
    bool passive = false;                        // hidden: the host need not show it
};

class SniItem {
public:
    struct Callbacks {
        std::function<void(const TrayIconEvent&)> on_icon_event; // kind, button, state and position
        std::function<void(bool)> on_host_changed;               // whether a watcher holds the item now
    };

    // Exports the item at `object_path` and starts watching for a watcher. Fails when the object cannot
    // be exported.
    static Result<std::unique_ptr<SniItem>> create(GDBusConnection* connection, std::string object_path,
                                                   SniProperties properties, Callbacks callbacks);
    SniItem(const SniItem&) = delete;
    SniItem& operator=(const SniItem&) = delete;
    ~SniItem();

    const SniProperties& properties() const { return m_properties; }
    // Takes the new properties and tells the host what changed, so that it reads them again.
    void update(SniProperties properties, bool icon, bool tooltip, bool title, bool status);

private:
    SniItem(GDBusConnection* connection, std::string object_path, SniProperties properties,
            Callbacks callbacks);
    static void on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                               GVariant* parameters, GDBusMethodInvocation* invocation, void* data);
    static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                     const char* property, struct _GError**, void* data);
    static void on_watcher_appeared(GDBusConnection*, const char*, const char*, void* data);
    static void on_watcher_vanished(GDBusConnection*, const char*, void* data);
    void register_with_watcher();

    GObjectPtr<GDBusConnection> m_connection;
    std::string m_object_path;
    SniProperties m_properties;
    Callbacks m_callbacks;
    unsigned m_registration = 0;
    unsigned m_watch = 0;
    GObjectPtr<GCancellable> m_pending; // the registration call under way
};

} // namespace zs::gtk
