// A page's download: its progress goes to that page's web view, and it stops when the page goes.

#include "plugins/updater/page_download.hpp"
#include "support/fake_events.hpp"
#include "support/fake_runtime.hpp"

#include <future>
#include <gtest/gtest.h>

namespace {

using zs::plugins::updater::PageDownloads;
using zs::plugins::updater::ProgressHandler;

class PageDownloadTest : public ::testing::Test {
protected:
    // Done in SetUp and not in a constructor because ASSERT_TRUE needs a function returning void.
    // The event service has to be in place before a test starts a download.
    void SetUp() override { ASSERT_TRUE(fake->backend()->provide<zs::EventService>(events)); }

    std::shared_ptr<zs::testing::FakeRuntime> fake = zs::testing::FakeRuntime::create();
    std::shared_ptr<zs::testing::FakeEvents> events = std::make_shared<zs::testing::FakeEvents>();
};

TEST_F(PageDownloadTest, ProgressGoesToThePageThatAskedAndTheLastCountAlwaysArrives) {
    auto downloads = PageDownloads::create(fake->handle());
    auto done = downloads->run(fake->handle(), "main", [](const ProgressHandler& progress, std::stop_token) {
        // Faster than the page is told: the first arrives, the middle ones are held back, the last arrives.
        for (std::uint64_t bytes = 1; bytes <= 1000; ++bytes)
            progress(bytes, std::nullopt);
        return zs::Result<void>{};
    });
    ASSERT_TRUE(done);
    auto heard = events->take();
    // At least the first and the last count must have arrived. It is an ASSERT because front() and
    // back() need a list that is not empty.
    ASSERT_GE(heard.size(), 2U);
    EXPECT_EQ(heard.front().target.label, "main");
    EXPECT_EQ(heard.front().event, "zs:updater:progress");
    EXPECT_EQ(heard.front().payload, (nlohmann::json{{"received", 1}, {"total", nullptr}}));
    EXPECT_EQ(heard.back().payload, (nlohmann::json{{"received", 1000}, {"total", nullptr}}));
    // The middle counts are not checked one by one, since how many get through depends on timing;
    // fewer than 1000 shows that some were held back.
    EXPECT_LT(heard.size(), 1000U);
}

TEST_F(PageDownloadTest, ADownloadStopsWhenItsPageGoesAndNoOtherDoes) {
    auto downloads = PageDownloads::create(fake->handle());
    std::promise<void> started;
    auto waiting = [&started](const ProgressHandler&, std::stop_token stop) {
        started.set_value();
        while (!stop.stop_requested())
            std::this_thread::yield();
        return zs::Result<void>{zs::fail_message("stopped")};
    };
    // run returns only when the job does, and this job waits to be stopped, so it needs a thread
    // of its own.
    auto running =
        std::async(std::launch::async, [&] { return downloads->run(fake->handle(), "main", waiting); });
    // Without this wait the pages could go before the download exists, and nothing would be left
    // to stop it.
    started.get_future().wait();
    fake->web_views().documents_gone("setup");
    // A timeout is the wanted answer: 50 ms after another page went, the download is still
    // running.
    EXPECT_EQ(running.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    fake->web_views().documents_gone("main");
    auto result = running.get();
    ASSERT_FALSE(result);
    // This is the job's own error, which run passes on unchanged.
    EXPECT_EQ(result.error().message(), "stopped");
}

} // namespace
