#pragma once
// An event loop that runs nothing by itself: posted work, spawned tasks and timers wait in queues until
// the test runs them. The thread that constructs it is its main thread. Records "spawn", "spawn-after",
// "exit N", "end-process N" and the run events in the journal.

#include "platform/runtime/event_loop.hpp"
#include "support/fake_journal.hpp"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace zs::testing {

class FakeEventLoop final : public EventLoop {
public:
    explicit FakeEventLoop(std::shared_ptr<FakeJournal> journal);

    bool is_main_thread() const override { return std::this_thread::get_id() == m_main_thread; }
    Result<void> post(std::function<void()> task) override;
    void spawn(std::function<void()> task) override;
    void spawn_after(std::chrono::steady_clock::duration delay, std::function<void()> task) override;
    Result<void> exit(int status) override;
    void end_process(int status) override; // records "end-process N"; the test goes on
    // Delivers Ready, then runs posted work until none is left. When an exit was requested by then, it
    // delivers ExitRequested and Exit and returns the exit's status; otherwise it returns kLoopIdle and
    // the test goes on driving the fake by hand.
    int run_loop(std::function<void(RunEvent&)> on_event) override;
    static constexpr int kLoopIdle = -1;

    // Runs posted main-thread work until none is left; returns how many ran.
    std::size_t run_posted();
    // Runs spawned tasks (not timers) until none is left, on the calling thread.
    std::size_t run_tasks();
    std::size_t pending_tasks() const;
    std::size_t pending_timers() const;
    // Moves every timer to the task queue (as if its delay had passed).
    void fire_timers();
    // Drops queued tasks, timers and posted work, as the process's exit does, releasing what they hold.
    void drop_pending();
    // The delay of every timer armed so far, in order.
    std::vector<std::chrono::steady_clock::duration> timer_delays() const;
    void set_post_fails(bool fails);
    std::optional<int> exit_status() const;

private:
    std::shared_ptr<FakeJournal> m_journal;
    std::thread::id m_main_thread;
    mutable std::mutex m_mutex;
    std::deque<std::function<void()>> m_posted;
    std::deque<std::function<void()>> m_tasks;
    std::vector<std::function<void()>> m_timers;
    std::vector<std::chrono::steady_clock::duration> m_timer_delays;
    bool m_post_fails = false;
    std::optional<int> m_exit_status;
};

} // namespace zs::testing
