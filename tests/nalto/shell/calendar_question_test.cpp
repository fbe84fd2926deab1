// The calendar question: a window that blocks nothing, answered by the user's pick; without a display it
// fails at once, and letting go of it while it is open answers nothing.

#include "nalto/shell/calendar_question.h"

#include "queued_work.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using Reply = std::optional<CalendarService::AccessReply>;

TEST(CalendarQuestion, WithoutADisplayItFailsAtOnce)
{
    CalendarQuestion question(false);
    Reply reply;
    question.ask([&](CalendarService::AccessReply r) { reply = r; });
    ASSERT_TRUE(reply);
    ASSERT_FALSE(reply->ok());
    EXPECT_EQ(reply->error().description, "There is no display to show the question on.");
    EXPECT_EQ(question.window(), nullptr);
}

TEST(CalendarQuestion, TheUsersPickAnswersEveryoneWaiting)
{
    struct Case {
        const char* what;
        std::function<void(QMessageBox&)> pick;
        bool granted;
    };
    const Case cases[] = {
        {"Yes", [](QMessageBox& box) { box.button(QMessageBox::Yes)->click(); }, true},
        {"No", [](QMessageBox& box) { box.button(QMessageBox::No)->click(); }, false},
        {"the window closed", [](QMessageBox& box) { box.close(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CalendarQuestion question(true);
        Reply first, second;
        question.ask([&](CalendarService::AccessReply r) { first = r; });
        // The caller is not held inside the question: it returns with the window open.
        QMessageBox* box = question.window();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
        EXPECT_EQ(box->windowTitle(), "Calendars");
        EXPECT_FALSE(first);
        question.ask([&](CalendarService::AccessReply r) { second = r; });
        EXPECT_EQ(question.window(), box) << "one window for both";

        c.pick(*box);
        for (const Reply* reply : {&first, &second}) {
            ASSERT_TRUE(*reply);
            ASSERT_TRUE((*reply)->ok());
            EXPECT_EQ(***reply, c.granted);
        }
        EXPECT_EQ(question.window(), nullptr);

        // Asked again later, the window opens anew.
        Reply again;
        question.ask([&](CalendarService::AccessReply r) { again = r; });
        ASSERT_NE(question.window(), nullptr);
        question.window()->button(QMessageBox::Yes)->click();
        ASSERT_TRUE(again && again->ok());
        EXPECT_TRUE(**again);
        // The answered windows go once their signals are done.
        QTest::qWait(0);
    }
}

TEST(CalendarQuestion, LettingGoOfAnOpenQuestionAnswersNothing)
{
    Reply reply;
    {
        CalendarQuestion question(true);
        question.ask([&](CalendarService::AccessReply r) { reply = r; });
        ASSERT_NE(question.window(), nullptr);
    }
    ASSERT_TRUE(testsupport::runQueuedWork()); // what the window's end queued has run
    EXPECT_FALSE(reply) << "ending the app is not the user's No";
}

} // namespace
