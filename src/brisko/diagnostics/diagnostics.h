#pragma once
// The diagnostics hub: the user's answer to sharing diagnostics, the queue of crash, hang and
// performance reports, the main-thread watchdog, the upload schedule and passes, and the preview of
// what would be sent. It knows the app only through its identity and onReportsWhileUnasked. Sharing
// is opt-in: nothing leaves unless sharing is granted, except the crash and hang reports waiting when
// the user answers "Send" once (sendNow). Crash and hang reports are collected while the answer is
// still open, so that they can be offered; performance reports are queued only while it is granted.
// Every operation runs on the main thread; uploads answer through callbacks from its event loop.

#include "brisko/diagnostics/activity_label.h"
#include "brisko/diagnostics/diagnostics_queue.h"
#include "brisko/diagnostics/diagnostics_uploader.h"
#include "brisko/diagnostics/computer_info.h"
#include "brisko/diagnostics/main_thread_watchdog.h"
#include "brisko/diagnostics/metric_report.h"
#include "platform/clock/clock.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class UserDefaults;
}

namespace brisko::diagnostics {

class HangCapture;

// Every name, folder, key prefix and address the hub uses, given once by the app.
struct DiagnosticsIdentity {
    QUrl endpoint;          // base address of the diagnostics service
    QString directory;      // root folder of the queue
    QString defaultsPrefix; // first part of every settings key the hub owns ("diagnostics")
    QString version;        // stamped on queued items and batches
    bool isDevBuild = false;
    QString logSubsystem;   // the log's category is "<logSubsystem>.Diagnostics"

    // The running app's origin: the version, and "dev" or "release".
    ReportOrigin origin() const;
    const QLoggingCategory& logger() const;
};

enum class DiagnosticsConsent { unasked, granted, declined };
QString rawValue(DiagnosticsConsent consent);
// "granted" and "declined"; anything else, or nothing, is unasked.
DiagnosticsConsent consentFromRaw(const std::optional<QString>& text);

// What tests replace in a hub: time and its timers, the random source of the schedule's waits, the
// machine description, the uploader's extra authorities and time-out, and how long the main thread
// may be busy before the watchdog reports a stall.
struct DiagnosticsEnvironment {
    platform::clock::Clock* clock = nullptr;     // none: the system clock
    std::function<std::uint64_t()> random;       // 64 random bits; none: the system's secure source
    std::function<ComputerInfo()> computerInfo;           // none: ComputerInfo::current()
    DiagnosticsUploader::Options upload;
    std::chrono::milliseconds stallThreshold = std::chrono::seconds(2);
};

class Diagnostics : public QObject {
    Q_OBJECT
public:
    using Environment = DiagnosticsEnvironment;

    // Reads the consent and nothing else; starts nothing. `defaults` must outlive the hub.
    Diagnostics(DiagnosticsIdentity identity, platform::UserDefaults& defaults, Environment environment = {},
                QObject* parent = nullptr);
    ~Diagnostics() override;

    const DiagnosticsIdentity& identity() const { return m_identity; }
    DiagnosticsConsent consent() const { return m_consent; }
    int pendingCount() const { return m_pendingCount; }
    int pendingMetricsCount() const { return m_pendingMetricsCount; }
    ActivityLabel& activity() { return m_activity; }
    // Called on the main thread with the number of crash and hang reports waiting for an answer.
    std::function<void(int)> onReportsWhileUnasked;

    // Brings the hub up: the captured reports (with `subscribe`), the watchdog, the queue's intake and
    // pruning, pending deletions, the question to the app and the upload schedule. Called again, it
    // repeats these and replaces the schedule. With the policy on it only empties the queue.
    void start(bool subscribe);
    // Stops the schedule, the watchdog and the collecting of captured reports.
    void stop();

