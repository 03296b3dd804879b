/*
 * Runs tasks on a fixed set of threads, at once or after a delay. One mutex guards the ready
 * queue, the timers and the stop flag, and one condition variable announces changes to them. No
 * thread is set aside for timers: a worker going round its loop moves the due ones to the back of
 * the ready queue, then takes a task from the front. The destructor sets the flag, drops what has
 * not started and joins, so a task already running finishes first.
 */
#include "platform/core/task_pool.hpp"

#include "platform/core/logger.hpp"

#include <algorithm>
#include <exception>
#include <fmt/format.h>
#include <string>

namespace zs {

namespace {

constexpr const char* kLogTarget = "zs::task_pool";

// A zero delay stands for spawn. Other delays are cut to whole milliseconds, so 1500 µs reads as 1
// ms.
std::string describe(std::chrono::steady_clock::duration delay) {
    if (delay == std::chrono::steady_clock::duration::zero())
        return "a spawned task";
    return fmt::format("a task run after {} ms",
                       std::chrono::duration_cast<std::chrono::milliseconds>(delay).count());
}

} // namespace

TaskPool::TaskPool(std::size_t workers) {
    // At least one worker, or queued tasks would never run.
    workers = std::max<std::size_t>(workers, 1);
    m_workers.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i)
        m_workers.emplace_back([this, i] { worker_loop(i + 1); });
}

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_ready.clear();
        m_timers.clear();
    }
    m_wake.notify_all();
    for (auto& worker : m_workers)
        if (worker.joinable())
            worker.join();
}

void TaskPool::spawn(Task task) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_ready.push_back(Queued{std::move(task), {}});
    }
    m_wake.notify_one();
}

void TaskPool::spawn_after(std::chrono::steady_clock::duration delay, Task task) {
    {
        std::lock_guard lock(m_mutex);
        // Once stopping, a new task is dropped without a word to the caller.
        if (m_stopping)
            return;
        m_timers.emplace(std::chrono::steady_clock::now() + delay, Queued{std::move(task), delay});
    }
    // Every waiter re-computes its deadline; one of them picks the timer up.
    m_wake.notify_all();
}

bool TaskPool::on_worker_thread() const {
    auto self = std::this_thread::get_id();
    return std::any_of(m_workers.begin(), m_workers.end(),
                       [&](const std::thread& t) { return t.get_id() == self; });
}

void TaskPool::run_guarded(Queued& queued, std::size_t worker) {
    // A task that throws is logged and dropped; the worker lives on for the tasks after it.
    try {
        queued.task();
    } catch (const std::exception& e) {
        log::error(kLogTarget,
                   fmt::format("{} failed on worker {}: {}", describe(queued.delay), worker, e.what()));
    } catch (...) {
        log::error(kLogTarget, fmt::format("{} failed on worker {}: an exception of unknown type",
                                           describe(queued.delay), worker));
    }
}

void TaskPool::worker_loop(std::size_t worker) {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        auto now = std::chrono::steady_clock::now();
        while (!m_timers.empty() && m_timers.begin()->first <= now) {
            m_ready.push_back(std::move(m_timers.begin()->second));
            m_timers.erase(m_timers.begin());
        }
        if (!m_ready.empty()) {
            Queued queued = std::move(m_ready.front());
            m_ready.pop_front();
            // Several timers may fall due in one pass though just one waiter woke. With three due,
            // this worker takes the first and wakes another, which takes the second and wakes the
            // next.
            if (!m_ready.empty())
                m_wake.notify_one();
            // The task runs unlocked, so it may itself call spawn or spawn_after and the other
            // workers keep going.
            lock.unlock();
            run_guarded(queued, worker);
            queued.task = nullptr; // release captures outside the lock
            lock.lock();
            // Back to the top, since the stop flag or the timers may have changed meanwhile.
            continue;
        }
        if (m_timers.empty())
            m_wake.wait(lock);
        else {
            // A copy: the timer's node may be gone (cleared at shutdown) by the time the wait re-reads it.
            const auto deadline = m_timers.begin()->first;
            // A spurious or early wake does no harm: the loop checks the flag, the clock and both
            // queues afresh.
            m_wake.wait_until(lock, deadline);
        }
    }
}

} // namespace zs
