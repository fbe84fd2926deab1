// Lowering a background thread's priority touches that thread alone.
#include "platform/posix/thread_priority.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using platform::posix::callingThreadPriority;
using platform::posix::lowerCallingThreadPriority;
using platform::posix::ThreadPriority;

TEST(ThreadPriority, ABackgroundThreadLowersItselfAndNoOtherThread)
{
    const ThreadPriority before = callingThreadPriority();
    bool lowered = false;
    ThreadPriority inside;
    std::thread worker([&] {
        lowered = lowerCallingThreadPriority();
        inside = callingThreadPriority();
    });
    worker.join();

    ASSERT_TRUE(lowered);
    EXPECT_EQ(inside.nice, std::max(10, before.nice));
    EXPECT_EQ(inside.ioClass, 2); // best effort
    EXPECT_EQ(inside.ioLevel, 7);
    const ThreadPriority after = callingThreadPriority();
    EXPECT_EQ(after.nice, before.nice);
    EXPECT_EQ(after.ioClass, before.ioClass);
    EXPECT_EQ(after.ioLevel, before.ioLevel);
}
