// The crash notice over a hub on a temporary root, with an asker of the test's own: when it shows,
// what it says, and what each answer does to consent and the queue.

#include "nalto/metrics/crash_reporting.h"

#include "diagnostics_fixture.h"

#include <QElapsedTimer>
#include <QTimer>

namespace {

using namespace diagnosticstest;
using Answer = CrashNotice::Answer;

class CrashNoticeTest : public HubTest {
protected:
    QList<int> shown;
    Answer answer = Answer::dontSend;
    std::function<void()> whileShown;

    CrashNotice makeNotice()
    {
        return CrashNotice(*hub, [this](int count) {
            shown << count;
            if (whileShown)
                whileShown();
            return answer;
        });
    }
};

TEST_F(CrashNoticeTest, SaysHowManyProblemsThereWere)
{
    EXPECT_EQ(CrashNotice::messageText(1), "Nalto quit unexpectedly or stopped responding");
    EXPECT_EQ(CrashNotice::messageText(3), "Nalto had 3 problems since it last ran");
    EXPECT_TRUE(CrashNotice::informativeText().contains("which computer and operating system it ran on"));
    EXPECT_FALSE(CrashNotice::informativeText().contains("Mac"));
}

TEST_F(CrashNoticeTest, ShowsTheCountScheduledAfterThreeSeconds)
{
    putPending(10);
    makeHub();
    CrashNotice notice = makeNotice();
    QElapsedTimer scheduled;
    hub->onReportsWhileUnasked = [&notice, &scheduled](int count) {
        scheduled.start();
        notice.scheduleAsk(count);
    };
    qint64 waited = -1;
    whileShown = [&] { waited = scheduled.elapsed(); };
    hub->start(false);
    putPending(5); // arrives during the wait
    putPending(4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 10000));
    EXPECT_GE(waited, 2990);
    EXPECT_EQ(shown, QList<int>{1});
}

TEST_F(CrashNoticeTest, ShowsNothingWhenNotWanted)
{
    struct Case {
        const char* name;
        const char* consent; // nullptr: unasked
        int waiting;
        bool devBuild;
        bool devUploads;
        bool shows;
    };
    const Case cases[] = {
        {"unasked with a report", nullptr, 1, false, false, true},
        {"granted", "granted", 1, false, false, false},
        {"declined", "declined", 1, false, false, false},
        {"no report left", nullptr, 0, false, false, false},
        {"dev build", nullptr, 1, true, false, false},
        {"dev build uploading", nullptr, 1, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hub.reset();
        queue().removeAll();
        shown.clear();
        defaults->remove(QStringLiteral("diagnostics.consent"));
        if (c.consent)
            defaults->set(QStringLiteral("diagnostics.consent"), QString::fromLatin1(c.consent));
        defaults->set(QStringLiteral("diagnostics.uploadDevBuilds"), c.devUploads);
        identity.isDevBuild = c.devBuild;
        for (int i = 0; i < c.waiting; ++i)
            putPending(10, ReportOrigin{"2.4.0", c.devBuild ? "dev" : "release"});
        makeHub();
        hub->start(false);
        CrashNotice notice = makeNotice();
        notice.askToSend(1);
        EXPECT_EQ(shown.size(), c.shows ? 1 : 0);
    }
}

TEST_F(CrashNoticeTest, AQuestionWhileTheNoticeIsOpenIsDropped)
{
    putPending(10);
    makeHub();
    hub->start(false);
    CrashNotice notice = makeNotice();
    whileShown = [&] {
        EXPECT_TRUE(notice.asking());
        notice.askToSend(2);
    };
    notice.askToSend(1);
    EXPECT_EQ(shown, QList<int>{1});
    EXPECT_FALSE(notice.asking());
}

TEST_F(CrashNoticeTest, SendSendsOnceAndLeavesConsentUnasked)
{
    putPending(10);
    makeHub();
    hub->start(false);
    answer = Answer::send;
    CrashNotice notice = makeNotice();
    notice.askToSend(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub->pendingCount() == 0; }, 10000));
    EXPECT_EQ(requestCount("POST", QStringLiteral("/v1/diagnostics")), 1);
    EXPECT_EQ(hub->consent(), DiagnosticsConsent::unasked);
    EXPECT_EQ(hub->installId(), std::nullopt);
    EXPECT_FALSE(defaults->contains(QStringLiteral("diagnostics.installId")));
}

TEST_F(CrashNoticeTest, AlwaysSendGrantsSharing)
{
    putPending(10);
    makeHub();
    hub->start(false);
    answer = Answer::alwaysSend;
    CrashNotice notice = makeNotice();
    notice.askToSend(1);
    EXPECT_EQ(hub->consent(), DiagnosticsConsent::granted);
    ASSERT_TRUE(hub->installId());
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub->pendingCount() == 0; }, 10000));
    EXPECT_EQ(bodies(QStringLiteral("/v1/diagnostics")).value(0).value("installId").toString(), *hub->installId());
}

TEST_F(CrashNoticeTest, DontSendDeletesTheQueueAndTheNextReportAsksAgain)
{
    putPending(10);
    putMetric(10, reportOfWeight(1));
    makeHub();
    CrashNotice notice = makeNotice();
    hub->onReportsWhileUnasked = [&notice](int count) { notice.askToSend(count); };
    hub->start(false);
    EXPECT_EQ(shown, QList<int>{1});
    for (const QString& folder : {queue().pendingFolder(), queue().metricsFolder(), queue().incomingFolder()})
        EXPECT_FALSE(QDir(folder).exists());
    EXPECT_EQ(hub->consent(), DiagnosticsConsent::unasked);
    EXPECT_EQ(hub->pendingCount(), 0);

    putPending(5);
    hub->start(false);
    EXPECT_EQ(shown, (QList<int>{1, 1}));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
