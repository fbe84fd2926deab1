// The upload passes against the loopback HTTPS service: batching and grouping of crash, hang and
// performance reports, how each answer is read, refusals split into single requests, time-outs,
// what the bodies hold, and the deletion of an install withdrawn while its batch was out.

#include "diagnostics_fixture.h"

namespace {

using namespace diagnosticstest;

const QString installA = QStringLiteral("5f0c1d8e-9a7b-4c3d-8e2f-1a2b3c4d5e6f");

class UploadTest : public HubTest {};

int reportCount(const QJsonObject& body)
{
    return int(body.value(QStringLiteral("reports")).toArray().size());
}

TEST_F(UploadTest, CrashReportsGoInBatchesOfTwentyUnderOneIdentifier)
{
    grantedEarlier(installA);
    for (int i = 0; i < 45; ++i)
        putPending(1000 - i);
    makeHub();
    ASSERT_EQ(uploadAndWait(std::nullopt, false), true);

    const QList<QJsonObject> sent = bodies(QStringLiteral("/v1/diagnostics"));
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(reportCount(sent[0]), 20);
    EXPECT_EQ(reportCount(sent[1]), 20);
    EXPECT_EQ(reportCount(sent[2]), 5);
    for (const QJsonObject& body : sent) {
        EXPECT_EQ(body.value("installId").toString(), installA);
        EXPECT_EQ(body.value("schema").toInt(), 1);
        EXPECT_EQ(body.value("version").toString(), "2.4.0");
        EXPECT_EQ(body.value("build").toString(), "release");
        EXPECT_EQ(body.value("mac").toObject(), fixedComputer().toJson());
        for (const QJsonValue& report : body.value("reports").toArray()) {
            EXPECT_FALSE(report.toObject().contains("origin"));
            EXPECT_EQ(QStringList(report.toObject().keys()), (QStringList{"date", "id", "kind", "payload"}));
        }
    }
    for (const testsupport::ServedRequest& request : server.requests()) {
        const QList<std::pair<QByteArray, QByteArray>> expected{{"Content-Type", "application/json"}};
        EXPECT_TRUE(std::find(request.headers.begin(), request.headers.end(), expected.front()) != request.headers.end());
    }
    EXPECT_TRUE(queue().pending().empty());
    EXPECT_EQ(hub->pendingCount(), 0);
}

TEST_F(UploadTest, VersionsNeverShareARequestAndTheOldestGoesFirst)
{
    grantedEarlier(installA);
    // Interleaved in time: 2.3.0 is the oldest.
    putPending(500, ReportOrigin{"2.3.0", "release"});
    putPending(400, ReportOrigin{"2.4.0", "release"});
    putPending(300, ReportOrigin{"2.3.0", "release"});
    putPending(200, std::nullopt); // no origin: the running app's
    makeHub();
    ASSERT_EQ(uploadAndWait(std::nullopt, false), true);

    const QList<QJsonObject> sent = bodies(QStringLiteral("/v1/diagnostics"));
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].value("version").toString(), "2.3.0");
    EXPECT_EQ(reportCount(sent[0]), 2);
    EXPECT_EQ(sent[1].value("version").toString(), "2.4.0");
    EXPECT_EQ(reportCount(sent[1]), 2);
}

TEST_F(UploadTest, DevBuildReportsAreDeletedUnsentUnlessDevUploadsAreOn)
{
    for (const bool devUploads : {false, true}) {
        SCOPED_TRACE(devUploads ? "uploadDevBuilds on" : "uploadDevBuilds off");
        server.requests();
        grantedEarlier(installA);
        defaults->set(QStringLiteral("diagnostics.uploadDevBuilds"), devUploads);
        const qsizetype before = server.requests().size();
        putPending(100, ReportOrigin{"2.4.0", "dev"});
        putMetric(100, reportOfWeight(2), ReportOrigin{"2.4.0", "dev"});
        makeHub();
        ASSERT_EQ(uploadAndWait(std::nullopt, true), true);
        EXPECT_EQ(server.requests().size() - before, devUploads ? 2 : 0);
        EXPECT_TRUE(queue().pending().empty());
        EXPECT_TRUE(queue().metrics().empty());
    }
}

