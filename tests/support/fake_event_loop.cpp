/*
 * Keeps posted work, spawned tasks and timers in separate queues behind one mutex and runs them on
 * the thread that calls run_loop, run_posted or run_tasks. Timers are not run directly:
 * fire_timers moves them to the task queue, where run_tasks finds them. Callables run with the
 * mutex released, so they may queue more work.
 */
#include "support/fake_event_loop.hpp"

namespace zs::testing {

FakeEventLoop::FakeEventLoop(std::shared_ptr<FakeJournal> journal)
    : m_journal(std::move(journal)), m_main_thread(std::this_thread::get_id()) {}

Result<void> FakeEventLoop::post(std::function<void()> task) {
    std::lock_guard lock(m_mutex);
    // A failed post queues nothing: the task is dropped and never runs.
    if (m_post_fails)
        return fail_message("failed to send message to the event loop");
    m_posted.push_back(std::move(task));
    return {};
}

void FakeEventLoop::spawn(std::function<void()> task) {
    std::lock_guard lock(m_mutex);
    m_journal->record("spawn");
    m_tasks.push_back(std::move(task));
}

void FakeEventLoop::spawn_after(std::chrono::steady_clock::duration delay, std::function<void()> task) {
    std::lock_guard lock(m_mutex);
    m_journal->record("spawn-after");
    m_timer_delays.push_back(delay);
    m_timers.push_back(std::move(task));
}

Result<void> FakeEventLoop::exit(int status) {
    // An injected failure returns before the status is stored, so run_loop does not see an exit
    // request from this call.
    if (auto failure = m_journal->take_failure("exit"))
        return fail(*failure);
    std::lock_guard lock(m_mutex);
    m_journal->record("exit " + std::to_string(status));
    m_exit_status = status;
    return {};
}

void FakeEventLoop::end_process(int status) {
    m_journal->record("end-process " + std::to_string(status));
}

int FakeEventLoop::run_loop(std::function<void(RunEvent&)> on_event) {
    RunEvent ready{.kind = RunEvent::Kind::Ready};
    // Journalled before the handler is called, so whatever the handler records comes after its
    // event.
    m_journal->record("run-event ready");
    on_event(ready);
    run_posted();
    // Read only after the posted work, so an exit requested by the Ready handler or by a posted
    // task counts. After exit(3) the loop delivers ExitRequested and Exit, both with 3, and
    // returns 3. Spawned tasks are not run here.
    auto status = exit_status();
    if (!status)
        return kLoopIdle;
    RunEvent requested{.kind = RunEvent::Kind::ExitRequested, .exit_code = *status};
    m_journal->record("run-event exit-requested " + std::to_string(*status));
    on_event(requested);
    RunEvent exit{.kind = RunEvent::Kind::Exit, .exit_code = *status};
    m_journal->record("run-event exit " + std::to_string(*status));
    on_event(exit);
    return *status;
}

std::size_t FakeEventLoop::run_posted() {
    std::size_t count = 0;
    for (;;) {
        std::function<void()> task;
        {
            // The lock covers only the removal. The mutex is not recursive, so a task that posts
            // while it was held would deadlock. Work posted by a running task is picked up in the
            // same call: one task that posts another makes the count 2.
            std::lock_guard lock(m_mutex);
            if (m_posted.empty())
                return count;
            task = std::move(m_posted.front());
            m_posted.pop_front();
        }
        task();
        ++count;
    }
}

std::size_t FakeEventLoop::run_tasks() {
    std::size_t count = 0;
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(m_mutex);
            if (m_tasks.empty())
                return count;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Work this task posts to the main thread stays queued until run_posted; further tasks it
        // spawns run in this loop.
        task();
        ++count;
    }
}

std::size_t FakeEventLoop::pending_tasks() const {
    std::lock_guard lock(m_mutex);
    return m_tasks.size();
}

std::size_t FakeEventLoop::pending_timers() const {
    std::lock_guard lock(m_mutex);
    return m_timers.size();
}

void FakeEventLoop::fire_timers() {
    std::lock_guard lock(m_mutex);
    // Timers join the queue in the order they were armed, whatever their delays: 5 s armed before
    // 1 s runs first. The recorded delays stay, so timer_delays still reports them.
    for (auto& timer : m_timers)
        m_tasks.push_back(std::move(timer));
    m_timers.clear();
}

void FakeEventLoop::drop_pending() {
    std::deque<std::function<void()>> posted, tasks;
    std::vector<std::function<void()>> timers;
    {
        std::lock_guard lock(m_mutex);
        posted.swap(m_posted);
        tasks.swap(m_tasks);
        timers.swap(m_timers);
    }
    // Destroyed here, outside the lock: they may hold the last reference to the application.
}

std::vector<std::chrono::steady_clock::duration> FakeEventLoop::timer_delays() const {
    std::lock_guard lock(m_mutex);
    return m_timer_delays;
}

void FakeEventLoop::set_post_fails(bool fails) {
    std::lock_guard lock(m_mutex);
    m_post_fails = fails;
}

std::optional<int> FakeEventLoop::exit_status() const {
    std::lock_guard lock(m_mutex);
    return m_exit_status;
}

} // namespace zs::testing
