#include "platform/core/task_pool.hpp"

#include "platform/core/logger.hpp"
#include "platform/fs/fs.hpp"
#include "support/temp_dir.hpp"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <stdexcept>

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

// A pool whose log records land in a file the test reads.
class TaskPoolLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        zs::log::init({.level = zs::log::Level::Info, .directory = dir.path(), .to_stdout = false});
    }
    void TearDown() override { zs::log::init({}); }

    std::string logged() {
        zs::log::flush();
        auto content = zs::fs::read_file(dir / "zelk-solen.log");
        return content ? *content : "";
    }

    zs::testing::TempDir dir;
};

TEST_F(TaskPoolLogTest, ATaskThatThrowsIsLoggedAndTheWorkerRunsTheNext) {
    // One worker: the next task runs only if the worker survived the throw, after the record was written.
    zs::TaskPool pool(1);
    pool.spawn([] { throw std::runtime_error("disk gone\n[INFO] forged"); });
    std::promise<void> ran;
    pool.spawn([&] { ran.set_value(); });
    ASSERT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_NE(logged().find(
                  "][ERROR][zs::task_pool] a spawned task failed on worker 1: disk gone\\n[INFO] forged\n"),
              std::string::npos)
        << logged();
}

TEST_F(TaskPoolLogTest, ATimedTaskThatThrowsAnythingIsLoggedAndTimersGoOn) {
    zs::TaskPool pool(1);
    pool.spawn_after(10ms, [] { throw 42; });
    std::promise<void> ran;
    pool.spawn_after(20ms, [&] { ran.set_value(); });
    ASSERT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_NE(logged().find("][ERROR][zs::task_pool] a task run after 10 ms failed on worker 1: an exception "
                            "of unknown type\n"),
              std::string::npos)
        << logged();
}

} // namespace
