#pragma once
// A small fixed pool of worker threads for detached background work, with a timer that runs a task later
// without holding a worker while it waits. A task that throws is logged at error (target "zs::task_pool")
// and the worker goes on with the next. All methods are safe from any thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace zs {

class TaskPool {
public:
    using Task = std::function<void()>;

    explicit TaskPool(std::size_t workers = 4);
    ~TaskPool(); // drops queued and pending tasks, joins the workers
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void spawn(Task task);
    // Runs `task` on a worker once `delay` has passed (steady clock).
    void spawn_after(std::chrono::steady_clock::duration delay, Task task);

    bool on_worker_thread() const;

private:
    struct Queued {
        Task task;
        std::chrono::steady_clock::duration delay{}; // zero for a spawned task
    };
    static void run_guarded(Queued& queued, std::size_t worker);
    void worker_loop(std::size_t worker);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Queued> m_ready;
    std::multimap<std::chrono::steady_clock::time_point, Queued> m_timers;
    std::vector<std::thread> m_workers;
    bool m_stopping = false;
};

} // namespace zs
