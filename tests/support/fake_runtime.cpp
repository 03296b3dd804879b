/*
 * Builds one set of fakes around a shared journal and registers each under the interfaces that the
 * application looks up. backend() hands out the registry together with ownership of the runtime,
 * and the autostart fake joins the registry on the first fake_autostart call.
 */
#include "support/fake_runtime.hpp"

#include <cstdio>
#include <cstdlib>

namespace zs::testing {

// The fakes are built in dependency order: the windows take the loop, and the web views take both,
// so the member declarations must keep this order.
FakeRuntime::FakeRuntime(PathEnvironment environment, std::string identifier)
    : m_info(std::make_shared<AppInfo>(
          AppInfo{.paths = PathService(std::move(identifier), std::move(environment)),
                  .product_name = "Zelk Solen",
                  .version = "1.0.0",
                  .default_window_icon = std::nullopt})),
      m_loop(std::make_shared<FakeEventLoop>(m_journal)),
      m_windows(std::make_shared<FakeWindows>(m_journal, m_loop)),
      m_web_views(std::make_shared<FakeWebViews>(m_journal, m_loop, m_windows)),
      m_status_items(std::make_shared<FakeStatusItems>(m_journal, m_services)),
      m_menu_display(std::make_shared<FakeMenuDisplay>(m_journal, m_windows)) {
    // The same status item object is provided under two interfaces, so both lookups reach one
    // state.
    for (auto provided :
         {m_services->provide<EventLoop>(m_loop), m_services->provide<AppInfo>(m_info),
          m_services->provide<WindowService>(m_windows), m_services->provide<WebViewService>(m_web_views),
          m_services->provide<MenuService>(std::make_shared<FakeMenus>(m_journal)),
          m_services->provide<MenuDisplay>(m_menu_display),
          m_services->provide<StatusItemService>(m_status_items),
          m_services->provide<StatusItemMenus>(m_status_items)})
        if (!provided)
            std::abort(); // a fresh registry takes every service once
}

std::shared_ptr<FakeRuntime> FakeRuntime::create(PathEnvironment environment) {
    return std::make_shared<FakeRuntime>(std::move(environment));
}

std::shared_ptr<Services> FakeRuntime::backend() {
    // Points at the registry but shares ownership of the runtime. shared_from_this throws
    // std::bad_weak_ptr when no shared pointer holds the runtime.
    return std::shared_ptr<Services>(shared_from_this(), m_services.get());
}

FakeAutostart& FakeRuntime::fake_autostart() {
    if (!m_autostart) {
        m_autostart = std::make_shared<FakeAutostart>();
        if (auto provided = m_services->provide<AutostartService>(m_autostart); !provided) {
            std::fprintf(stderr, "fake_autostart: %s\n", provided.error().message().c_str());
            std::abort();
        }
    }
    return *m_autostart;
}

} // namespace zs::testing
