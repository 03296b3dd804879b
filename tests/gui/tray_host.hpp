#pragma once
// What a desktop panel does with status items, on a private session bus of the test's own: a
// StatusNotifierWatcher that items register with, and a host that reads an item's properties and menu
// and clicks them. Everything runs on the thread's default main context, which pump() turns.

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace zs::gui {

// A dbus-daemon of the test's own, ended with the object.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return m_address; }

private:
    std::string m_address;
    pid_t m_pid = -1;
};

struct RegisteredItem {
    std::string service; // the bus name the item registered from
    std::string path;    // its object path
};

struct MenuEntry {
    int id = 0;
    std::string type; // "separator", or empty for a plain item
    std::string label;
    bool enabled = true;
    std::string toggle_type;         // "checkmark" for a check item
    int toggle_state = -1;           // 1 checked, 0 not, -1 none given
    std::vector<MenuEntry> children; // a submenu's entries
};

struct Pixmap {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> argb;
};

class TrayHost {
public:
    explicit TrayHost(const std::string& bus_address);
    ~TrayHost();
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    // Owns the watcher's name until drop_watcher().
    void start_watcher();
    void drop_watcher();
    // Every registration so far, in order (a re-registration counts again).
    const std::vector<RegisteredItem>& registrations() const { return m_registrations; }
    // Turns the main context until `condition` holds or `timeout` passes; returns whether it held.
    template <typename Condition>
    bool pump_until(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            pump_once();
        }
        return true;
    }
    void pump_for(std::chrono::milliseconds duration);

    std::optional<std::string> string_property(const RegisteredItem& item, const char* name);
    std::optional<bool> bool_property(const RegisteredItem& item, const char* name);
    std::vector<Pixmap> icon(const RegisteredItem& item);
    std::optional<std::string> tooltip_title(const RegisteredItem& item);
    std::vector<MenuEntry> menu(const RegisteredItem& item);
    // Calls a method of the item with (x, y), or Scroll with (x, "vertical"); gives the error text when it
    // fails.
    std::optional<std::string> call(const RegisteredItem& item, const char* method, int x = 10, int y = 20);
    // The layout revision the item's menu answers GetLayout with; 0 when it answers none.
    unsigned menu_revision(const RegisteredItem& item);
    // Keeps the dbusmenu signals of the item's menu from now on, each as "LayoutUpdated <revision> <parent>"
    // or "ItemsPropertiesUpdated <id>:<property>,..." (the properties of each entry in name order).
    void watch_menu_signals(const RegisteredItem& item);
    const std::vector<std::string>& menu_signals() const { return m_menu_signals; }
    // A dbusmenu "clicked" event for the entry.
    std::optional<std::string> click_menu_entry(const RegisteredItem& item, int entry_id);
    // The process id behind a bus name.
    pid_t pid_of(const std::string& service);

private:
    void pump_once();
    GVariant* property(const RegisteredItem& item, const char* name); // full reference or null
    GVariant* call_sync(const std::string& service, const std::string& path, const char* interface,
                        const char* method, GVariant* parameters, std::string* error);

    GDBusConnection* m_connection = nullptr;
    bool m_owns_name = false;
    unsigned m_registration = 0;
    std::vector<RegisteredItem> m_registrations;
    unsigned m_menu_subscription = 0;
    std::vector<std::string> m_menu_signals;
};

} // namespace zs::gui
