#include "nalto/shell/link_router.h"

#include "log_capture.h"

#include <gtest/gtest.h>

TEST(LinkRouter, SendsSignInLinksToTheSignInAndTheRestToMeetings)
{
    QStringList signIns;
    QList<QUrl> meetings;
    bool waiting = true;
    const QLoggingCategory log("app.nalto.test");
    LinkRouter router([&](const QString& link) { signIns << link; return waiting; },
                      [&](const QUrl& link) { meetings << link; }, log);
    const QString meeting = "nalto://meeting/6F9619FF-8B86-D011-B42D-00C04FC964FF";
    router.route({"--verbose", "nalto://signin?code=c&state=s", "NALTO://link?code=c&state=s", "nalto://reauth?code=c",
                  meeting, "https://example.com/", "nalto://SIGNIN?code=c"});
    EXPECT_EQ(signIns, (QStringList{"nalto://signin?code=c&state=s", "NALTO://link?code=c&state=s",
                                    "nalto://reauth?code=c", "nalto://SIGNIN?code=c"}));
    EXPECT_EQ(meetings, (QList<QUrl>{QUrl(meeting)}));
}

TEST(LinkRouter, DropsASignInLinkNobodyWaitsForWithoutLoggingIt)
{
    const QLoggingCategory log("app.nalto.test");
    LinkRouter router([](const QString&) { return false; }, [](const QUrl&) {}, log);
    LogCapture capture;
    router.route({"nalto://signin?code=secret-code&state=secret-state"});
    ASSERT_EQ(capture.messages().size(), 1);
    EXPECT_FALSE(capture.messages()[0].contains("secret"));
    EXPECT_FALSE(capture.messages()[0].contains("nalto:"));
}
