// The desktop's grabber is known only once GDK has opened its display, after the plugins are made: the
// choice waits for the first grab.

#include "plugins/global_shortcut/shortcut_grabber.hpp"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>

namespace zs::plugins {

namespace {

class DesktopShortcutGrabber final : public ShortcutGrabber {
public:
    void set_listener(Listener listener) override {
        m_listener = std::move(listener);
        if (m_chosen)
            m_chosen->set_listener(m_listener);
    }

    void grab(std::vector<Accelerator> accelerators, Grabbed done) override {
        if (!m_chosen) {
            GdkDisplay* display = gdk_display_get_default();
            m_chosen =
                display && GDK_IS_X11_DISPLAY(display) ? x11_shortcut_grabber() : portal_shortcut_grabber();
            m_chosen->set_listener(m_listener);
        }
        m_chosen->grab(std::move(accelerators), std::move(done));
    }

    void release(const std::vector<Grab>& grabs) override {
        if (m_chosen)
            m_chosen->release(grabs);
    }

private:
    Listener m_listener;
    std::shared_ptr<ShortcutGrabber> m_chosen;
};

} // namespace

std::shared_ptr<ShortcutGrabber> desktop_shortcut_grabber() {
    return std::make_shared<DesktopShortcutGrabber>();
}

} // namespace zs::plugins
