#include "base/serial_queue.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// What ran, in order, from whichever thread ran it.
struct Trace {
    std::mutex mutex;
    std::vector<std::string> events;
    void add(std::string event)
    {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
};

} // namespace

TEST(SerialQueue, RunsJobsOneAtATimeInOrderOnItsOwnNamedThread)
{
    SerialQueue queue("app.nalto.process-tap-control");
    EXPECT_EQ(queue.label(), "app.nalto.process-tap-control");
    EXPECT_FALSE(queue.isCurrent());
    Trace trace;
    std::thread::id worker;
    char name[16] = {};
    // Held until every numbered job is queued, so a job's own post lands behind all of them.
    std::promise<void> gate;
    queue.post([&, opened = gate.get_future().share()] {
        worker = std::this_thread::get_id();
        pthread_getname_np(pthread_self(), name, sizeof name);
        opened.wait();
    });
    for (int i = 0; i < 100; ++i) {
        queue.post([&, i] {
            if (i == 0)
                queue.post([&] { trace.add("posted by 0"); });
            const bool onWorker = queue.isCurrent() && std::this_thread::get_id() == worker;
            trace.add(std::to_string(i) + (onWorker ? "" : " elsewhere"));
        });
    }
    gate.set_value();
    // sync returns once its job ran, after every job posted before it.
    std::size_t ranBeforeSync = 0;
    queue.sync([&] { ranBeforeSync = trace.events.size(); });
    EXPECT_GE(ranBeforeSync, 100u);
    queue.sync([] {});

    ASSERT_EQ(trace.events.size(), 101u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(trace.events[static_cast<std::size_t>(i)], std::to_string(i));
    EXPECT_EQ(trace.events[100], "posted by 0");
    EXPECT_NE(worker, std::this_thread::get_id());
    // Thread names hold 15 bytes: the tail of the label.
    EXPECT_STREQ(name, "ess-tap-control");
}

TEST(SerialQueue, DelayedJobsRunWhenDueAfterWhatIsDueBefore)
{
    SerialQueue queue("delays");
    Trace trace;
    std::promise<void> done;
    queue.postAfter(0.2, [&] {
        trace.add("later");
        done.set_value();
    });
    queue.postAfter(0.05, [&] { trace.add("sooner"); });
    queue.post([&] { trace.add("now"); });
    done.get_future().wait();
    EXPECT_EQ(trace.events, (std::vector<std::string>{"now", "sooner", "later"}));
}

TEST(SerialQueue, RunsWhatItHoldsBeforeItEnds)
{
    Trace trace;
    {
        SerialQueue queue("ending");
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        queue.post([&, released] {
            released.wait();
            trace.add("first");
        });
        // Due in an hour: the queue ends now, so it runs at once rather than holding the end up.
        queue.postAfter(3600, [&] { trace.add("delayed"); });
        queue.post([&] { queue.post([&] { trace.add("posted by a job"); }); });
        release.set_value();
    }
    EXPECT_EQ(trace.events, (std::vector<std::string>{"first", "posted by a job", "delayed"}));
}

TEST(ManualExecutor, RunsJobsOnlyWhenAskedInOrderOnTheAskingThread)
{
    ManualExecutor executor;
    std::vector<std::string> ran;
    executor.post([&] {
        ran.push_back("a");
        executor.post([&] { ran.push_back("c"); });
    });
    std::thread::id runner;
    executor.post([&] {
        ran.push_back("b");
        runner = std::this_thread::get_id();
    });
    EXPECT_EQ(executor.queued(), 2u);
    EXPECT_TRUE(ran.empty());

    EXPECT_TRUE(executor.runOne());
    EXPECT_EQ(ran, std::vector<std::string>{"a"});
    EXPECT_EQ(executor.queued(), 2u);
    EXPECT_EQ(executor.runAll(), 2);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(runner, std::this_thread::get_id());
    EXPECT_FALSE(executor.runOne());
    EXPECT_EQ(executor.runAll(), 0);
}
