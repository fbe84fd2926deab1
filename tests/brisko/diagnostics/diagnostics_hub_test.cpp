// The diagnostics hub on a hand-moved clock and a fixed random source, with the loopback HTTPS
// service: the upload schedule, consent and install identifiers, the organisation's policy, the
// question to the app, performance reports and stalls, the one-time send, the preview, and a sweep
// over every consent state that counts what reaches the service.

#include "diagnostics_fixture.h"

namespace {

using namespace diagnosticstest;
using namespace std::chrono_literals;

const QString installA = QStringLiteral("5f0c1d8e-9a7b-4c3d-8e2f-1a2b3c4d5e6f");
const QString dueKey = QStringLiteral("diagnostics.nextMetricsUpload");

class DiagnosticsHubTest : public HubTest {
protected:
    QDateTime storedDue() const { return defaults->value(dueKey).toDateTime(); }
    // Seconds from now until the schedule's timer fires.
    double secondsToNextWait() const
    {
        const auto next = clock.nextDeadline();
        return next ? double(next->count()) / 1000.0 : -1;
    }
};

TEST_F(DiagnosticsHubTest, TheDueDateOfPerformanceReports)
{
    // With every random draw halfway through its range.
    struct Case {
        const char* name;
        std::optional<qint64> storedOffset; // seconds from now; none: no date stored
        double wait;
    };
    const Case cases[] = {
        {"first launch: 1 to 4 hours", std::nullopt, 3600 + 0.5 * 10800},
        {"overdue: 5 minutes to an hour", -7200, 300 + 0.5 * 3300},
        {"before the date: until it", 500, 500},
    };
    makeHub();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults->remove(dueKey);
        if (c.storedOffset)
            defaults->set(dueKey, clock.now().addSecs(*c.storedOffset));
        EXPECT_DOUBLE_EQ(hub->scheduleMetricsUpload(), c.wait);
        EXPECT_EQ(storedDue(), clock.now().addMSecs(qint64(c.wait * 1000)));
    }
    // A value of another type counts as no date.
    defaults->set(dueKey, QStringLiteral("tomorrow"));
    EXPECT_DOUBLE_EQ(hub->scheduleMetricsUpload(), 3600 + 0.5 * 10800);
}

TEST_F(DiagnosticsHubTest, TheScheduleWaitsLongerAfterAGoodPassThanAfterAFailedOne)
{
    for (const bool good : {true, false}) {
        SCOPED_TRACE(good ? "good pass" : "failed pass");
        defaults->remove(dueKey);
        grantedEarlier(installA);
        putMetric(10, reportOfWeight(2));
        server.file(QStringLiteral("/v1/metrics")).status = good ? 201 : 500;
        makeHub();
        hub->start(false);
        ASSERT_TRUE(waitForSchedule());
        // Crash and hang reports at start, then the first performance wait.
        EXPECT_DOUBLE_EQ(secondsToNextWait(), 3600 + 0.5 * 10800);
        const int metricsBefore = requestCount("POST", QStringLiteral("/v1/metrics"));
        clock.advance(std::chrono::milliseconds(qint64((3600 + 0.5 * 10800) * 1000)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return clock.nextDeadline() && secondsToNextWait() < 40000; }, 10000));
        EXPECT_EQ(requestCount("POST", QStringLiteral("/v1/metrics")), metricsBefore + 1);
        const double expected = good ? 21600 + 0.5 * 21600 : 300 + 0.5 * 3300;
        EXPECT_NEAR(secondsToNextWait(), expected, 0.01);
        EXPECT_NEAR(double(clock.now().msecsTo(storedDue())) / 1000.0, expected, 0.01);
        EXPECT_EQ(queue().metrics().empty(), good);
        hub.reset();
        queue().removeAll();
    }
}

