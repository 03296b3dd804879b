/*
 * Asks the owner of CLIPBOARD to convert the selection to UTF-8 and store it as a property on a
 * 1x1 window made for this, waits for the SelectionNotify that reports the outcome, then copies
 * the property out. Each call has its own connection; closing it also destroys the window.
 */
#include "x_clipboard.hpp"

#include <X11/Xlib.h>
#include <chrono>
#include <climits>
#include <memory>
#include <poll.h>

namespace zs::gui {

std::optional<std::string> x_clipboard_text() {
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display)
        return std::nullopt;
    Display* d = display.get();
    const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom property = XInternAtom(d, "ZS_TEST_CLIPBOARD", False);
    XConvertSelection(d, XInternAtom(d, "CLIPBOARD", False), XInternAtom(d, "UTF8_STRING", False), property,
                      window, CurrentTime);
    XFlush(d);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    XEvent event{};
    bool answered = false;
    while (!answered) {
        // Events Xlib has already read must be drained first: poll sees only the socket and would
        // sleep past one waiting in Xlib's queue.
        while (!answered && XPending(d)) {
            XNextEvent(d, &event);
            answered = event.type == SelectionNotify;
        }
        // Recomputed on every pass, so unrelated events cannot stretch the wait: woken after 4 s,
        // the next poll gets at most 6000 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (answered || left.count() <= 0)
            break;
        pollfd readable{ConnectionNumber(d), POLLIN, 0};
        ::poll(&readable, 1, static_cast<int>(left.count()));
    }
    // A property of None is the protocol's way of saying that the conversion was refused or that
    // the selection has no owner.
    if (!answered || event.xselection.property == None)
        return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, window, property, 0, LONG_MAX / 4, False, AnyPropertyType, &type, &format,
                           &items, &after, &data) != Success ||
        !data)
        return std::nullopt;
    std::string text(reinterpret_cast<char*>(data), items);
    XFree(data);
    return text;
}

} // namespace zs::gui
