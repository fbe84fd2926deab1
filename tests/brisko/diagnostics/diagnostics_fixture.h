#pragma once
// A diagnostics hub on a temporary root for the tests: its queue, settings file and policy folder of
// its own, a loopback HTTPS server as the service (its authority trusted by the hub's uploader), a
// clock moved by hand, a random source that gives what the test sets and a fixed machine description.

#include "brisko/diagnostics/diagnostics.h"
#include "platform/defaults/user_defaults.h"

#include "https_server.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "queued_work.h"
#include "settings_file.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace diagnosticstest {

using namespace brisko::diagnostics;

inline ComputerInfo fixedComputer()
{
    return {QStringLiteral("ThinkPad X1 Carbon Gen 11"), QStringLiteral("13th Gen Intel(R) Core(TM) i7-1365U"), 12, 32,
            QStringLiteral("debian 12, 6.1.0"), QStringLiteral("100-500GB"), QStringLiteral("ac"),
            QStringLiteral("nominal")};
}

inline MetricStep step(const char* name = "transcription")
{
    return MetricStep{.step = QString::fromLatin1(name), .seconds = 1.5};
}

// A report of `steps` steps, optionally with speaker statistics.
inline MetricReport reportOfWeight(int steps, bool speakers = false)
{
    MetricReport report{.kind = QStringLiteral("meeting"), .date = QStringLiteral("2026-12-16")};
    for (int i = 0; i < steps; ++i)
        report.steps.push_back(step());
    if (speakers)
        report.speakers = MetricSpeakers(4, 2, 3, 3, 2, 0, 0.5, 0.25, std::nullopt);
    return report;
}

class HubTest : public ::testing::Test {
protected:
    QString root = testsupport::freshDir(QStringLiteral("hub"));
    QString settingsPath = root + QStringLiteral("/Nalto.conf");
    std::unique_ptr<platform::UserDefaults> defaults = std::make_unique<platform::UserDefaults>(settingsPath);
    testsupport::HttpsServer server;
    testsupport::ManualClock clock{QDateTime::currentDateTimeUtc()};
    std::uint64_t randomBits = std::uint64_t(1) << 63; // halfway through every range
    int macReadings = 0;
    DiagnosticsIdentity identity;
    std::unique_ptr<Diagnostics> hub;

    void SetUp() override
    {
        qputenv("XDG_CONFIG_DIRS", (root + QStringLiteral("/xdg")).toLocal8Bit());
        QString message;
        ASSERT_TRUE(server.start(&message)) << qPrintable(message);
        for (const char* path : {"/v1/diagnostics", "/v1/metrics"})
            serveStatus(QString::fromLatin1(path), 201);
        identity = {server.url(QStringLiteral("/")), root + QStringLiteral("/Diagnostics"), QStringLiteral("diagnostics"),
                    QStringLiteral("2.4.0"), false, QStringLiteral("app.nalto")};
    }

    void TearDown() override
    {
        hub.reset();
        qunsetenv("XDG_CONFIG_DIRS");
    }

    void serveStatus(const QString& path, int status)
    {
        testsupport::ServedFile file;
        file.status = status;
        server.serve(path, file);
    }
    // A DELETE for `id` answered with `status`.
    void serveDeletion(const QString& id, int status = 204)
    {
        serveStatus(QStringLiteral("/v1/installs/") + id, status);
    }

    Diagnostics& makeHub(std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        Diagnostics::Environment environment;
        environment.clock = &clock;
        environment.random = [this] { return randomBits; };
        environment.computerInfo = [this] {
            ++macReadings;
            return fixedComputer();
        };
        environment.upload.caCertificates = {testsupport::HttpsServer::certificateAuthority()};
        environment.upload.timeout = timeout;
        // A loaded test machine can hold this thread for seconds; such a pause is not what these
        // tests count, and a hang report of it would join the queue they look at.
        environment.stallThreshold = std::chrono::hours(1);
        hub = std::make_unique<Diagnostics>(identity, *defaults, environment);
        return *hub;
    }