TEST_F(DiagnosticsHubTest, GrantingKeepsOneIdentifierAndDecliningKeepsEveryOneStillToDelete)
{
    makeHub();
    hub->setConsent(true);
    const std::optional<QString> first = hub->installId();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, first->toLower());
    EXPECT_FALSE(QUuid::fromString(*first).isNull());
    hub->setConsent(true);
    EXPECT_EQ(hub->installId(), first);
    EXPECT_EQ(hub->consent(), DiagnosticsConsent::granted);

    // The service is down: no deletion goes through.
    serveDeletion(*first, 503);
    hub->setConsent(false);
    ASSERT_TRUE(settle(1));
    EXPECT_EQ(hub->installId(), std::nullopt);
    EXPECT_EQ(hub->pendingDeletions(), QStringList{*first});

    hub->setConsent(true);
    const std::optional<QString> second = hub->installId();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    serveDeletion(*second, 503);
    hub->setConsent(false);
    ASSERT_TRUE(settle(2));
    EXPECT_EQ(hub->pendingDeletions(), (QStringList{*first, *second}));

    // The next start tries each again; the one the service deletes leaves the list.
    serveDeletion(*first, 204);
    hub.reset();
    makeHub();
    const qsizetype before = server.requests().size();
    hub->start(false);
    ASSERT_TRUE(settle(before + 2));
    EXPECT_EQ(requestCount("DELETE", QStringLiteral("/v1/installs/") + *first), 2);
    EXPECT_EQ(requestCount("DELETE", QStringLiteral("/v1/installs/") + *second), 2);
    EXPECT_EQ(hub->pendingDeletions(), QStringList{*second});

    serveDeletion(*second, 404); // not failed: the service has nothing under it
    hub.reset();
    makeHub();
    hub->start(false);
    ASSERT_TRUE(settle(before + 3));
    EXPECT_TRUE(hub->pendingDeletions().isEmpty());
    EXPECT_FALSE(defaults->contains(QStringLiteral("diagnostics.pendingDeletion")));
}

TEST_F(DiagnosticsHubTest, DecliningWithNoIdentifierEmptiesTheQueueAndSendsNothing)
{
    putPending(10);
    makeHub();
    hub->start(false);
    hub->setConsent(false);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(hub->pendingCount(), 0);
    EXPECT_FALSE(QDir(queue().pendingFolder()).exists());
    EXPECT_EQ(defaults->stringValue(QStringLiteral("diagnostics.consent")), QStringLiteral("declined"));
}

TEST_F(DiagnosticsHubTest, ThePolicyEmptiesTheQueueAndStartsNothing)
{
    setPolicy(true);
    grantedEarlier(installA);
    putPending(10);
    putMetric(10, reportOfWeight(1));
    ASSERT_TRUE(queue().saveIncoming("{}"));
    makeHub();
    EXPECT_TRUE(hub->isDisabledByPolicy());
    hub->start(true);
    ASSERT_TRUE(settle());
    for (const QString& folder : {queue().incomingFolder(), queue().pendingFolder(), queue().metricsFolder()})
        EXPECT_FALSE(QDir(folder).exists()) << qPrintable(folder);
    EXPECT_EQ(hub->pendingCount(), 0);
    EXPECT_EQ(hub->pendingMetricsCount(), 0);
    EXPECT_EQ(clock.nextDeadline(), std::nullopt); // no schedule
    hub->enqueue(reportOfWeight(1));
    EXPECT_FALSE(QDir(queue().metricsFolder()).exists());
    clock.advance(24h);
    EXPECT_TRUE(server.requests().isEmpty());

    // The user's own settings cannot lift it, nor set it.
    defaults->set(QStringLiteral("DiagnosticsDisabled"), false);
    EXPECT_TRUE(hub->isDisabledByPolicy());
    setPolicy(false);
    EXPECT_FALSE(hub->isDisabledByPolicy());
    defaults->set(QStringLiteral("DiagnosticsDisabled"), true);
    EXPECT_FALSE(hub->isDisabledByPolicy());
}

TEST_F(DiagnosticsHubTest, WaitingReportsAreAnnouncedOnceWhileUnasked)
{
    for (const int waiting : {1, 0}) {
        SCOPED_TRACE(waiting);
        queue().removeAll();
        for (int i = 0; i < waiting; ++i)
            putPending(10);
        makeHub();
        QList<int> announced;
        hub->onReportsWhileUnasked = [&announced](int count) { announced << count; };
        hub->start(false);
        ASSERT_TRUE(settle());
        EXPECT_EQ(announced, waiting ? QList<int>{1} : QList<int>{});
        EXPECT_TRUE(server.requests().isEmpty());
        hub.reset();
    }
}

