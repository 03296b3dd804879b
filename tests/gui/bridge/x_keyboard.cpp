/*
 * Acts on the keyboard over an X connection of its own, so the server sees its grabs as another
 * client's. Key names become keysyms, then keycodes of the current keymap. Requests wait in Xlib's
 * buffer until XSync sends them and the server has handled them. Callers check open() first, as
 * the other calls need the connection.
 */
#include "x_keyboard.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace zs::gui {

namespace {

KeyCode keycode(Display* display, const char* name) {
    return XKeysymToKeycode(display, XStringToKeysym(name));
}

int g_grab_error = 0;

// Xlib's default handler ends the process; this one keeps the code and returns, so a refused grab
// becomes a result.
int record_error(Display*, XErrorEvent* error) {
    g_grab_error = error->error_code;
    return 0;
}

} // namespace

XKeyboard::XKeyboard() : m_display(XOpenDisplay(nullptr)) {}

XKeyboard::~XKeyboard() {
    if (m_display)
        XCloseDisplay(m_display);
}

void XKeyboard::type(std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        XTestFakeKeyEvent(m_display, keycode(m_display, key), True, CurrentTime);
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key)
        XTestFakeKeyEvent(m_display, keycode(m_display, *key), False, CurrentTime);
    XSync(m_display, False);
}

bool XKeyboard::num_lock_on() {
    XkbStateRec state{};
    XkbGetState(m_display, XkbUseCoreKbd, &state);
    // The keymap decides which modifier bit Num Lock has; 0 means none, which counts as off.
    const unsigned num_lock = XkbKeysymToModifiers(m_display, XK_Num_Lock);
    return num_lock != 0 && (state.locked_mods & num_lock) != 0;
}

bool XKeyboard::grab_with_control_alt(const char* key) {
    // Lets errors of earlier requests reach the previous handler before the swap.
    XSync(m_display, False);
    // The process's Xlib error handler, for the one answer to this grab; the toolkit's comes back after.
    g_grab_error = 0;
    auto* previous = XSetErrorHandler(record_error);
    XGrabKey(m_display, keycode(m_display, key), ControlMask | Mod1Mask, DefaultRootWindow(m_display), False,
             GrabModeAsync, GrabModeAsync);
    // XGrabKey has no reply, so a refusal arrives only as an error, and this waits for it while
    // record_error is installed.
    XSync(m_display, False);
    XSetErrorHandler(previous);
    return g_grab_error == 0;
}

} // namespace zs::gui
