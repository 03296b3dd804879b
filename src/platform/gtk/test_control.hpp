#pragma once
// A test-only control socket through which the gui tests run a script in a window's web view and read its
// result, so they can find and check what the real page shows. Started only when the test hook names a
// socket path (builds with the development capability). Main thread only.

#include "platform/gtk/gobject_ptr.hpp"

#include <memory>
#include <string>

typedef struct _GSocketService GSocketService;

namespace zs::gtk {

class GtkRuntime;

class TestControl {
public:
    // Listens on the socket the hook names; none without the hook or when the socket cannot be made.
    static std::unique_ptr<TestControl> start(GtkRuntime& runtime);
    ~TestControl();
    TestControl(const TestControl&) = delete;
    TestControl& operator=(const TestControl&) = delete;

private:
    TestControl(GtkRuntime& runtime, GObjectPtr<GSocketService> service);

    GtkRuntime& m_runtime;
    GObjectPtr<GSocketService> m_service;
};

} // namespace zs::gtk
