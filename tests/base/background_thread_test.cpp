#include "base/background_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

TEST(BackgroundThread, StopAllStopsAndWaitsForEveryThreadStillRunning)
{
    std::atomic<int> running = 0;
    std::atomic<int> finished = 0;
    auto waitForStop = [&](std::stop_token stop) {
        ++running;
        std::mutex lock;
        std::condition_variable_any wake;
        std::unique_lock<std::mutex> guard(lock);
        wake.wait(guard, stop, [] { return false; });
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the end of a slow call
        ++finished;
    };
    background::start(waitForStop);
    background::start(waitForStop);
    // One asked to stop by its owner, one forgotten.
    std::stop_source owned = background::start(waitForStop);
    owned.request_stop();
    background::start([&](std::stop_token) { ++finished; });
    while (running.load() < 3)
        std::this_thread::yield();

    background::stopAll();
    EXPECT_EQ(finished.load(), 4);
}

} // namespace
