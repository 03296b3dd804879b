#include "platform/task_pool.hpp"

#include <atomic>
#include <future>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(TaskPool, RunsSpawnedTasksOnWorkers) {
    zs::TaskPool pool(2);
    std::promise<bool> on_worker;
    pool.spawn([&] { on_worker.set_value(pool.on_worker_thread()); });
    auto future = on_worker.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(future.get());
    EXPECT_FALSE(pool.on_worker_thread());
}

TEST(TaskPool, SleepingTimersDoNotHoldWorkers) {
    // One worker: a long timer must not keep a later plain task from running.
    zs::TaskPool pool(1);
    std::atomic<bool> timer_ran{false};
    pool.spawn_after(1h, [&] { timer_ran = true; });
    std::promise<void> ran;
    pool.spawn([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(timer_ran);
}

TEST(TaskPool, TimerFiresAfterItsDelayInOrder) {
    zs::TaskPool pool(1);
    std::mutex mutex;
    std::vector<int> order;
    std::promise<void> done;
    // Far apart, so a busy machine delaying the second call cannot swap the deadlines.
    pool.spawn_after(1s, [&] {
        std::lock_guard lock(mutex);
        order.push_back(2);
        done.set_value();
    });
    pool.spawn_after(10ms, [&] {
        std::lock_guard lock(mutex);
        order.push_back(1);
    });
    ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

} // namespace
