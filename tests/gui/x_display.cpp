/*
 * Reads windows and their properties through one Xlib connection, opened by the constructor and
 * shared by all methods, and sends synthetic input over it. Callers check open() first, since the
 * methods hand the connection to Xlib unchecked. find builds on windows_of, which picks the root's
 * children by process id. The property readers ask, test the reply, copy the data out and free
 * Xlib's buffer. As the error handler ignores errors, a window that has gone shows up as an empty
 * or false result.
 */
#include "x_display.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zs::gui {

namespace {

// A property holding one 32-bit value of type `wanted` (CARDINAL, WINDOW, ...).
std::optional<unsigned long> single_value(Display* display, Window window, Atom property,
                                          Atom wanted = XA_CARDINAL) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length of 1 is one 32-bit unit. A property of another type than `wanted` comes back with
    // its real type but no items, so the count check below turns it into no value.
    if (XGetWindowProperty(display, window, property, 0, 1, False, wanted, &type, &format, &count, &after,
                           &data) != Success ||
        !data)
        return std::nullopt;
    std::optional<unsigned long> value;
    // Xlib stores format 32 items as longs, even where a long has 64 bits, hence the read through
    // unsigned long.
    if (format == 32 && count == 1)
        value = *reinterpret_cast<unsigned long*>(data);
    XFree(data);
    return value;
}

std::string title_of(Display* display, Window window) {
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string title;
    // 1024 units of 32 bits make 4096 bytes, and a longer title is cut there. A window without a
    // UTF-8 _NET_WM_NAME gets an empty title.
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False, utf8,
                           &type, &format, &count, &after, &data) == Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return title;
}

} // namespace

XDisplay::XDisplay() : m_display(XOpenDisplay(nullptr)) {
    // A window may go away between listing and reading it: that is no reason to end the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

XDisplay::~XDisplay() {
    if (m_display)
        XCloseDisplay(m_display);
}

int XDisplay::screen_width() const {
    return DisplayWidth(m_display, DefaultScreen(m_display));
}

int XDisplay::screen_height() const {
    return DisplayHeight(m_display, DefaultScreen(m_display));
}

std::optional<XWindowInfo> XDisplay::find(pid_t pid, std::string_view title) {
    // XQueryTree lists children from bottom to top, so of several windows with the same title the
    // lowest in the stack is returned.
    for (unsigned long window : windows_of(pid)) {
        std::string name = title_of(m_display, window);
        if (name != title)
            continue;
        XWindowAttributes attributes{};
        // Fails when the window was destroyed after it was listed; the search then goes on with
        // the next one.
        if (!XGetWindowAttributes(m_display, window, &attributes))
            continue;
        // x and y are relative to the parent. These windows are children of the root, so they are
        // screen coordinates.
        return XWindowInfo{window,
                           name,
                           attributes.x,
                           attributes.y,
                           attributes.width,
                           attributes.height,
                           attributes.map_state == IsViewable};
    }
    return std::nullopt;
}

std::vector<unsigned long> XDisplay::windows_of(pid_t pid) {
    Window root_return = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<unsigned long> windows;
    if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root_return, &parent, &children, &count))
        return windows;
    Atom pid_atom = XInternAtom(m_display, "_NET_WM_PID", False);
    // Windows without _NET_WM_PID yield no owner and are skipped.
    for (unsigned int i = 0; i < count; ++i)
        if (auto owner = single_value(m_display, children[i], pid_atom);
            owner && *owner == static_cast<unsigned long>(pid))
            windows.push_back(children[i]);
    if (children)
        XFree(children);
    return windows;
}

std::optional<std::pair<std::string, std::string>> XDisplay::wm_class(unsigned long window) {
    XClassHint hint{};
    if (!XGetClassHint(m_display, window, &hint))
        return std::nullopt;
    // Copied before the two XFree calls, because the strings belong to Xlib's allocation.
    std::pair<std::string, std::string> names{hint.res_name ? hint.res_name : "",
                                              hint.res_class ? hint.res_class : ""};
    XFree(hint.res_name);
    XFree(hint.res_class);
    return names;
}

std::optional<unsigned long> XDisplay::client_leader(unsigned long window) {
    // The property has type WINDOW; asked for as the default CARDINAL it would return no items.
    return single_value(m_display, window, XInternAtom(m_display, "WM_CLIENT_LEADER", False), XA_WINDOW);
}