    // Sharing granted as an earlier run left it, under `id`.
    void grantedEarlier(const QString& id = QStringLiteral("5f0c1d8e-9a7b-4c3d-8e2f-1a2b3c4d5e6f"))
    {
        defaults->set(QStringLiteral("diagnostics.consent"), QStringLiteral("granted"));
        defaults->set(QStringLiteral("diagnostics.installId"), id);
    }

    void setPolicy(bool disabled)
    {
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/xdg/app.nalto")));
        ASSERT_TRUE(testsupport::writeSettingsFile(root + QStringLiteral("/xdg/app.nalto/Nalto.conf"),
                                                   disabled ? "DiagnosticsDisabled=true" : "DiagnosticsDisabled=false"));
    }

    DiagnosticsQueue queue() const { return DiagnosticsQueue(identity.directory); }

    // A pending crash or hang report of `origin`, modified `ageSeconds` ago (older files go first).
    QString putPending(int ageSeconds, std::optional<ReportOrigin> origin = ReportOrigin{"2.4.0", "release"},
                       const QString& kind = QStringLiteral("crash"))
    {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        const QueuedDiagnostic record{id, kind, QStringLiteral("2026-12-16"),
                                      JSONValue(QJsonObject{{"diagnosticMetaData", QJsonObject{{"signal", "SIGSEGV"}}}}),
                                      std::move(origin)};
        writeAged(queue().pendingFolder() + u'/' + id + QStringLiteral(".json"), record.toJson(), ageSeconds);
        return id;
    }

    QString putMetric(int ageSeconds, const MetricReport& report,
                      std::optional<ReportOrigin> origin = ReportOrigin{"2.4.0", "release"})
    {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        writeAged(queue().metricsFolder() + u'/' + id + QStringLiteral(".json"),
                  QueuedMetric{id, report, std::move(origin)}.toJson(), ageSeconds);
        return id;
    }

    static void writeAged(const QString& path, const QJsonObject& object, int ageSeconds)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
        ASSERT_TRUE(file.flush()); // before the time is set: a later write would set it again
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
    }

    // The requests to `path` ("/v1/diagnostics"), their bodies parsed.
    QList<QJsonObject> bodies(const QString& path) const
    {
        QList<QJsonObject> found;
        for (const testsupport::ServedRequest& request : server.requests())
            if (request.path == path)
                found << QJsonDocument::fromJson(request.body).object();
        return found;
    }
    int requestCount(const QByteArray& method, const QString& path) const
    {
        int count = 0;
        for (const testsupport::ServedRequest& request : server.requests())
            count += request.method == method && request.path == path;
        return count;
    }
    int deletions() const
    {
        int count = 0;
        for (const testsupport::ServedRequest& request : server.requests())
            count += request.method == "DELETE";
        return count;
    }

    // Runs the upload gate and waits for its answer.
    std::optional<bool> uploadAndWait(const std::optional<QString>& oneTime, bool includeMetrics, int timeoutMs = 20000)
    {
        std::optional<bool> result;
        hub->upload(oneTime, includeMetrics, [&result](bool done) { result = done; });
        (void)QTest::qWaitFor([&] { return result.has_value(); }, timeoutMs);
        return result;
    }

    // Waits until the upload schedule waits on its timer.
    bool waitForSchedule()
    {
        return QTest::qWaitFor([&] { return clock.nextDeadline().has_value(); }, 10000);
    }

    // Lets queued work and the requests it sends finish: the event loop runs until the server has seen
    // `requests` requests, the hub has had the answer to every request it sent, and what it queued
    // meanwhile (a deletion asked for at start or on declining) has run and sent nothing more. False
    // when that does not come about in time.
    [[nodiscard]] bool settle(qsizetype requests = 0)
    {
        if (!QTest::qWaitFor([&] { return server.requests().size() >= requests; }, 10000))
            return false;
        do {
            if (!QTest::qWaitFor([&] { return hub->requestsInFlight() == 0; }, 20000) || !testsupport::runQueuedWork())
                return false;
        } while (hub->requestsInFlight() != 0);
        return true;
    }
};

} // namespace diagnosticstest
