/*
 * Carries out EventLoop's default way of ending the process at once.
 */
#include "platform/runtime/event_loop.hpp"

#include "platform/core/process.hpp"

namespace zs {

void EventLoop::end_process(int status) {
    // Unqualified, the name would find this member and recurse.
    zs::end_process(status);
}

} // namespace zs