    // Grants (true) or declines (false) sharing.
    void setConsent(bool granted);
    // Empties the queue; consent stays.
    void discardQueued();
    // Sends the waiting crash and hang reports once under a new throwaway install identifier.
    void sendNow(std::function<void(bool)> done = {});
    // Queues a performance report while sharing is granted; the schedule sends it.
    void enqueue(const MetricReport& report);
    // Every request an upload would send now, with all queued items in each.
    QString sendPreview() const;

    bool isDisabledByPolicy() const;
    bool blocksDevBuildUpload() const;
    std::optional<QString> installId() const;
    // Install identifiers whose data the service still has to delete, oldest first.
    QStringList pendingDeletions() const;
    // Requests to the service still waiting for their answer.
    int requestsInFlight() const;

    // The upload gate: one pass at a time, only as sharing allows. `done` gets true when the work is
    // over or nothing was to be done, false when it should be tried again soon.
    void upload(const std::optional<QString>& oneTimeInstallId, bool includeMetrics, std::function<void(bool)> done);
    // Seconds until performance reports are due; keeps the due date in the settings.
    double scheduleMetricsUpload();
    // A main-thread stall as a "hang" performance report (queued only while sharing is granted).
    void reportStall(double seconds, const QString& label);
    // Asks the service to delete an install's data; unless that fails the identifier leaves the
    // pending deletions.
    void forgetInstall(const QString& installId, std::function<void()> done = {});

    // One batch of each kind: items that cannot be encoded are dropped as refused ones are, the rest
    // go in one request (one by one after a refusal). `done` gets the ids handled.
    void sendDiagnostics(std::vector<QueuedDiagnostic> records, const QString& installId, const ReportOrigin& origin,
                         std::function<void(QStringList)> done);
    void sendMetrics(std::vector<QueuedMetric> items, const ReportOrigin& origin, std::function<void(QStringList)> done);

    static constexpr int diagnosticsBatchLimit = 20;
    static constexpr int metricsWeightLimit = 200;
    static constexpr double maxAgeSeconds = 2592000; // 30 days
    static constexpr const char* noInstallIdText = "(created when you turn sharing on)";

signals:
    void consentChanged(brisko::diagnostics::DiagnosticsConsent consent);
    void pendingCountChanged(int count);
    void pendingMetricsCountChanged(int count);

private:
    QString key(const char* name) const;
    bool collects() const;
    bool uploadsDevItems() const;
    void refreshCounts();
    void storeConsent(DiagnosticsConsent consent);
    void setPendingDeletions(const QStringList& ids);
    double randomSeconds(double lower, double upper) const;

    // Pending records that may go, the others deleted from the queue first.
    std::vector<QueuedDiagnostic> sendableRecords();
    std::vector<QueuedMetric> sendableMetrics();
    template <typename Item, typename Remove>
    std::vector<Item> sendable(std::vector<Item> items, Remove remove);
    void uploadDiagnostics(const QString& installId, bool usesStoredId, std::function<void()> done);
    void uploadMetrics(std::function<void(bool)> done);

    void startSchedule();
    void waitForMetrics();
    void runScheduledMetrics();

    DiagnosticsIdentity m_identity;
    platform::UserDefaults& m_defaults;
    Environment m_environment;
    platform::clock::Clock& m_clock;
    DiagnosticsConsent m_consent = DiagnosticsConsent::unasked;
    int m_pendingCount = 0;
    int m_pendingMetricsCount = 0;
    ActivityLabel m_activity{QStringLiteral("idle")};
    DiagnosticsQueue m_queue;
    const QLoggingCategory& m_log;
    bool m_subscribed = false;
    bool m_uploading = false;
    std::unique_ptr<platform::clock::Timer> m_scheduleTimer;
    std::uint64_t m_scheduleRun = 0; // a schedule's callbacks act only while it is the current run
    bool m_scheduleRunning = false;
    std::shared_ptr<HangCapture> m_hangCapture;
    std::unique_ptr<MainThreadWatchdog> m_watchdog;
    std::unique_ptr<DiagnosticsUploader> m_uploader; // last: its callbacks reach the fields above
};

} // namespace brisko::diagnostics
