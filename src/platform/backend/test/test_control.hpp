#pragma once
// A test-only control socket through which the gui tests run a script in a window's web view and read its
// result, so they can find and check what the real page shows. Started only when the test hook names a
// socket path (builds with the development capability). Main thread only.

#include "platform/glib/gobject_ptr.hpp"
#include "platform/services/webview/web_view_service_gtk.hpp"

#include <memory>
#include <string>
#include <string_view>

typedef struct _GSocketService GSocketService;

namespace zs::gtk::test {

class TestControl {
public:
    // Kept among the application's services for as long as they live.
    static constexpr std::string_view service_name = "test control";

    // Listens on `path`; none when the socket cannot be made.
    static std::shared_ptr<TestControl> start(const std::string& path, std::weak_ptr<GtkWebViews> web_views);
    ~TestControl();
    TestControl(const TestControl&) = delete;
    TestControl& operator=(const TestControl&) = delete;

private:
    TestControl(std::weak_ptr<GtkWebViews> web_views, GObjectPtr<GSocketService> service);

    std::weak_ptr<GtkWebViews> m_web_views; // the socket's handler reads it while connected
    GObjectPtr<GSocketService> m_service;
};

} // namespace zs::gtk::test
