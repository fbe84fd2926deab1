#include "brisko/diagnostics/diagnostics.h"

#include "brisko/core/log_category.h"
#include "brisko/diagnostics/captured_reports.h"
#include "brisko/diagnostics/crash_capture.h"
#include "brisko/diagnostics/diagnostics_policy.h"
#include "platform/defaults/user_defaults.h"

#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QUuid>

#include <cmath>

namespace brisko::diagnostics {

namespace {

constexpr double twoTo53 = 9007199254740992.0;

QString newInstallId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

// Items in groups of equal origin, the groups in the order of their first item.
template <typename Item>
std::vector<std::vector<Item>> groupedByOrigin(std::vector<Item> items, const ReportOrigin& running)
{
    std::vector<std::vector<Item>> groups;
    std::vector<ReportOrigin> origins;
    for (Item& item : items) {
        const ReportOrigin origin = item.origin.value_or(running);
        auto found = std::find(origins.begin(), origins.end(), origin);
        if (found == origins.end()) {
            origins.push_back(origin);
            groups.emplace_back();
            found = origins.end() - 1;
        }
        groups[std::size_t(found - origins.begin())].push_back(std::move(item));
    }
    return groups;
}

// Compact JSON of one batch entry or "{}" for a body that cannot be said: indented, for the preview.
QString previewJson(const QJsonObject& batch)
{
    if (!isEncodable(batch))
        return QStringLiteral("{}");
    QByteArray text = QJsonDocument(batch).toJson(QJsonDocument::Indented);
    if (text.endsWith('\n'))
        text.chop(1);
    return QString::fromUtf8(text);
}

QJsonObject itemJson(const QueuedDiagnostic& record) { return wireRecord(record); }
QJsonObject itemJson(const QueuedMetric& item) { return item.report.toJson(); }

} // namespace

ReportOrigin DiagnosticsIdentity::origin() const
{
    return {version, isDevBuild ? QStringLiteral("dev") : QStringLiteral("release")};
}

const QLoggingCategory& DiagnosticsIdentity::logger() const
{
    return loggingCategory(logSubsystem + QStringLiteral(".Diagnostics"), QtInfoMsg);
}

QString rawValue(DiagnosticsConsent consent)
{
    switch (consent) {
    case DiagnosticsConsent::granted: return QStringLiteral("granted");
    case DiagnosticsConsent::declined: return QStringLiteral("declined");
    case DiagnosticsConsent::unasked: break;
    }
    return QStringLiteral("unasked");
}

DiagnosticsConsent consentFromRaw(const std::optional<QString>& text)
{
    if (text == QStringLiteral("granted"))
        return DiagnosticsConsent::granted;
    if (text == QStringLiteral("declined"))
        return DiagnosticsConsent::declined;
    return DiagnosticsConsent::unasked;
}

Diagnostics::Diagnostics(DiagnosticsIdentity identity, platform::UserDefaults& defaults, Environment environment,
                         QObject* parent)
    : QObject(parent)
    , m_identity(std::move(identity))
    , m_defaults(defaults)
    , m_environment(std::move(environment))
    , m_clock(m_environment.clock ? *m_environment.clock : platform::clock::systemClock())
    , m_queue(m_identity.directory)
    , m_log(m_identity.logger())
    , m_scheduleTimer(m_clock.makeTimer())
    , m_uploader(std::make_unique<DiagnosticsUploader>(m_identity.endpoint, m_log, m_environment.upload))
{
    if (!m_environment.random)
        m_environment.random = [] { return QRandomGenerator::system()->generate64(); };
    if (!m_environment.computerInfo)
        m_environment.computerInfo = [] { return ComputerInfo::current(); };
    m_consent = consentFromRaw(m_defaults.stringValue(key("consent")));
    connect(m_scheduleTimer.get(), &platform::clock::Timer::timeout, this, &Diagnostics::runScheduledMetrics);
}

Diagnostics::~Diagnostics()
{
    // Requests in flight are abandoned first, so that none of their callbacks meets a half-gone hub.
    m_uploader.reset();
    if (m_watchdog)
        m_watchdog->stop();
}

QString Diagnostics::key(const char* name) const
{
    return m_identity.defaultsPrefix + u'.' + QLatin1String(name);
}

bool Diagnostics::isDisabledByPolicy() const
{
    return diagnosticsDisabledByPolicy();
}

bool Diagnostics::uploadsDevItems() const
{
    return m_defaults.boolValue(key("uploadDevBuilds"));
}

bool Diagnostics::blocksDevBuildUpload() const
{
    return m_identity.isDevBuild && !uploadsDevItems();
}

std::optional<QString> Diagnostics::installId() const
{
    std::optional<QString> id = m_defaults.stringValue(key("installId"));
    if (id && id->isEmpty())
        return std::nullopt;
    return id;
}

QStringList Diagnostics::pendingDeletions() const
{
    QStringList ids = m_defaults.value(key("pendingDeletion")).toStringList();
    ids.removeAll(QString());
    return ids;
}

int Diagnostics::requestsInFlight() const
{
    return m_uploader->inFlight();
}

void Diagnostics::setPendingDeletions(const QStringList& ids)
{
    if (ids.isEmpty())
        m_defaults.remove(key("pendingDeletion"));
    else if (ids.size() == 1)
        m_defaults.set(key("pendingDeletion"), ids.first()); // one identifier stays a plain text
    else
        m_defaults.set(key("pendingDeletion"), ids);
}

bool Diagnostics::collects() const
{
    if (isDisabledByPolicy())
        return false;
    const std::optional<QString> consent = m_defaults.stringValue(key("consent"));
    return consent != QStringLiteral("declined");
}

void Diagnostics::refreshCounts()
{
    const int pending = int(m_queue.pending().size());
    const int metrics = int(m_queue.metrics().size());
    if (pending != m_pendingCount) {
        m_pendingCount = pending;
        emit pendingCountChanged(pending);
    }
    if (metrics != m_pendingMetricsCount) {
        m_pendingMetricsCount = metrics;
        emit pendingMetricsCountChanged(metrics);
    }
}

void Diagnostics::storeConsent(DiagnosticsConsent consent)
{
    m_defaults.set(key("consent"), rawValue(consent));
    if (m_subscribed)
        CrashCapture::setCollecting(collects());
    if (consent == m_consent)
        return;
    m_consent = consent;
    emit consentChanged(consent);
}

void Diagnostics::start(bool subscribe)
{
    if (isDisabledByPolicy()) {
        m_queue.removeAll();
        refreshCounts();
        return;
    }
    const QString records = CrashCapture::recordsFolder(m_identity.directory);
    if (subscribe && !m_subscribed) {
        m_subscribed = true;
        CrashCapture::setCollecting(collects());
        PayloadFacts facts = PayloadFacts::running(m_identity.logSubsystem);
        facts.appVersion = m_identity.version;
        facts.appBuildVersion = m_identity.origin().build;
        // The records are turned into payloads before the intake below, which counts them.
        deliverCapturedReports(records, m_queue, collects(), facts, {});
    }
    if (!m_watchdog) {
        QPointer<Diagnostics> self(this);
        m_watchdog = std::make_unique<MainThreadWatchdog>(
            m_environment.stallThreshold, m_activity, [self](double seconds, const QString& label) {
                if (self)
                    QMetaObject::invokeMethod(
                        self, [self, seconds, label] { self->reportStall(seconds, label); }, Qt::QueuedConnection);
            });
        if (subscribe) {
            m_hangCapture = std::make_shared<HangCapture>(records);
            m_watchdog->setWitness(m_hangCapture);
        }
        m_watchdog->start();
    }
    const ReportOrigin running = m_identity.origin();
    const QDateTime now = m_clock.now();
    m_queue.ingest(running.version, running.build, now);
    m_queue.prune(now, maxAgeSeconds);
    refreshCounts();
    for (const QString& id : pendingDeletions())
        QMetaObject::invokeMethod(this, [this, id] { forgetInstall(id); }, Qt::QueuedConnection);
    if (m_consent == DiagnosticsConsent::unasked && m_pendingCount > 0 && onReportsWhileUnasked)
        onReportsWhileUnasked(m_pendingCount);
    startSchedule();
}

void Diagnostics::stop()
{
    ++m_scheduleRun;
    m_scheduleRunning = false;
    m_scheduleTimer->stop();
    if (m_watchdog)
        m_watchdog->stop();
    m_watchdog.reset();
    if (m_subscribed)
        CrashCapture::setCollecting(false);
    m_subscribed = false;
}

void Diagnostics::setConsent(bool granted)
{
    if (granted) {
        storeConsent(DiagnosticsConsent::granted);
        if (!installId())
            m_defaults.set(key("installId"), newInstallId());
        QMetaObject::invokeMethod(this, [this] { upload(std::nullopt, false, {}); }, Qt::QueuedConnection);
        return;
    }
    storeConsent(DiagnosticsConsent::declined);
    m_queue.removeAll();
    refreshCounts();
    const std::optional<QString> id = installId();
    if (!id)
        return;
    m_defaults.remove(key("installId"));
    // Earlier identifiers whose deletion has not gone through stay beside it.
    QStringList pending = pendingDeletions();
    if (!pending.contains(*id))
        pending << *id;
    setPendingDeletions(pending);
    QMetaObject::invokeMethod(this, [this, id = *id] { forgetInstall(id); }, Qt::QueuedConnection);
}

void Diagnostics::discardQueued()
{
    m_queue.removeAll();
    refreshCounts();
}

void Diagnostics::sendNow(std::function<void(bool)> done)
{
    upload(newInstallId(), false, [done = std::move(done)](bool result) {
        if (done)
            done(result);
    });
}

void Diagnostics::enqueue(const MetricReport& report)
{
    if (m_consent == DiagnosticsConsent::granted && !isDisabledByPolicy() && !report.steps.empty()) {
        const ReportOrigin running = m_identity.origin();
        // A report that cannot be saved is lost without a word.
        (void)m_queue.saveMetric(report, running.version, running.build);
    }
    refreshCounts();
}

void Diagnostics::reportStall(double seconds, const QString& label)
{
    MetricStep step = MetricStep::make({.step = QStringLiteral("main-thread"), .activity = label, .seconds = seconds});
    enqueue(MetricReport::make({.kind = QStringLiteral("hang"), .steps = {std::move(step)}}, m_clock.now()));
}

void Diagnostics::forgetInstall(const QString& id, std::function<void()> done)
{
    m_uploader->deleteInstall(id, [this, id, done = std::move(done)](UploadOutcome outcome) {
        if (outcome != UploadOutcome::failed) {
            QStringList pending = pendingDeletions();
            pending.removeAll(id);
            setPendingDeletions(pending);
        }
        if (done)
            done();
    });
}

// The upload gate and the passes.

void Diagnostics::upload(const std::optional<QString>& oneTimeInstallId, bool includeMetrics,
                         std::function<void(bool)> done)
{
    auto finish = [&done](bool result) {
        if (done)
            done(result);
    };
    if (m_uploading)
        return finish(false);
    if (isDisabledByPolicy() || blocksDevBuildUpload())
        return finish(true);
    QString id;
    if (oneTimeInstallId) {
        id = *oneTimeInstallId;
    } else {
        if (m_consent != DiagnosticsConsent::granted)
            return finish(true);
        const std::optional<QString> stored = installId();
        if (!stored)
            return finish(true);
        id = *stored;
    }
    m_uploading = true;
    const bool metrics = includeMetrics && !oneTimeInstallId;
    uploadDiagnostics(id, !oneTimeInstallId, [this, metrics, done = std::move(done)] {
        if (!metrics) {
            m_uploading = false;
            if (done)
                done(true);
            return;
        }
        uploadMetrics([this, done](bool result) {
            m_uploading = false;
            if (done)
                done(result);
        });
    });
}

std::vector<QueuedDiagnostic> Diagnostics::sendableRecords()
{
    return sendable(m_queue.pending(), [this](const QStringList& ids) { m_queue.removePending(ids); });
}

std::vector<QueuedMetric> Diagnostics::sendableMetrics()
{
    return sendable(m_queue.metrics(), [this](const QStringList& ids) { m_queue.removeMetrics(ids); });
}

template <typename Item, typename Remove>
std::vector<Item> Diagnostics::sendable(std::vector<Item> items, Remove remove)
{
    if (uploadsDevItems())
        return items;
    const ReportOrigin running = m_identity.origin();
    QStringList devIds;
    std::erase_if(items, [&](const Item& item) {
        const bool dev = item.origin.value_or(running).build == u"dev";
        if (dev)
            devIds << item.id;
        return dev;
    });
    if (!devIds.isEmpty()) {
        remove(devIds);
        refreshCounts();
    }
    return items;
}

void Diagnostics::uploadDiagnostics(const QString& installId, bool usesStoredId, std::function<void()> done)
{
    std::vector<std::vector<QueuedDiagnostic>> groups = groupedByOrigin(sendableRecords(), m_identity.origin());
    if (groups.empty())
        return done();
    std::vector<QueuedDiagnostic> batch = std::move(groups.front());
    if (batch.size() > std::size_t(diagnosticsBatchLimit))
        batch.resize(std::size_t(diagnosticsBatchLimit));
    const ReportOrigin origin = batch.front().origin.value_or(m_identity.origin());
    const qsizetype sent = qsizetype(batch.size());
    sendDiagnostics(std::move(batch), installId, origin,
                    [this, installId, usesStoredId, sent, done = std::move(done)](const QStringList& handled) {
                        m_queue.removePending(handled);
                        refreshCounts();
                        if (usesStoredId
                            && (m_consent != DiagnosticsConsent::granted || this->installId() != installId)) {
                            // Sharing was withdrawn while the batch was out: its identifier goes too.
                            return forgetInstall(installId, done);
                        }
                        if (handled.size() < sent) {
                            qCInfo(m_log, "Diagnostics upload postponed");
                            return done();
                        }
                        uploadDiagnostics(installId, usesStoredId, done);
                    });
}

void Diagnostics::uploadMetrics(std::function<void(bool)> done)
{
    std::vector<std::vector<QueuedMetric>> groups = groupedByOrigin(sendableMetrics(), m_identity.origin());
    if (groups.empty())
        return done(true);
    std::vector<QueuedMetric>& group = groups.front();
    std::vector<QueuedMetric> batch;
    int weight = 0;
    for (QueuedMetric& item : group) {
        const int itemWeight = item.report.weight();
        // A report heavier than a whole batch goes alone rather than blocking every later one.
        if (batch.empty() && itemWeight > metricsWeightLimit) {
            batch.push_back(std::move(item));
            break;
        }
        if (weight + itemWeight > metricsWeightLimit)
            break;
        weight += itemWeight;
        batch.push_back(std::move(item));
    }
    const ReportOrigin origin = batch.front().origin.value_or(m_identity.origin());
    const qsizetype sent = qsizetype(batch.size());
    sendMetrics(std::move(batch), origin, [this, sent, done = std::move(done)](const QStringList& handled) {
        m_queue.removeMetrics(handled);
        refreshCounts();
        if (handled.size() < sent) {
            qCInfo(m_log, "Performance upload postponed");
            return done(false);
        }
        uploadMetrics(done);
    });
}

namespace {

// Sends `items` one by one from `next` on, adding each handled id; stops at the first failure.
template <typename Item, typename Post>
void sendSingly(std::shared_ptr<std::vector<Item>> items, std::size_t next, QStringList handled, Post post,
                const QLoggingCategory& log, std::function<void(QStringList)> done)
{
    if (next >= items->size())
        return done(std::move(handled));
    post(std::vector<Item>{(*items)[next]},
         [items, next, handled, post, &log, done = std::move(done)](UploadOutcome outcome) mutable {
             if (outcome == UploadOutcome::failed)
                 return done(std::move(handled));
             if (outcome == UploadOutcome::refused)
                 qCCritical(log, "The diagnostics Worker refused a report; dropped");
             handled << (*items)[next].id;
             sendSingly(std::move(items), next + 1, std::move(handled), std::move(post), log, std::move(done));
         });
}

// The batch step shared by both kinds: `post` sends a batch of the given items.
template <typename Item, typename Post>
void sendBatch(std::vector<Item> items, Post post, const QLoggingCategory& log, std::function<void(QStringList)> done)
{
    // An item that JSON cannot say is dropped like a refused one; the batch goes without it.
    QStringList handled;
    std::erase_if(items, [&](const Item& item) {
        if (isEncodable(itemJson(item)))
            return false;
        qCCritical(log, "The diagnostics Worker refused a report; dropped");
        handled << item.id;
        return true;
    });
    if (items.empty())
        return done(std::move(handled));
    auto shared = std::make_shared<std::vector<Item>>(std::move(items));
    post(*shared, [shared, handled, post, &log, done = std::move(done)](UploadOutcome outcome) mutable {
        switch (outcome) {
        case UploadOutcome::accepted:
            for (const Item& item : *shared)
                handled << item.id;
            return done(std::move(handled));
        case UploadOutcome::failed: return done(std::move(handled));
        case UploadOutcome::refused:
            if (shared->size() == 1) {
                qCCritical(log, "The diagnostics Worker refused a report; dropped");
                handled << shared->front().id;
                return done(std::move(handled));
            }
            sendSingly(std::move(shared), 0, std::move(handled), std::move(post), log, std::move(done));
            return;
        }
    });
}

} // namespace

void Diagnostics::sendDiagnostics(std::vector<QueuedDiagnostic> records, const QString& installId,
                                  const ReportOrigin& origin, std::function<void(QStringList)> done)
{
    auto post = [this, installId, origin](const std::vector<QueuedDiagnostic>& batch, DiagnosticsUploader::Done sent) {
        m_uploader->postDiagnostics({installId, origin.version, origin.build, m_environment.computerInfo(), batch},
                                    std::move(sent));
    };
    sendBatch(std::move(records), post, m_log, std::move(done));
}

void Diagnostics::sendMetrics(std::vector<QueuedMetric> items, const ReportOrigin& origin,
                              std::function<void(QStringList)> done)
{
    auto post = [this, origin](const std::vector<QueuedMetric>& batch, DiagnosticsUploader::Done sent) {
        MetricsBatch body{origin.version, origin.build, m_environment.computerInfo(), {}};
        for (const QueuedMetric& item : batch)
            body.reports.push_back(item.report);
        m_uploader->postMetrics(body, std::move(sent));
    };
    sendBatch(std::move(items), post, m_log, std::move(done));
}

// The schedule.

double Diagnostics::randomSeconds(double lower, double upper) const
{
    for (;;) {
        const double fraction = double(m_environment.random() >> 11) / twoTo53;
        const double value = lower + fraction * (upper - lower);
        if (value < upper)
            return value;
    }
}

double Diagnostics::scheduleMetricsUpload()
{
    const QDateTime now = m_clock.now();
    const QVariant stored = m_defaults.value(key("nextMetricsUpload"));
    const std::optional<QDateTime> storedDate = stored.typeId() == QMetaType::QDateTime && stored.toDateTime().isValid()
                                                    ? std::optional<QDateTime>(stored.toDateTime())
                                                    : std::nullopt;
    QDateTime due;
    if (!storedDate)
        due = now.addMSecs(qint64(std::llround(randomSeconds(3600, 14400) * 1000)));
    else if (*storedDate < now)
        due = now.addMSecs(qint64(std::llround(randomSeconds(300, 3600) * 1000)));
    else
        due = *storedDate;
    if (due != storedDate)
        m_defaults.set(key("nextMetricsUpload"), due);
    return std::max(0.0, double(now.msecsTo(due)) / 1000.0);
}

void Diagnostics::startSchedule()
{
    const std::uint64_t run = ++m_scheduleRun;
    m_scheduleRunning = true;
    m_scheduleTimer->stop();
    QMetaObject::invokeMethod(
        this,
        [this, run] {
            if (run != m_scheduleRun)
                return;
            // Crash and hang reports go out at every start.
            upload(std::nullopt, false, [this, run](bool) {
                if (run == m_scheduleRun)
                    waitForMetrics();
            });
        },
        Qt::QueuedConnection);
}

void Diagnostics::waitForMetrics()
{
    const double seconds = scheduleMetricsUpload();
    m_scheduleTimer->start(std::chrono::milliseconds(std::llround(seconds * 1000)));
}

void Diagnostics::runScheduledMetrics()
{
    if (!m_scheduleRunning)
        return;
    const std::uint64_t run = m_scheduleRun;
    upload(std::nullopt, true, [this, run](bool good) {
        if (run != m_scheduleRun)
            return;
        const double wait = good ? randomSeconds(21600, 43200) : randomSeconds(300, 3600);
        m_defaults.set(key("nextMetricsUpload"), m_clock.now().addMSecs(qint64(std::llround(wait * 1000))));
        waitForMetrics();
    });
}

// The preview.

QString Diagnostics::sendPreview() const
{
    const ReportOrigin running = m_identity.origin();
    const bool devItems = uploadsDevItems();
    auto allowed = [&](const auto& item) { return devItems || item.origin.value_or(running).build != u"dev"; };

    std::vector<QueuedDiagnostic> records = m_queue.pending();
    std::erase_if(records, [&](const QueuedDiagnostic& record) { return !allowed(record); });
    std::vector<QueuedMetric> metrics = m_queue.metrics();
    std::erase_if(metrics, [&](const QueuedMetric& item) { return !allowed(item); });

    const QString id = installId().value_or(QString::fromLatin1(noInstallIdText));
    QString crashEntries;
    std::vector<std::vector<QueuedDiagnostic>> recordGroups = groupedByOrigin(std::move(records), running);
    if (recordGroups.empty())
        recordGroups.emplace_back();
    for (std::vector<QueuedDiagnostic>& group : recordGroups) {
        const ReportOrigin origin = group.empty() ? running : group.front().origin.value_or(running);
        const DiagnosticsBatch batch{id, origin.version, origin.build, m_environment.computerInfo(), std::move(group)};
        crashEntries += QStringLiteral("POST ") + m_uploader->address(QStringLiteral("v1/diagnostics")).toString()
                        + u'\n' + previewJson(batch.toJson()) + QStringLiteral("\n\n");
    }
    QStringList metricEntries;
    std::vector<std::vector<QueuedMetric>> metricGroups = groupedByOrigin(std::move(metrics), running);
    if (metricGroups.empty())
        metricGroups.emplace_back();
    for (const std::vector<QueuedMetric>& group : metricGroups) {
        const ReportOrigin origin = group.empty() ? running : group.front().origin.value_or(running);
        MetricsBatch batch{origin.version, origin.build, m_environment.computerInfo(), {}};
        for (const QueuedMetric& item : group)
            batch.reports.push_back(item.report);
        metricEntries << QStringLiteral("POST ") + m_uploader->address(QStringLiteral("v1/metrics")).toString() + u'\n'
                             + previewJson(batch.toJson()) + u'\n';
    }
    return crashEntries + metricEntries.join(u'\n');
}

} // namespace brisko::diagnostics
