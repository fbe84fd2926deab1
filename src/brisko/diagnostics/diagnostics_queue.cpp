#include "brisko/diagnostics/diagnostics_queue.h"

#include "brisko/diagnostics/payload_scrub.h"
#include "platform/posix/atomic_file.h"
#include "platform/posix/file_io.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <cstdio>

namespace brisko::diagnostics {

namespace {

const QString incomingName = QStringLiteral("incoming");
const QString pendingName = QStringLiteral("pending");
const QString metricsName = QStringLiteral("metrics");

QString newLowerId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

QJsonObject originJson(const ReportOrigin& origin)
{
    return {{QStringLiteral("version"), origin.version}, {QStringLiteral("build"), origin.build}};
}

// No key (or null) is no origin; an origin that is there must be whole. The outer none is a record
// that does not decode.
std::optional<std::optional<ReportOrigin>> readOrigin(const QJsonObject& record)
{
    const QJsonValue value = record.value(QStringLiteral("origin"));
    if (value.isUndefined() || value.isNull())
        return std::optional<ReportOrigin>();
    const QJsonObject object = value.toObject();
    const QJsonValue version = object.value(QStringLiteral("version"));
    const QJsonValue build = object.value(QStringLiteral("build"));
    if (!value.isObject() || !version.isString() || !build.isString())
        return std::nullopt;
    return std::optional<ReportOrigin>(ReportOrigin{version.toString(), build.toString()});
}

std::optional<QJsonObject> readObject(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<JSONValue> value = JSONValue::parse(file.readAll());
    if (!value || !value->isObject())
        return std::nullopt;
    return value->object();
}

// Milliseconds since the epoch, read once per file; the distant past when the file system gives no
// time.
qint64 modifiedOrDistantPast(const QFileInfo& info)
{
    const QDateTime modified = info.lastModified();
    return modified.isValid() ? modified.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

// Reads each file with `decode`, and gives the records oldest file first.
template <typename Record, typename Decode>
std::vector<Record> readAll(const QString& folder, Decode decode)
{
    std::vector<std::pair<qint64, Record>> dated;
    for (const QFileInfo& info : DiagnosticsQueue::jsonFiles(folder)) {
        const std::optional<QJsonObject> object = readObject(info.filePath());
        if (!object)
            continue;
        std::optional<Record> record = decode(*object);
        if (record)
            dated.emplace_back(modifiedOrDistantPast(info), std::move(*record));
    }
    std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Record> records;
    records.reserve(dated.size());
    for (auto& [date, record] : dated)
        records.push_back(std::move(record));
    return records;
}

void removeIds(const QString& folder, const QStringList& ids)
{
    for (const QString& id : ids)
        QFile::remove(folder + u'/' + id + QStringLiteral(".json"));
}

} // namespace

QJsonObject QueuedDiagnostic::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("kind"), kind},
                       {QStringLiteral("date"), date},
                       {QStringLiteral("payload"), payload.json()}};
    if (origin)
        object.insert(QStringLiteral("origin"), originJson(*origin));
    return object;
}

std::optional<QueuedDiagnostic> QueuedDiagnostic::fromJson(const QJsonObject& object)
{
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue kind = object.value(QStringLiteral("kind"));
    const QJsonValue date = object.value(QStringLiteral("date"));
    const auto payload = object.constFind(QStringLiteral("payload"));
    const auto origin = readOrigin(object);
    if (!id.isString() || !kind.isString() || !date.isString() || payload == object.constEnd() || !origin)
        return std::nullopt;
    return QueuedDiagnostic{id.toString(), kind.toString(), date.toString(), JSONValue(payload.value()), *origin};
}

QJsonObject QueuedMetric::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id}, {QStringLiteral("report"), report.toJson()}};
    if (origin)
        object.insert(QStringLiteral("origin"), originJson(*origin));
    return object;
}

std::optional<QueuedMetric> QueuedMetric::fromJson(const QJsonObject& object)
{
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue report = object.value(QStringLiteral("report"));
    const auto origin = readOrigin(object);
    if (!id.isString() || !report.isObject() || !origin)
        return std::nullopt;
    auto decoded = MetricReport::fromJson(report.toObject());
    if (!decoded)
        return std::nullopt;
    return QueuedMetric{id.toString(), std::move(decoded).value(), *origin};
}

QString DiagnosticsQueueError::description() const
{
    switch (kind) {
    case Kind::folder:
        return QStringLiteral("The diagnostics folder %1 could not be created: %2").arg(path, reason);
    case Kind::write:
        break;
    }
    return QStringLiteral("The diagnostics file %1 could not be written: %2").arg(path, reason);
}