TEST_F(DiagnosticsHubTest, ADevBuildWithoutDevUploadsSendsNothing)
{
    identity.isDevBuild = true;
    grantedEarlier(installA);
    putPending(10, ReportOrigin{"2.4.0", "dev"});
    putMetric(10, reportOfWeight(1), ReportOrigin{"2.4.0", "dev"});
    makeHub();
    EXPECT_TRUE(hub->blocksDevBuildUpload());
    hub->start(false);
    hub->setConsent(true);
    ASSERT_TRUE(settle());
    clock.advance(48h);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(hub->pendingCount(), 1);
    EXPECT_EQ(hub->pendingMetricsCount(), 1);
    std::optional<bool> result;
    hub->sendNow([&result](bool done) { result = done; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(DiagnosticsHubTest, EnqueueQueuesOnlyReportsWithStepsWhileSharingIsGranted)
{
    struct Case {
        const char* consent;
        int steps;
        int queued;
    };
    const Case cases[] = {{"granted", 0, 0}, {"unasked", 2, 0}, {"declined", 2, 0}, {"granted", 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.consent) + " with " + std::to_string(c.steps) + " steps");
        queue().removeAll();
        defaults->set(QStringLiteral("diagnostics.consent"), QString::fromLatin1(c.consent));
        makeHub();
        int changes = 0;
        QObject::connect(hub.get(), &Diagnostics::pendingMetricsCountChanged, [&changes] { ++changes; });
        hub->enqueue(reportOfWeight(c.steps));
        EXPECT_EQ(hub->pendingMetricsCount(), c.queued);
        EXPECT_EQ(changes, c.queued);
        EXPECT_EQ(int(queue().metrics().size()), c.queued);
        hub.reset();
    }
}

TEST_F(DiagnosticsHubTest, AStallBecomesAHangReportOnlyWithConsent)
{
    for (const char* consent : {"unasked", "granted"}) {
        SCOPED_TRACE(consent);
        defaults->set(QStringLiteral("diagnostics.consent"), QString::fromLatin1(consent));
        makeHub();
        hub->reportStall(2.3456, QStringLiteral("indexing"));
        const std::vector<QueuedMetric> queued = queue().metrics();
        if (QByteArray(consent) == "unasked") {
            EXPECT_TRUE(queued.empty());
            continue;
        }
        ASSERT_EQ(queued.size(), 1u);
        const MetricReport& report = queued.front().report;
        EXPECT_EQ(report.kind, "hang");
        EXPECT_EQ(report.date, reportDay(clock.now()));
        EXPECT_EQ(report.lengthBand, std::nullopt);
        EXPECT_EQ(report.source, std::nullopt);
        EXPECT_EQ(report.speakers, std::nullopt);
        ASSERT_EQ(report.steps.size(), 1u);
        EXPECT_EQ(report.steps[0], (MetricStep{.step = "main-thread", .activity = "indexing", .seconds = 2.3}));
        EXPECT_EQ(queued.front().origin, (ReportOrigin{"2.4.0", "release"}));
    }
}

TEST_F(DiagnosticsHubTest, SendNowDuringAPassSendsNothing)
{
    grantedEarlier(installA);
    putPending(10);
    server.file(QStringLiteral("/v1/diagnostics")).silent = true;
    makeHub(2s);
    std::optional<bool> pass;
    hub->upload(std::nullopt, false, [&pass](bool done) { pass = done; });
    std::optional<bool> once;
    hub->sendNow([&once](bool done) { once = done; });
    EXPECT_EQ(once, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pass.has_value(); }, 10000));
    EXPECT_EQ(requestCount("POST", QStringLiteral("/v1/diagnostics")), 1);
    EXPECT_EQ(bodies(QStringLiteral("/v1/diagnostics")).front().value("installId").toString(), installA);
}

