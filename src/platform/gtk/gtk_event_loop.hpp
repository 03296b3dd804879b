#pragma once
// The Linux event loop: the GLib main loop on the main thread, the task pool beside it, and the orderly
// exit, also on SIGTERM and SIGINT (status 0). Work posted from any thread runs on the main thread in the
// order it was posted.

#include "platform/core/task_pool.hpp"
#include "platform/glib/gobject_ptr.hpp"
#include "platform/runtime/event_loop.hpp"

#include <atomic>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace zs::gtk {

class GtkEventLoop final : public EventLoop, public std::enable_shared_from_this<GtkEventLoop> {
public:
    // Main thread, once GTK is initialised: the calling thread is the main thread from then on.
    static std::shared_ptr<GtkEventLoop> create();
    ~GtkEventLoop() override;
    GtkEventLoop(const GtkEventLoop&) = delete;
    GtkEventLoop& operator=(const GtkEventLoop&) = delete;

    bool is_main_thread() const override { return std::this_thread::get_id() == m_main_thread; }
    Result<void> post(std::function<void()> task) override;
    void spawn(std::function<void()> task) override { m_pool.spawn(std::move(task)); }
    void spawn_after(std::chrono::steady_clock::duration delay, std::function<void()> task) override {
        m_pool.spawn_after(delay, std::move(task));
    }
    Result<void> exit(int status) override;
    int run_loop(std::function<void(RunEvent&)> on_event) override;

    // Main thread: whether the exit is being carried out, so that events delivered now can say so.
    bool exiting() const { return m_exit_started; }

    // Runs `work` on the main thread and waits for its result; at once when called there.
    template <typename T>
    Result<T> on_main_thread(std::function<Result<T>()> work) {
        if (is_main_thread())
            return work();
        auto done = std::make_shared<std::promise<Result<T>>>();
        auto answer = done->get_future();
        if (auto posted = post([work = std::move(work), done] { done->set_value(work()); }); !posted)
            return fail(posted.error());
        return answer.get();
    }

private:
    GtkEventLoop();
    void carry_out_exit(int status);
    void drain_posted();

    std::thread::id m_main_thread;
    TaskPool m_pool;
    GMainLoopPtr m_loop;
    unsigned m_signal_sources[2] = {0, 0};
    std::function<void(RunEvent&)> m_on_event;

    // Main thread only.
    bool m_exit_started = false;
    int m_exit_status = 0;

    // Any thread.
    std::mutex m_post_mutex;
    std::deque<std::function<void()>> m_posted;
    bool m_drain_scheduled = false;
    bool m_posting_closed = false;
    std::atomic<bool> m_exit_requested{false};
};

} // namespace zs::gtk