std::optional<QString> payloadDay(const std::optional<JSONValue>& stamp, const QTimeZone& zone)
{
    if (!stamp || !stamp->isString())
        return std::nullopt;
    // Date and time apart, so that a moment that does not exist in this machine's zone (a
    // daylight-saving gap) is still read in `zone`.
    const QString text = stamp->string();
    if (text.size() != 19 || text[10] != u' ')
        return std::nullopt;
    const QDate date = QDate::fromString(text.first(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(text.sliced(11), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QDateTime inZone(date, time, zone);
    if (!inZone.isValid())
        return std::nullopt;
    return reportDay(inZone);
}

DiagnosticsQueue::DiagnosticsQueue(QString directory, QTimeZone zone)
    : m_directory(std::move(directory))
    , m_zone(std::move(zone))
{
}

QString DiagnosticsQueue::incomingFolder() const
{
    return m_directory + u'/' + incomingName;
}

QString DiagnosticsQueue::pendingFolder() const
{
    return m_directory + u'/' + pendingName;
}

QString DiagnosticsQueue::metricsFolder() const
{
    return m_directory + u'/' + metricsName;
}

DiagnosticsQueue::Status DiagnosticsQueue::saveIncoming(const QByteArray& payload) const
{
    if (Status made = ensureDirectory(incomingFolder()); !made)
        return made;
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".json");
    return writeAtomically(incomingFolder() + u'/' + name, payload);
}

void DiagnosticsQueue::ingest(const QString& version, const QString& build, const QDateTime& now) const
{
    for (const QFileInfo& info : jsonFiles(incomingFolder())) {
        QFile file(info.filePath());
        const std::optional<JSONValue> value =
            file.open(QIODevice::ReadOnly) ? JSONValue::parse(file.readAll()) : std::nullopt;
        file.close();
        if (value && value->isObject()) {
            const QJsonObject payload = value->object();
            const auto stamp = payload.constFind(QStringLiteral("timeStampEnd"));
            const QString day =
                payloadDay(stamp == payload.constEnd() ? std::nullopt : std::optional(JSONValue(stamp.value())), m_zone)
                    .value_or(reportDay(now));
            for (const DiagnosticKind& row : diagnosticKinds) {
                const QJsonValue list = payload.value(QLatin1String(row.payloadKey));
                if (!list.isArray())
                    continue;
                for (const QJsonValue& element : list.toArray()) {
                    if (!element.isObject())
                        continue;
                    const QueuedDiagnostic record{newLowerId(), QString::fromLatin1(row.kind), day,
                                                  scrubPayload(element.toObject()), ReportOrigin{version, build}};
                    if (!ensureDirectory(pendingFolder()))
                        continue;
                    const QString path = pendingFolder() + u'/' + record.id + QStringLiteral(".json");
                    (void)writeAtomically(path, JSONValue(record.toJson()).toJson());
                }
            }
        }
        QFile::remove(info.filePath());
    }
}

void DiagnosticsQueue::prune(const QDateTime& now, double maxAgeSeconds) const
{
    for (const QString& folder : {pendingFolder(), metricsFolder()})
        for (const QFileInfo& info : jsonFiles(folder))
            if ((double(now.toMSecsSinceEpoch()) - double(modifiedOrDistantPast(info))) / 1000.0 > maxAgeSeconds)
                QFile::remove(info.filePath());
}

std::vector<QueuedDiagnostic> DiagnosticsQueue::pending() const
{
    return readAll<QueuedDiagnostic>(pendingFolder(), [](const QJsonObject& object) {
        std::optional<QueuedDiagnostic> record = QueuedDiagnostic::fromJson(object);
        if (record && record->payload.isObject())
            record->payload = scrubPayload(record->payload.object());
        return record;
    });
}

std::vector<QueuedMetric> DiagnosticsQueue::metrics() const
{
    return readAll<QueuedMetric>(metricsFolder(), &QueuedMetric::fromJson);
}

DiagnosticsQueue::Status DiagnosticsQueue::saveMetric(const MetricReport& report, const QString& version,
                                                      const QString& build) const
{
    if (Status made = ensureDirectory(metricsFolder()); !made)
        return made;
    const QueuedMetric record{newLowerId(), report, ReportOrigin{version, build}};
    return writeAtomically(metricsFolder() + u'/' + record.id + QStringLiteral(".json"),
                           JSONValue(record.toJson()).toJson());
}

void DiagnosticsQueue::removePending(const QStringList& ids) const
{
    removeIds(pendingFolder(), ids);
}

void DiagnosticsQueue::removeMetrics(const QStringList& ids) const
{
    removeIds(metricsFolder(), ids);
}

void DiagnosticsQueue::removeAll() const
{
    for (const QString& folder : {incomingFolder(), pendingFolder(), metricsFolder()})
        QDir(folder).removeRecursively();
}

QFileInfoList DiagnosticsQueue::jsonFiles(const QString& folder)
{
    QFileInfoList files;
    for (const QFileInfo& info :
         QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDir::Unsorted))
        if (info.suffix() == QLatin1String("json"))
            files.append(info);
    return files;
}

DiagnosticsQueue::Status DiagnosticsQueue::ensureDirectory(const QString& folder)
{
    const QString absolute = QDir::cleanPath(QDir(folder).absolutePath());
    qsizetype next = 1;
    while (next <= absolute.size()) {
        qsizetype end = absolute.indexOf(u'/', next);
        if (end < 0)
            end = absolute.size();
        const QString part = absolute.left(end);
        if (!platform::posix::statusAt(part, true) && !platform::posix::makeFolder(part, 0700) && errno != EEXIST)
            return brisko::fail(DiagnosticsQueueError{DiagnosticsQueueError::Kind::folder, folder,
                                                      QString::fromLocal8Bit(std::strerror(errno))});
        next = end + 1;
    }
    if (!QFileInfo(absolute).isDir())
        return brisko::fail(DiagnosticsQueueError{DiagnosticsQueueError::Kind::folder, folder,
                                                  QStringLiteral("another file is in its place")});
    return {};
}

DiagnosticsQueue::Status DiagnosticsQueue::writeAtomically(const QString& path, const QByteArray& bytes)
{
    // Renamed into place whole: a partial report is never seen under a queue name.
    if (const int code = platform::posix::writeFileAtomically(path, bytes); code != 0)
        return brisko::fail(DiagnosticsQueueError{DiagnosticsQueueError::Kind::write, path,
                                                  QString::fromLocal8Bit(std::strerror(code))});
    return {};
}

} // namespace brisko::diagnostics
