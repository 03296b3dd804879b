// Grabs on the X11 display GDK opened: XGrabKey on the root window, once for every state of the lock
// modifiers (CapsLock, NumLock, ScrollLock), so that a shortcut works whatever their state; the key events
// of the grabs are read by a filter on the root window before GDK translates them.

#include "plugins/global_shortcut/shortcut_grabber.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fmt/format.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <map>
#include <string_view>
#include <vector>

namespace zs::plugins {

namespace {

// The modifier bits of the keyboard as the server maps them now: which of Mod1..Mod5 Alt, Super, NumLock
// and ScrollLock are (they differ between keyboards and layouts).
struct ModifierMasks {
    unsigned alt = Mod1Mask;
    unsigned super = Mod4Mask;
    unsigned num_lock = 0;
    unsigned scroll_lock = 0;

    static ModifierMasks of(Display* display) {
        ModifierMasks masks;
        XModifierKeymap* map = XGetModifierMapping(display);
        if (!map)
            return masks;
        auto mask_of = [&](KeySym keysym) -> unsigned {
            const KeyCode code = XKeysymToKeycode(display, keysym);
            if (code == 0)
                return 0;
            for (int modifier = 0; modifier < 8; ++modifier)
                for (int i = 0; i < map->max_keypermod; ++i)
                    if (map->modifiermap[modifier * map->max_keypermod + i] == code)
                        return 1u << modifier;
            return 0;
        };
        if (unsigned alt = mask_of(XK_Alt_L))
            masks.alt = alt;
        if (unsigned super = mask_of(XK_Super_L))
            masks.super = super;
        masks.num_lock = mask_of(XK_Num_Lock);
        masks.scroll_lock = mask_of(XK_Scroll_Lock);
        XFreeModifiermap(map);
        return masks;
    }

    unsigned shortcut_bits() const { return ControlMask | ShiftMask | alt | super; }

    // Every combination of the lock modifiers, none first.
    std::vector<unsigned> lock_states() const {
        std::vector<unsigned> states{0};
        for (unsigned lock : {static_cast<unsigned>(LockMask), num_lock, scroll_lock}) {
            if (lock == 0 || (lock & shortcut_bits()))
                continue;
            const std::size_t count = states.size();
            for (std::size_t i = 0; i < count; ++i)
                states.push_back(states[i] | lock);
        }
        return states;
    }
};

class X11ShortcutGrabber final : public ShortcutGrabber {
public:
    ~X11ShortcutGrabber() override {
        for (auto& [grab, entry] : m_grabs)
            ungrab(entry);
        if (m_root)
            gdk_window_remove_filter(m_root, &X11ShortcutGrabber::filter, this);
    }

    void set_listener(Listener listener) override { m_listener = std::move(listener); }

    void grab(std::vector<Accelerator> accelerators, Grabbed done) override {
        GdkDisplay* display = gdk_display_get_default();
        if (!display || !GDK_IS_X11_DISPLAY(display))
            return done(std::unexpected(GrabRefusal{
                .shortcut = std::nullopt,
                .reason = "global shortcuts are not available on this desktop (this is no X11 display)"}));
        std::vector<Grab> grabs;
        for (std::size_t i = 0; i < accelerators.size(); ++i) {
            auto grabbed = grab_one(display, accelerators[i]);
            if (!grabbed) {
                release(grabs);
                return done(std::unexpected(GrabRefusal{.shortcut = i, .reason = grabbed.error().message()}));
            }
            grabs.push_back(*grabbed);
        }
        done(std::move(grabs));
    }