// 413 for the batch of 20, then one request per report: two accepted, one refused, one accepted
// without content, and the fifth fails, which ends the pass with the rest still queued.
TEST_F(UploadTest, ARefusedBatchGoesReportByReportUntilTheFirstFailure)
{
    grantedEarlier(installA);
    QStringList ids;
    for (int i = 0; i < 20; ++i)
        ids << putPending(1000 - i);
    server.file(QStringLiteral("/v1/diagnostics")).statuses = {413, 201, 200, 404, 204, 503};
    makeHub();
    LogCapture log;
    ASSERT_EQ(uploadAndWait(std::nullopt, false), true);

    const QList<QJsonObject> sent = bodies(QStringLiteral("/v1/diagnostics"));
    ASSERT_EQ(sent.size(), 6);
    EXPECT_EQ(reportCount(sent[0]), 20);
    for (int i = 1; i < 6; ++i) {
        ASSERT_EQ(reportCount(sent[i]), 1);
        EXPECT_EQ(sent[i].value("reports").toArray()[0].toObject().value("id").toString(), ids[i - 1]);
    }
    QStringList left;
    for (const QueuedDiagnostic& record : queue().pending())
        left << record.id;
    EXPECT_EQ(left, ids.mid(4));
    EXPECT_EQ(hub->pendingCount(), 16);
    EXPECT_EQ(log.count(QStringLiteral("Diagnostics upload postponed")), 1);
    EXPECT_EQ(log.count(QStringLiteral("The diagnostics Worker refused a report; dropped")), 1);
    EXPECT_EQ(macReadings, 6); // a fresh description for every request
}

TEST_F(UploadTest, StatusesAreReadAsAcceptedRefusedOrFailed)
{
    struct Case {
        int status;
        bool leavesQueue;
        bool logsRefusal;
    };
    const Case cases[] = {
        {201, true, false}, {204, true, false}, {404, true, true},  {415, true, true},
        {500, false, false}, {401, false, false}, {429, false, false},
    };
    grantedEarlier(installA);
    makeHub();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        hub->discardQueued();
        putPending(10);
        putMetric(10, reportOfWeight(3));
        server.file(QStringLiteral("/v1/diagnostics")).status = c.status;
        server.file(QStringLiteral("/v1/metrics")).status = c.status;
        LogCapture log;
        // A failed performance batch asks for an early retry.
        EXPECT_EQ(uploadAndWait(std::nullopt, true), c.leavesQueue);
        EXPECT_EQ(queue().pending().empty(), c.leavesQueue);
        EXPECT_EQ(queue().metrics().empty(), c.leavesQueue);
        EXPECT_EQ(log.count(QStringLiteral("The diagnostics Worker refused a report; dropped")), c.logsRefusal ? 2 : 0);
        EXPECT_EQ(log.count(QStringLiteral("Diagnostics upload postponed")), c.leavesQueue ? 0 : 1);
        EXPECT_EQ(log.count(QStringLiteral("Performance upload postponed")), c.leavesQueue ? 0 : 1);
    }
}

TEST_F(UploadTest, AServiceThatNeverAnswersFailsAtTheTimeOut)
{
    grantedEarlier(installA);
    const QString id = putPending(10);
    server.file(QStringLiteral("/v1/diagnostics")).silent = true;
    makeHub(std::chrono::milliseconds(400));
    LogCapture log;
    ASSERT_EQ(uploadAndWait(std::nullopt, false, 10000), true);
    EXPECT_EQ(requestCount("POST", QStringLiteral("/v1/diagnostics")), 1);
    ASSERT_EQ(queue().pending().size(), 1u);
    EXPECT_EQ(queue().pending().front().id, id);
    EXPECT_EQ(log.count(QStringLiteral("Diagnostics upload postponed")), 1);
}

TEST_F(UploadTest, PerformanceBatchesStopBeforeAWeightAboveTwoHundred)
{
    grantedEarlier(installA);
    // 150, 40 (39 steps and speaker statistics) and 30.
    putMetric(300, reportOfWeight(150));
    putMetric(200, reportOfWeight(39, true));
    putMetric(100, reportOfWeight(30));
    makeHub();
    ASSERT_EQ(uploadAndWait(std::nullopt, true), true);

    const QList<QJsonObject> sent = bodies(QStringLiteral("/v1/metrics"));
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(reportCount(sent[0]), 2);
    EXPECT_EQ(reportCount(sent[1]), 1);
    for (const QJsonObject& body : sent) {
        EXPECT_EQ(QStringList(body.keys()), (QStringList{"build", "mac", "reports", "schema", "version"}));
        EXPECT_FALSE(body.contains("installId"));
    }
    EXPECT_EQ(sent[0].value("reports").toArray()[0].toObject().value("steps").toArray().size(), 150);
    EXPECT_TRUE(queue().metrics().empty());
}

// A report heavier than a batch goes alone; when the service refuses it, it leaves the queue, and
// the reports behind it are not held up.
TEST_F(UploadTest, AReportHeavierThanABatchGoesAloneAndDoesNotBlockTheRest)
{
    grantedEarlier(installA);
    putMetric(300, reportOfWeight(201));
    putMetric(200, reportOfWeight(5));
    server.file(QStringLiteral("/v1/metrics")).statuses = {413};
    makeHub();
    LogCapture log;
    ASSERT_EQ(uploadAndWait(std::nullopt, true), true);

    const QList<QJsonObject> sent = bodies(QStringLiteral("/v1/metrics"));
    ASSERT_EQ(sent.size(), 2);
    ASSERT_EQ(reportCount(sent[0]), 1);
    EXPECT_EQ(sent[0].value("reports").toArray()[0].toObject().value("steps").toArray().size(), 201);
    ASSERT_EQ(reportCount(sent[1]), 1);
    EXPECT_EQ(sent[1].value("reports").toArray()[0].toObject().value("steps").toArray().size(), 5);
    EXPECT_EQ(log.count(QStringLiteral("The diagnostics Worker refused a report; dropped")), 1);
    EXPECT_TRUE(queue().metrics().empty());
}

