/*
 * Starts a pthread with the requested stack size and blocks until it ends. The start record lives
 * on the caller's stack, which is sound because the join outlasts the thread's use of it.
 */
#include "platform/core/named_thread.hpp"

#include <pthread.h>

namespace zs {

namespace {

struct ThreadStart {
    std::string name;
    std::function<void()> body;
};

extern "C" void* named_thread_main(void* raw) {
    auto* start = static_cast<ThreadStart*>(raw);
    ::pthread_setname_np(::pthread_self(), start->name.c_str());
    start->body();
    return nullptr;
}

} // namespace

Result<void> run_on_named_thread(const std::string& name, std::size_t stack_size,
                                 std::function<void()> body) {
    ThreadStart start{name.substr(0, 15), std::move(body)};
    pthread_attr_t attr;
    // The pthread calls return their error code, so errno is not consulted.
    if (int rc = ::pthread_attr_init(&attr); rc != 0)
        return fail_errno(rc);
    int rc = ::pthread_attr_setstacksize(&attr, stack_size);
    pthread_t thread{};
    if (rc == 0)
        rc = ::pthread_create(&thread, &attr, named_thread_main, &start);
    ::pthread_attr_destroy(&attr);
    if (rc != 0)
        return fail_errno(rc);
    ::pthread_join(thread, nullptr);
    return {};
}

} // namespace zs