    void release(const std::vector<Grab>& grabs) override {
        for (Grab grab : grabs) {
            auto found = m_grabs.find(grab);
            if (found == m_grabs.end())
                continue;
            ungrab(found->second);
            m_grabs.erase(found);
        }
    }

private:
    Result<Grab> grab_one(GdkDisplay* display, const Accelerator& accelerator) {
        Display* x = GDK_DISPLAY_XDISPLAY(display);
        const KeySym keysym = XStringToKeysym(keysym_name(accelerator.key).c_str());
        const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(x, keysym);
        if (keycode == 0)
            return fail_message(fmt::format("the keyboard has no key {}", accelerator.key));

        const ModifierMasks masks = ModifierMasks::of(x);
        unsigned modifiers = 0;
        if (accelerator.modifiers & ModControl)
            modifiers |= ControlMask;
        if (accelerator.modifiers & ModAlt)
            modifiers |= masks.alt;
        if (accelerator.modifiers & ModShift)
            modifiers |= ShiftMask;
        if (accelerator.modifiers & ModSuper)
            modifiers |= masks.super;
        // A symbol on the shifted level of its key ("+" over "=") is typed with Shift.
        if (XkbKeycodeToKeysym(x, keycode, 0, 0) != keysym && XkbKeycodeToKeysym(x, keycode, 0, 1) == keysym)
            modifiers |= ShiftMask;

        for (const auto& [grab, entry] : m_grabs)
            if (entry.keycode == keycode && entry.modifiers == modifiers)
                return fail_message("another shortcut of this program takes the same keys");

        if (!install_filter(display))
            return fail_message("the display has no root window");
        Entry entry{.display = display,
                    .root = GDK_WINDOW_XID(m_root),
                    .keycode = keycode,
                    .modifiers = modifiers,
                    .shortcut_bits = masks.shortcut_bits(),
                    .lock_states = masks.lock_states()};
        // A key another client grabbed already is refused with BadAccess, which arrives asynchronously:
        // the trap's pop waits for the server's answer to every grab.
        gdk_x11_display_error_trap_push(display);
        for (unsigned locks : entry.lock_states)
            XGrabKey(x, keycode, modifiers | locks, entry.root, False, GrabModeAsync, GrabModeAsync);
        const int error = gdk_x11_display_error_trap_pop(display);
        if (error != 0) {
            ungrab(entry);
            if (error == BadAccess)
                return fail_message("another program holds it already");
            return fail_message(fmt::format("the display refused it (X error {})", error));
        }
        const Grab grab = m_next++;
        m_grabs.emplace(grab, std::move(entry));
        return grab;
    }

    struct Entry {
        GdkDisplay* display = nullptr;
        Window root = 0;
        KeyCode keycode = 0;
        unsigned modifiers = 0;
        unsigned shortcut_bits = 0;
        std::vector<unsigned> lock_states;
        bool pressed = false;
    };

    bool install_filter(GdkDisplay* display) {
        if (m_root)
            return true;
        GdkScreen* screen = gdk_display_get_default_screen(display);
        m_root = screen ? gdk_screen_get_root_window(screen) : nullptr;
        if (!m_root)
            return false;
        gdk_window_add_filter(m_root, &X11ShortcutGrabber::filter, this);
        // A held key repeats as presses alone, not as releases and presses, so a press ends with its release.
        XkbSetDetectableAutoRepeat(GDK_DISPLAY_XDISPLAY(display), True, nullptr);
        return true;
    }

    static void ungrab(const Entry& entry) {
        Display* x = GDK_DISPLAY_XDISPLAY(entry.display);
        gdk_x11_display_error_trap_push(entry.display);
        for (unsigned locks : entry.lock_states)
            XUngrabKey(x, entry.keycode, entry.modifiers | locks, entry.root);
        gdk_x11_display_error_trap_pop_ignored(entry.display);
    }

    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
        auto* self = static_cast<X11ShortcutGrabber*>(data);
        const XEvent* event = static_cast<const XEvent*>(native);
        if (event->type != KeyPress && event->type != KeyRelease)
            return GDK_FILTER_CONTINUE;
        const XKeyEvent& key = event->xkey;
        for (auto& [grab, entry] : self->m_grabs) {
            if (entry.keycode != key.keycode)
                continue;
            if (event->type == KeyPress) {
                if ((key.state & entry.shortcut_bits) != entry.modifiers)
                    continue;
                // Auto-repeat presses a held key again and again: the page hears it once.
                if (entry.pressed)
                    return GDK_FILTER_REMOVE;
                entry.pressed = true;
                self->notify(grab, ShortcutState::Pressed);
                return GDK_FILTER_REMOVE;
            }
            // The modifiers may be let go first: the release of the key ends the press either way.
            if (entry.pressed) {
                entry.pressed = false;
                self->notify(grab, ShortcutState::Released);
                return GDK_FILTER_REMOVE;
            }
        }
        return GDK_FILTER_CONTINUE;
    }

    void notify(Grab grab, ShortcutState state) {
        // The listener may release grabs: it gets a copy of itself and no entry.
        if (Listener listener = m_listener)
            listener(grab, state);
    }

    std::map<Grab, Entry> m_grabs;
    Grab m_next = 1;
    Listener m_listener;
    GdkWindow* m_root = nullptr; // GDK's own root window, never released
};

} // namespace

std::shared_ptr<ShortcutGrabber> x11_shortcut_grabber() {
    return std::make_shared<X11ShortcutGrabber>();
}

} // namespace zs::plugins