// A record that JSON cannot say is dropped as a refused one is; the others go in the body, so a
// service that takes any POST never makes them count as sent without having them.
TEST_F(UploadTest, AnItemThatCannotBeEncodedIsDroppedAndTheBatchGoesWithoutIt)
{
    grantedEarlier(installA);
    makeHub();
    const ReportOrigin origin{"2.4.0", "release"};
    auto record = [](const char* id, double value) {
        return QueuedDiagnostic{QString::fromLatin1(id), QStringLiteral("crash"), QStringLiteral("2026-12-16"),
                                JSONValue(QJsonObject{{"diagnosticMetaData", QJsonObject{{"load", value}}}}), std::nullopt};
    };
    struct Case {
        const char* name;
        std::vector<QueuedDiagnostic> records;
        QStringList sentIds;
    };
    const Case cases[] = {
        {"one bad among good", {record("a", 1), record("b", std::nan("")), record("c", 2)}, {"a", "c"}},
        {"only a bad one", {record("d", std::numeric_limits<double>::infinity())}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = server.requests().size();
        LogCapture log;
        std::optional<QStringList> handled;
        hub->sendDiagnostics(c.records, installA, origin, [&handled](QStringList ids) { handled = std::move(ids); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return handled.has_value(); }, 10000));
        QStringList all;
        for (const QueuedDiagnostic& r : c.records)
            all << r.id;
        EXPECT_EQ(QSet<QString>(handled->begin(), handled->end()), QSet<QString>(all.begin(), all.end()));
        EXPECT_EQ(log.count(QStringLiteral("The diagnostics Worker refused a report; dropped")), 1);
        const QList<testsupport::ServedRequest> requests = server.requests().mid(before);
        ASSERT_EQ(requests.size(), c.sentIds.isEmpty() ? 0 : 1);
        if (c.sentIds.isEmpty())
            continue;
        ASSERT_FALSE(requests[0].body.isEmpty());
        QStringList sentIds;
        for (const QJsonValue& report : QJsonDocument::fromJson(requests[0].body).object().value("reports").toArray())
            sentIds << report.toObject().value("id").toString();
        EXPECT_EQ(sentIds, c.sentIds);
    }

    // The same for performance reports.
    MetricReport bad = reportOfWeight(1);
    bad.steps[0].seconds = std::nan("");
    std::optional<QStringList> handled;
    hub->sendMetrics({QueuedMetric{"m1", bad, std::nullopt}, QueuedMetric{"m2", reportOfWeight(2), std::nullopt}}, origin,
                     [&handled](QStringList ids) { handled = std::move(ids); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return handled.has_value(); }, 10000));
    EXPECT_EQ(*handled, (QStringList{"m1", "m2"}));
    const QList<QJsonObject> sent = bodies(QStringLiteral("/v1/metrics"));
    ASSERT_EQ(sent.size(), 1);
    ASSERT_EQ(reportCount(sent[0]), 1);
    EXPECT_EQ(sent[0].value("reports").toArray()[0].toObject().value("steps").toArray().size(), 2);
}

TEST_F(UploadTest, DecliningWhileABatchIsOutDeletesTheIdentifierJustUsed)
{
    grantedEarlier(installA);
    serveDeletion(installA);
    putPending(20);
    putPending(10);
    makeHub();
    std::optional<bool> result;
    hub->upload(std::nullopt, false, [&result](bool done) { result = done; });
    hub->setConsent(false); // the batch is on its way
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
    ASSERT_TRUE(settle());
    // One deletion for declining itself, one from the pass for the identifier its batch used.
    EXPECT_EQ(requestCount("DELETE", QStringLiteral("/v1/installs/") + installA), 2);
    EXPECT_EQ(requestCount("POST", QStringLiteral("/v1/diagnostics")), 1);
    EXPECT_TRUE(hub->pendingDeletions().isEmpty());
}

TEST_F(UploadTest, AnAddressThatIsNotHttpsIsSentNothing)
{
    grantedEarlier(installA);
    putPending(10);
    identity.endpoint = server.plainUrl(QStringLiteral("/"));
    identity.endpoint.setHost(QStringLiteral("diagnostics.invalid"));
    makeHub();
    LogCapture log;
    ASSERT_EQ(uploadAndWait(std::nullopt, false), true);
    ASSERT_EQ(uploadAndWait(std::nullopt, false), true);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(queue().pending().size(), 1u);
    int named = 0;
    for (const QString& line : log.messages())
        named += line.contains(QStringLiteral("diagnostics.invalid"));
    EXPECT_EQ(named, 1);
}

} // namespace
