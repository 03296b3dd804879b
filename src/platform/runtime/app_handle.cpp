#include "platform/runtime/app_handle.hpp"

#include "platform/core/process.hpp"

namespace zs {

Error application_ended() {
    return Error::message("The application has ended");
}

Services& AppHandle::services() const {
    // Stays empty: nothing provides to it, since nothing initialises a plugin for an ended application.
    static Services none;
    auto services = m_services.lock();
    return services ? *services : none;
}

void AppHandle::end_process(int status) const {
    if (auto loop = service<EventLoop>())
        loop->end_process(status);
    zs::end_process(status);
}

} // namespace zs
