/*
 * Runs the GLib main loop and brings work from other threads onto it. Posted tasks wait in a queue
 * that an idle source empties; an exit travels through the same queue, so tasks posted earlier run
 * before it.
 */
#include "platform/gtk/gtk_event_loop.hpp"

#include <csignal>
#include <glib-unix.h>

namespace zs::gtk {

namespace {

gboolean on_exit_signal(void* data) {
    (void)static_cast<GtkEventLoop*>(data)->exit(0);
    // Keeps the source installed, so its stored id stays valid for the destructor to remove.
    return G_SOURCE_CONTINUE;
}

} // namespace

GtkEventLoop::GtkEventLoop() : m_main_thread(std::this_thread::get_id()), m_pool(4) {}

std::shared_ptr<GtkEventLoop> GtkEventLoop::create() {
    std::shared_ptr<GtkEventLoop> loop(new GtkEventLoop());
    loop->m_loop = GMainLoopPtr::adopt(g_main_loop_new(nullptr, FALSE));
    // Logout and Ctrl+C end the process in order, with status 0.
    loop->m_signal_sources[0] = g_unix_signal_add(SIGTERM, on_exit_signal, loop.get());
    loop->m_signal_sources[1] = g_unix_signal_add(SIGINT, on_exit_signal, loop.get());
    return loop;
}

GtkEventLoop::~GtkEventLoop() {
    // The sources hold a bare pointer to this object and must not fire after it.
    for (unsigned source : m_signal_sources)
        if (source)
            g_source_remove(source);
}

Result<void> GtkEventLoop::post(std::function<void()> task) {
    std::lock_guard lock(m_post_mutex);
    if (m_posting_closed)
        return fail_message("the event loop no longer accepts messages");
    m_posted.push_back(std::move(task));
    // One idle source serves the whole queue: three posts before a drain schedule it once.
    if (!m_drain_scheduled) {
        m_drain_scheduled = true;
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](void* data) -> gboolean {
                static_cast<GtkEventLoop*>(data)->drain_posted();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    }
    return {};
}

void GtkEventLoop::drain_posted() {
    std::deque<std::function<void()>> batch;
    {
        // The lock covers the swap alone; a task that posts would otherwise deadlock on the mutex.
        std::lock_guard lock(m_post_mutex);
        batch.swap(m_posted);
        m_drain_scheduled = false;
    }
    // Work posted while this batch runs goes into the next one, after it.
    for (auto& task : batch)
        task();
}

Result<void> GtkEventLoop::exit(int status) {
    // The first caller's status wins: after exit(0), exit(3) reports success and the status stays
    // 0.
    if (m_exit_requested.exchange(true))
        return {}; // an exit is already under way
    return post([self = shared_from_this(), status] { self->carry_out_exit(status); });
}

void GtkEventLoop::carry_out_exit(int status) {
    m_exit_started = true;
    m_exit_status = status;
    RunEvent requested{.kind = RunEvent::Kind::ExitRequested, .exit_code = status};
    if (m_on_event)
        m_on_event(requested);
    {
        // Closed between the two events, so posting still succeeds in the ExitRequested handler
        // and fails in the Exit handler.
        std::lock_guard lock(m_post_mutex);
        m_posting_closed = true;
    }
    RunEvent exit{.kind = RunEvent::Kind::Exit, .exit_code = status};
    if (m_on_event)
        m_on_event(exit);
    g_main_loop_quit(m_loop.get());
}

int GtkEventLoop::run_loop(std::function<void(RunEvent&)> on_event) {
    m_on_event = std::move(on_event);
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](void* data) -> gboolean {
            auto* self = static_cast<GtkEventLoop*>(data);
            RunEvent ready{.kind = RunEvent::Kind::Ready};
            self->m_on_event(ready);
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_main_loop_run(m_loop.get());
    return m_exit_status;
}

} // namespace zs::gtk
