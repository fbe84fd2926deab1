#pragma once
// The on-disk queue of diagnostics under one root folder: raw crash and hang payloads as they arrived
// ("incoming"), the reports cut out of them and scrubbed ("pending"), and performance reports
// ("metrics"), each item one JSON file. The queue keeps nothing in memory: every operation works on
// the folders, and a copy of the value addresses the same folders. Files come into being only by an
// atomic rename, so a reader on another thread never meets a partial file under a queue name.
// Only names ending in exactly ".json" are queue entries; anything else is left alone by every
// operation but removeAll(). Failures of the reading, pruning and removing operations are passed
// over item by item; the two saving operations return theirs.

#include "base/result.h"
#include "brisko/diagnostics/json_value.h"
#include "brisko/diagnostics/metric_report.h"

#include <QByteArray>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>
#include <vector>

namespace brisko::diagnostics {

// Which app version and build queued a record.
struct ReportOrigin {
    QString version;
    QString build; // "dev" or "release"

    bool operator==(const ReportOrigin&) const = default;
};

// One crash, hang, CPU or disk-write report waiting in "pending".
struct QueuedDiagnostic {
    QString id;   // lower-case UUID text; also the file name
    QString kind; // "crash", "hang", "cpu", "disk"
    QString date; // report day, YYYY-MM-DD in UTC
    JSONValue payload;
    std::optional<ReportOrigin> origin;

    bool operator==(const QueuedDiagnostic&) const = default;

    QJsonObject toJson() const;
    // Every key but "origin" present with its type; none otherwise.
    static std::optional<QueuedDiagnostic> fromJson(const QJsonObject& object);
};

// One performance report waiting in "metrics".
struct QueuedMetric {
    QString id;
    MetricReport report;
    std::optional<ReportOrigin> origin;

    bool operator==(const QueuedMetric&) const = default;

    QJsonObject toJson() const;
    static std::optional<QueuedMetric> fromJson(const QJsonObject& object);
};

struct DiagnosticsQueueError {
    enum class Kind {
        folder, // a queue folder could not be made
        write,  // a file could not be written
    };
    Kind kind = Kind::write;
    QString path;
    QString reason; // the file system's words

    QString description() const;
};

// The payload keys that ingesting reads, in order, with the kind each gives.
struct DiagnosticKind {
    const char* payloadKey;
    const char* kind;
};
inline constexpr DiagnosticKind diagnosticKinds[] = {
    {"crashDiagnostics", "crash"},
    {"hangDiagnostics", "hang"},
    {"cpuExceptionDiagnostics", "cpu"},
    {"diskWriteExceptionDiagnostics", "disk"},
};

// The report day of a payload's end time stamp: a text "yyyy-MM-dd HH:mm:ss" read in `zone`, then
// taken in UTC; none for anything else.
std::optional<QString> payloadDay(const std::optional<JSONValue>& stamp, const QTimeZone& zone);

class DiagnosticsQueue {
public:
    // `zone` is the zone in which payload time stamps are read: the system's.
    explicit DiagnosticsQueue(QString directory, QTimeZone zone = QTimeZone::systemTimeZone());

    using Status = brisko::Status<DiagnosticsQueueError>;

    const QString& directory() const { return m_directory; }
    const QTimeZone& zone() const { return m_zone; }
    QString incomingFolder() const;
    QString pendingFolder() const;
    QString metricsFolder() const;

    // Stores one raw payload byte for byte under a new upper-case UUID name; the bytes are not read.
    Status saveIncoming(const QByteArray& payload) const;
    // Cuts every incoming payload into pending reports (crashes, then hangs, CPU and disk-write
    // reports, each scrubbed and dated with the payload's day, else the day of `now`) and removes
    // the payload, whatever it held.
    void ingest(const QString& version, const QString& build,
                const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    // Removes pending and metrics files modified more than `maxAgeSeconds` before `now`; a file
    // without a modification time counts as infinitely old.
    void prune(const QDateTime& now, double maxAgeSeconds) const;
    // Every readable record, oldest file first; payloads come back scrubbed again, the files stay.
    std::vector<QueuedDiagnostic> pending() const;
    std::vector<QueuedMetric> metrics() const;
    Status saveMetric(const MetricReport& report, const QString& version, const QString& build) const;
    void removePending(const QStringList& ids) const;
    void removeMetrics(const QStringList& ids) const;
    // Removes the three folders whole; the root and anything else in it stay.
    void removeAll() const;

    // The entries of `folder` named "*.json" with their modification times, in the file system's
    // order; none for a folder that is missing or cannot be listed.
    static QFileInfoList jsonFiles(const QString& folder);
    // Creates `folder` and its missing parents as private folders (0700).
    static Status ensureDirectory(const QString& folder);

private:
    // Writes `bytes` to `path` + ".partial" and renames it into place.
    static Status writeAtomically(const QString& path, const QByteArray& bytes);

    QString m_directory;
    QTimeZone m_zone;
};

} // namespace brisko::diagnostics