std::vector<unsigned long> XDisplay::cardinals(unsigned long window, const char* property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    // The length is in 32-bit units: far more than any icon list holds.
    if (XGetWindowProperty(m_display, window, XInternAtom(m_display, property, False), 0, 1L << 24, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) != Success ||
        !data)
        return values;
    if (format == 32) {
        // Xlib hands each CARD32 over in a long, sign-extended: keep its 32 bits.
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        // With 64-bit longs, 0xffffffff arrives as 0xffffffffffffffff and the mask restores it.
        for (unsigned long i = 0; i < count; ++i)
            values.push_back(longs[i] & 0xffffffffUL);
    }
    XFree(data);
    return values;
}

bool XDisplay::has_property(unsigned long window, const char* property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // A length of 0 fetches no content, only the type, which is None exactly when the property
    // does not exist. This works for a property of any type and size.
    if (XGetWindowProperty(m_display, window, XInternAtom(m_display, property, False), 0, 0, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) != Success)
        return false;
    if (data)
        XFree(data);
    return type != None;
}

bool XDisplay::override_redirect(unsigned long window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(m_display, window, &attributes) && attributes.override_redirect;
}

std::optional<XSizeLimits> XDisplay::size_limits(unsigned long window) {
    XSizeHints hints{};
    long supplied = 0;
    // The flags tell which fields the window really set. One that sets only a minimum gives no
    // limits, rather than a maximum of 0.
    if (!XGetWMNormalHints(m_display, window, &hints, &supplied) || !(hints.flags & PMinSize) ||
        !(hints.flags & PMaxSize))
        return std::nullopt;
    return XSizeLimits{hints.min_width, hints.min_height, hints.max_width, hints.max_height};
}

void XDisplay::request_close(unsigned long window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // The first data item names the protocol and the second carries a timestamp. The message only
    // asks: the program decides whether its window closes.
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers to the client that created the window, whatever
    // events it selected.
    XSendEvent(m_display, window, False, NoEventMask, &event);
    XFlush(m_display);
}

void XDisplay::send_key(unsigned long window, const char* keysym, unsigned modifiers) {
    XEvent event{};
    event.xkey.type = KeyPress;
    event.xkey.display = m_display;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(m_display);
    event.xkey.time = CurrentTime;
    event.xkey.state = modifiers;
    // The name becomes a keysym, then the keycode that the server's current keyboard mapping gives
    // it. ("q", kControl) thus sends the key that carries q, with state 4.
    event.xkey.keycode = XKeysymToKeycode(m_display, XStringToKeysym(keysym));
    event.xkey.same_screen = True;
    // Propagation is on: if no client selected key presses on this window, the event climbs to its
    // ancestors.
    XSendEvent(m_display, window, True, KeyPressMask, &event);
    event.xkey.type = KeyRelease;
    XSendEvent(m_display, window, True, KeyReleaseMask, &event);
    // No event loop runs on this connection, so without a flush the events could stay in Xlib's
    // output buffer.
    XFlush(m_display);
}

} // namespace zs::gui

namespace zs::gui {

void XDisplay::click(unsigned long window, int x, int y) {
    // A user clicks what is in front: the engine takes a click only where its window is under the pointer.
    XRaiseWindow(m_display, window);
    // With a destination window given, x and y count from that window's origin. The server handles
    // one connection's requests in order, so the window is raised and the pointer moved before the
    // press is sent.
    XWarpPointer(m_display, None, window, 0, 0, 0, 0, x, y);
    XEvent event{};
    event.xbutton.type = ButtonPress;
    event.xbutton.display = m_display;
    event.xbutton.window = window;
    event.xbutton.root = DefaultRootWindow(m_display);
    event.xbutton.time = CurrentTime;
    event.xbutton.x = x;
    event.xbutton.y = y;
    event.xbutton.button = Button1;
    event.xbutton.same_screen = True;
    XSendEvent(m_display, window, True, ButtonPressMask, &event);
    event.xbutton.type = ButtonRelease;
    // The state field describes the buttons just before an event: none for the press, button 1
    // held for the release.
    event.xbutton.state = Button1Mask;
    XSendEvent(m_display, window, True, ButtonReleaseMask, &event);
    XFlush(m_display);
}

} // namespace zs::gui
