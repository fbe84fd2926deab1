#include "base/exception_catcher.h"

#include <gtest/gtest.h>
#include <stdexcept>

TEST(ExceptionCatcher, TurnsAThrownExceptionIntoAnError)
{
    CaughtError error;
    EXPECT_FALSE(ExceptionCatcher::catching(
        [] { throw PlatformException("NSInternalInconsistencyException", "required condition is false"); }, &error));
    EXPECT_EQ(error.domain, "NSInternalInconsistencyException");
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(error.description, "required condition is false");

    EXPECT_FALSE(ExceptionCatcher::catching([] { throw PlatformException("NoReasonException"); }, &error));
    EXPECT_EQ(error.description, "NoReasonException");

    EXPECT_FALSE(ExceptionCatcher::catching([] { throw std::runtime_error("disk gone"); }, &error));
    EXPECT_EQ(error.domain, "std::runtime_error");
    EXPECT_EQ(error.description, "disk gone");

    EXPECT_FALSE(ExceptionCatcher::catching([] { throw std::runtime_error("no place"); }));
}

TEST(ExceptionCatcher, LeavesTheErrorAloneWhenNothingIsThrown)
{
    CaughtError error{"earlier", 7, "kept"};
    int ran = 0;
    EXPECT_TRUE(ExceptionCatcher::catching([&] { ++ran; }, &error));
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(error.domain, "earlier");
    EXPECT_EQ(error.code, 7);
}

TEST(ExceptionCatcher, LetsOtherKindsOfThrowTravelOn)
{
    EXPECT_THROW(ExceptionCatcher::catching([] { throw 42; }), int);
}