TEST_F(DiagnosticsHubTest, SendNowUsesAThrowawayIdentifierAndLeavesConsentAlone)
{
    putPending(20);
    putPending(10, ReportOrigin{"2.4.0", "release"}, QStringLiteral("hang"));
    putMetric(10, reportOfWeight(1));
    makeHub();
    std::optional<bool> result;
    hub->sendNow([&result](bool done) { result = done; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
    const QList<QJsonObject> sent = bodies(QStringLiteral("/v1/diagnostics"));
    ASSERT_EQ(sent.size(), 1);
    const QString once = sent[0].value("installId").toString();
    EXPECT_FALSE(QUuid::fromString(once).isNull());
    EXPECT_EQ(once, once.toLower());
    EXPECT_EQ(sent[0].value("reports").toArray().size(), 2);
    EXPECT_EQ(hub->consent(), DiagnosticsConsent::unasked);
    EXPECT_EQ(hub->installId(), std::nullopt);
    EXPECT_FALSE(defaults->contains(QStringLiteral("diagnostics.consent")));
    EXPECT_EQ(requestCount("POST", QStringLiteral("/v1/metrics")), 0);
    EXPECT_EQ(queue().metrics().size(), 1u);
}

TEST_F(DiagnosticsHubTest, ThePreviewOfAnEmptyQueue)
{
    identity.endpoint = QUrl(QStringLiteral("https://diagnostics.nalto.app/"));
    makeHub();
    QFile golden(QStringLiteral(NALTO_GOLDEN_DIR "/empty_preview.txt"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    EXPECT_EQ(hub->sendPreview(), QString::fromUtf8(golden.readAll()));
}

TEST_F(DiagnosticsHubTest, ThePreviewShowsEveryQueuedItemPerOriginAndLeavesOutDevItems)
{
    identity.endpoint = QUrl(QStringLiteral("https://diagnostics.nalto.app/base"));
    grantedEarlier(installA);
    for (int i = 0; i < 25; ++i)
        putPending(1000 - i);
    putPending(10, ReportOrigin{"2.5.0", "release"});
    putPending(5, ReportOrigin{"2.4.0", "dev"});
    putMetric(10, reportOfWeight(150));
    putMetric(9, reportOfWeight(150));
    makeHub();
    const QString preview = hub->sendPreview();
    const QStringList entries = preview.split(QStringLiteral("POST "), Qt::SkipEmptyParts);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_TRUE(entries[0].startsWith(QStringLiteral("https://diagnostics.nalto.app/base/v1/diagnostics\n{\n")));
    EXPECT_TRUE(entries[0].endsWith(QStringLiteral("}\n\n")));
    EXPECT_TRUE(entries[1].startsWith(QStringLiteral("https://diagnostics.nalto.app/base/v1/diagnostics\n")));
    EXPECT_TRUE(entries[2].startsWith(QStringLiteral("https://diagnostics.nalto.app/base/v1/metrics\n")));
    EXPECT_TRUE(entries[2].endsWith(QStringLiteral("}\n")));
    auto body = [&](int i) {
        const QString text = entries[i].section(u'\n', 1);
        return QJsonDocument::fromJson(text.toUtf8()).object();
    };
    EXPECT_EQ(body(0).value("reports").toArray().size(), 25);
    EXPECT_EQ(body(0).value("installId").toString(), installA);
    EXPECT_EQ(body(1).value("version").toString(), "2.5.0");
    EXPECT_EQ(body(2).value("reports").toArray().size(), 2);
    EXPECT_EQ(queue().pending().size(), 27u); // nothing deleted
    EXPECT_FALSE(preview.contains(QStringLiteral("\\/")));
}

// Every consent state with the policy off and on, with and without "Send" answered: the service
// hears nothing unless sharing is granted or "Send" was answered, and for "Send" only the crash and
// hang reports waiting then.
TEST_F(DiagnosticsHubTest, NothingLeavesWithoutConsent)
{
    for (const bool policy : {false, true})
        for (const char* consent : {"unasked", "granted", "declined"})
            for (const bool send : {false, true}) {
                SCOPED_TRACE(std::string(consent) + (policy ? ", policy on" : ", policy off") + (send ? ", Send" : ""));
                hub.reset();
                queue().removeAll();
                defaults->remove(dueKey);
                defaults->set(QStringLiteral("diagnostics.consent"), QString::fromLatin1(consent));
                defaults->set(QStringLiteral("diagnostics.installId"), installA);
                setPolicy(policy);
                serveDeletion(installA);
                const QString crash = putPending(30);
                const QString hang = putPending(20, ReportOrigin{"2.4.0", "release"}, QStringLiteral("hang"));
                putMetric(10, reportOfWeight(2));
                const qsizetype before = server.requests().size();

                makeHub();
                hub->start(false);
                if (send) {
                    std::optional<bool> done;
                    hub->sendNow([&done](bool result) { done = result; });
                    ASSERT_TRUE(QTest::qWaitFor([&] { return done.has_value(); }, 10000));
                }
                if (!policy) {
                    ASSERT_TRUE(waitForSchedule());
                }
                ASSERT_TRUE(settle());
                putPending(1); // arrives after the answer
                hub->enqueue(reportOfWeight(1));
                const int metricsBefore = requestCount("POST", QStringLiteral("/v1/metrics"));
                clock.advance(24h);
                if (!policy && QByteArray(consent) == "granted") {
                    ASSERT_TRUE(QTest::qWaitFor(
                        [&] { return requestCount("POST", QStringLiteral("/v1/metrics")) > metricsBefore; }, 10000));
                }
                ASSERT_TRUE(settle());

                QList<testsupport::ServedRequest> heard = server.requests().mid(before);
                heard.removeIf([](const testsupport::ServedRequest& r) { return r.method == "DELETE"; });
                const bool shares = !policy && QByteArray(consent) == "granted";
                const bool sendsOnce = !policy && send && !shares;
                if (shares) {
                    EXPECT_GE(heard.size(), 2);
                    continue;
                }
                if (!sendsOnce) {
                    EXPECT_TRUE(heard.isEmpty());
                    continue;
                }
                ASSERT_EQ(heard.size(), 1);
                EXPECT_EQ(heard[0].path, "/v1/diagnostics");
                QStringList ids;
                for (const QJsonValue& report : QJsonDocument::fromJson(heard[0].body).object().value("reports").toArray())
                    ids << report.toObject().value("id").toString();
                ids.sort();
                QStringList expected{crash, hang};
                expected.sort();
                EXPECT_EQ(ids, expected);
            }
}

} // namespace
