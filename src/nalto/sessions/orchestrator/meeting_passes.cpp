// The summary and on-screen passes of recorded meetings, where each stands, the requests that queue
// them and the drain task's turns. Everything here runs on the main thread; the model work runs on the
// passes' worker and is handed plain values only.
#include "nalto/sessions/orchestrator/meeting_passes.h"

#include "base/log.h"
#include "base/uuid_text.h"
#include "brisko/diagnostics/step_conditions.h"
#include "nalto/files/data_directory.h"
#include "nalto/onscreen/on_screen_run.h"
#include "nalto/onscreen/on_screen_text.h"
#include "nalto/sessions/orchestrator/coordinator_queues.h"
#include "nalto/summaries/summary_prompt.h"
#include "nalto/summaries/summary_runner.h"
#include "nalto/summaries/summary_text.h"
#include "nalto/system/app_settings.h"

#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <chrono>

namespace {

using brisko::diagnostics::MetricStep;
using brisko::diagnostics::StepConditions;
using brisko::diagnostics::StepMeasurement;
using MeetingPtr = MeetingPasses::MeetingPtr;

// The reader reads at most this many of a meeting's attachments, in attachment order.
constexpr std::size_t readableAttachments = 10;
// The reading version whose failures are retried only on request.
constexpr qint64 currentReadingVersion = 3;

// One thread below normal priority for the passes' model work: the user interface and a recording
// always go first, and two model runs never overlap.
QThreadPool& passWorker()
{
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(1);
        pool.setThreadPriority(QThread::LowPriority);
        return true;
    }();
    (void)configured;
    return pool;
}

using CoordinatorQueues::contains;

TranscriptionLocale meetingLanguage(const MeetingSession& meeting)
{
    return meeting.effectiveLocale().value_or(meeting.locale());
}

double secondsSince(const QDateTime& start)
{
    return double(start.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
}

MetricStep withConditions(MetricStep step, const StepConditions& conditions)
{
    step.power = conditions.power;
    step.lowPower = conditions.lowPower;
    step.thermal = conditions.thermal;
    return step;
}

MetricStep powerWait(const char* activity, const QDateTime& heldSince, const StepConditions& conditions)
{
    MetricStep step;
    step.step = QStringLiteral("power-wait");
    step.activity = QString::fromLatin1(activity);
    step.seconds = std::max(0.0, secondsSince(heldSince));
    return MetricStep::make(withConditions(std::move(step), conditions));
}

// The power conditions of the moment, read off the main thread (the bus may take a moment); only
// measured runs need them.
QCoro::Task<StepConditions> conditionsNow(const CoordinatorPowerSource& power, bool measuring)
{
    if (!measuring)
        co_return StepConditions{};
    QFuture<StepConditions> read = QtConcurrent::run([&power] { return power.conditions(); });
    co_return co_await read;
}

} // namespace

MeetingPasses::MeetingPasses(Neighbours& neighbours, Services services, QObject* parent)
    : QObject(parent),
      m_neighbours(neighbours),
      m_store(services.store),
      m_defaults(services.defaults),
      m_summaryModel(services.summaryModel),
      m_power(services.power),
      m_performance(services.performance),
      m_onScreenLoader(std::move(services.onScreenLoader)),
      m_recordingGate(std::move(services.recordingGate)),
      m_openingKey(KeySource::orNone(std::move(services.openingKey))),
      m_now([] { return QDateTime::currentDateTimeUtc(); })
{
}

void MeetingPasses::setClock(std::function<QDateTime()> now)
{
    m_now = std::move(now);
}

// --- status -----------------------------------------------------------------------------------------

bool MeetingPasses::isHeldOnBattery(const MeetingPtr& meeting, const QSet<QUuid>& allowed) const
{
    return m_power.hasBattery() && m_power.onBattery() && !m_neighbours.summariesOnBattery() && !allowed.contains(meeting->id());
}

bool MeetingPasses::isSummaryHeldOnBattery(const MeetingPtr& meeting) const
{
    return isHeldOnBattery(meeting, m_summaryOnBattery);
}

bool MeetingPasses::isOnScreenHeldOnBattery(const MeetingPtr& meeting) const
{
    return isHeldOnBattery(meeting, m_onScreenOnBattery);
}

namespace {

struct PassFacts {
    bool hasText = false;
    bool current = false;
    std::optional<QString> error;
    bool queued = false;
    bool running = false;
    bool held = false;
};

MeetingPasses::PassStatus passStatus(const PassFacts& f)
{
    using Kind = MeetingPasses::PassStatus::Kind;
    if (f.running)
        return MeetingPasses::PassStatus::of(Kind::working);
    if (!f.queued) {
        if (!f.hasText)
            return f.error ? MeetingPasses::PassStatus::failed(*f.error)
                           : MeetingPasses::PassStatus::of(Kind::none);
        return MeetingPasses::PassStatus::of(f.current ? Kind::current : Kind::outdated);
    }
    return MeetingPasses::PassStatus::of(f.held && f.hasText ? Kind::outdated : Kind::queued);
}

} // namespace

MeetingPasses::PassStatus MeetingPasses::summaryStatus(const MeetingPtr& meeting) const
{
    const QUuid id = meeting->id();
    PassFacts facts;
    facts.hasText = meeting->summaryMarkdown().has_value();
    facts.current = facts.hasText && m_store.reads().isSummaryCurrent(meeting);
    facts.error = meeting->summaryError();
    facts.queued = contains(m_summaryQueue, id);
    facts.running = m_summarizingID == id;
    facts.held = isHeldOnBattery(meeting, m_summaryOnBattery);
    return passStatus(facts);
}

MeetingPasses::PassStatus MeetingPasses::onScreenStatus(const MeetingPtr& meeting) const
{
    const QUuid id = meeting->id();
    PassFacts facts;
    facts.hasText = meeting->onScreenMarkdown().has_value();
    facts.current = facts.hasText && SessionReads::isOnScreenCurrent(*meeting);
    facts.error = meeting->onScreenError();
    facts.queued = contains(m_onScreenQueue, id);
    facts.running = m_readingID == id;
    facts.held = isHeldOnBattery(meeting, m_onScreenOnBattery);
    return passStatus(facts);
}

bool MeetingPasses::followSoon(const MeetingPtr& meeting) const
{
    const QUuid id = meeting->id();
    return (contains(m_summaryQueue, id) || contains(m_onScreenQueue, id)) && m_summaryModel.modelInUse().has_value()
        && !isHeldOnBattery(meeting, m_summaryOnBattery);
}

// --- requests ---------------------------------------------------------------------------------------

void MeetingPasses::enqueueSummary(const MeetingPtr& meeting, bool userAsked)
{
    if (!m_neighbours.summariesEnabled() || meeting->state() != SessionState::done)
        return;
    const QUuid id = meeting->id();
    if (m_summarizingID == id)
        return;
    const bool queued = contains(m_summaryQueue, id);
    if (queued && !userAsked)
        return;
    if (userAsked) {
        QSet<QUuid> allowed = m_summaryOnBattery;
        allowed.insert(id);
        assign(m_summaryOnBattery, std::move(allowed), Field::summaryOnBattery);
    }
    if (!queued) {
        std::vector<MeetingPtr> queue = m_summaryQueue;
        queue.push_back(meeting);
        assign(m_summaryQueue, std::move(queue), Field::summaryQueue);
    }
    m_neighbours.raiseRevision();
    m_neighbours.drainQueues();
}

void MeetingPasses::enqueueOnScreen(const MeetingPtr& meeting, bool userAsked)
{
    if (!m_neighbours.summariesEnabled() || meeting->state() != SessionState::done)
        return;
    if (SessionReads::orderedAttachments(*meeting).empty())
        return;
    const QUuid id = meeting->id();
    if (contains(m_onScreenQueue, id) || m_readingID == id)
        return;
    if (userAsked) {
        QSet<QUuid> asked = m_onScreenAsked;
        asked.insert(id);
        assign(m_onScreenAsked, std::move(asked), Field::onScreenAsked);
        QSet<QUuid> allowed = m_onScreenOnBattery;
        allowed.insert(id);
        assign(m_onScreenOnBattery, std::move(allowed), Field::onScreenOnBattery);
    }
    std::vector<MeetingPtr> queue = m_onScreenQueue;
    queue.push_back(meeting);
    assign(m_onScreenQueue, std::move(queue), Field::onScreenQueue);
    m_neighbours.raiseRevision();
    m_neighbours.drainQueues();
}

void MeetingPasses::summarizeOnBattery(const MeetingPtr& meeting)
{
    if (!contains(m_summaryQueue, meeting->id()))
        return;
    QSet<QUuid> allowed = m_summaryOnBattery;
    allowed.insert(meeting->id());
    assign(m_summaryOnBattery, std::move(allowed), Field::summaryOnBattery);
    m_neighbours.drainQueues();
}

void MeetingPasses::runOnScreenOnBattery(const MeetingPtr& meeting)
{
    if (!contains(m_onScreenQueue, meeting->id()))
        return;
    QSet<QUuid> allowed = m_onScreenOnBattery;
    allowed.insert(meeting->id());
    assign(m_onScreenOnBattery, std::move(allowed), Field::onScreenOnBattery);
    m_neighbours.drainQueues();
}

void MeetingPasses::stampBatteryHolds()
{
    const auto stamp = [this](const std::vector<MeetingPtr>& queue, const QSet<QUuid>& allowed,
                              QHash<QUuid, QDateTime>& heldSince, Field field) {
        QHash<QUuid, QDateTime> stamped = heldSince;
        for (const MeetingPtr& meeting : queue) {
            const QUuid id = meeting->id();
            if (!stamped.contains(id) && isHeldOnBattery(meeting, allowed))
                stamped.insert(id, m_now());
        }
        assign(heldSince, std::move(stamped), field);
    };
    stamp(m_summaryQueue, m_summaryOnBattery, m_summaryHeldSince, Field::summaryHeldSince);
    stamp(m_onScreenQueue, m_onScreenOnBattery, m_onScreenHeldSince, Field::onScreenHeldSince);
}

void MeetingPasses::dropPassWork(const std::optional<QUuid>& id)
{
    if (!id) {
        assign(m_summaryQueue, std::vector<MeetingPtr>{}, Field::summaryQueue);
        assign(m_onScreenQueue, std::vector<MeetingPtr>{}, Field::onScreenQueue);
        assign(m_summaryOnBattery, QSet<QUuid>{}, Field::summaryOnBattery);
        assign(m_onScreenOnBattery, QSet<QUuid>{}, Field::onScreenOnBattery);
        assign(m_summaryHeldSince, QHash<QUuid, QDateTime>{}, Field::summaryHeldSince);
        assign(m_onScreenHeldSince, QHash<QUuid, QDateTime>{}, Field::onScreenHeldSince);
        return;
    }
    const auto without = [&id](std::vector<MeetingPtr> queue) {
        std::erase_if(queue, [&](const MeetingPtr& m) { return m->id() == *id; });
        return queue;
    };
    assign(m_summaryQueue, without(m_summaryQueue), Field::summaryQueue);
    assign(m_onScreenQueue, without(m_onScreenQueue), Field::onScreenQueue);
    assignWithout(m_summaryOnBattery, *id, Field::summaryOnBattery);
    assignWithout(m_onScreenOnBattery, *id, Field::onScreenOnBattery);
    assignWithout(m_summaryHeldSince, *id, Field::summaryHeldSince);
    assignWithout(m_onScreenHeldSince, *id, Field::onScreenHeldSince);
}

// --- the drain task's turns -------------------------------------------------------------------------

namespace {

MeetingPtr firstRunnable(const MeetingPasses& passes, const std::vector<MeetingPtr>& queue, const QSet<QUuid>& allowed)
{
    const auto at = std::ranges::find_if(
        queue, [&](const MeetingPtr& meeting) { return !passes.isHeldOnBattery(meeting, allowed); });
    return at == queue.end() ? MeetingPtr() : *at;
}

} // namespace

MeetingPtr MeetingPasses::nextSummary() const
{
    return firstRunnable(*this, m_summaryQueue, m_summaryOnBattery);
}

MeetingPtr MeetingPasses::nextReading() const
{
    return firstRunnable(*this, m_onScreenQueue, m_onScreenOnBattery);
}

QCoro::Task<> MeetingPasses::runSummary(MeetingPtr meeting)
{
    const QPointer<MeetingPasses> self(this);
    const QUuid id = meeting->id();
    // The pass marks the meeting as the one being summarised for as long as it works.
    co_await summarizeSession(meeting);
    if (!self)
        co_return;
    if (!meeting->isLive())
        m_performance.discard(id);
    else if (!contains(m_onScreenQueue, id))
        m_performance.submitReport(*meeting);
    std::vector<MeetingPtr> queue = m_summaryQueue;
    std::erase_if(queue, [&](const MeetingPtr& m) { return m->id() == id; });
    assign(m_summaryQueue, std::move(queue), Field::summaryQueue);
    assignWithout(m_summaryOnBattery, id, Field::summaryOnBattery);
    assignWithout(m_summaryHeldSince, id, Field::summaryHeldSince);
}

QCoro::Task<bool> MeetingPasses::runReading(MeetingPtr meeting)
{
    const QPointer<MeetingPasses> self(this);
    const QUuid id = meeting->id();
    // The pass marks the meeting as the one being read for as long as it works.
    const bool finished = co_await readOnScreen(meeting);
    if (!self || !finished)
        co_return finished;
    if (meeting->isLive())
        m_performance.submitReport(*meeting);
    else
        m_performance.discard(id);
    std::vector<MeetingPtr> queue = m_onScreenQueue;
    std::erase_if(queue, [&](const MeetingPtr& m) { return m->id() == id; });
    assign(m_onScreenQueue, std::move(queue), Field::onScreenQueue);
    assignWithout(m_onScreenOnBattery, id, Field::onScreenOnBattery);
    assignWithout(m_onScreenHeldSince, id, Field::onScreenHeldSince);
    co_return true;
}

// --- the summary pass -------------------------------------------------------------------------------

void MeetingPasses::storeSummaryFailure(const MeetingPtr& meeting, const QString& description)
{
    qCCritical(Log::summary(), "Summary failed: %s", qUtf8Printable(description));
    if (meeting->isDeleted())
        return;
    meeting->setSummaryError(description);
    if (auto saved = m_store.save(); !saved.ok())
        qCWarning(Log::summary(), "Storing the summary's error did not save: %s",
                  qUtf8Printable(saved.error().description()));
}

QCoro::Task<> MeetingPasses::summarizeSession(MeetingPtr meeting)
{
    if (!m_neighbours.summariesEnabled() || meeting->state() != SessionState::done || meeting->isDeleted())
        co_return;

    std::shared_ptr<Summarizer> summarizer = m_summaryModel.summarizer();
    const std::optional<LocalModel> model = m_summaryModel.modelInUse();
    if (!summarizer || !model) {
        meeting->setSummaryError(message(SummaryError::modelMissing));
        (void)m_store.save();
        m_neighbours.raiseRevision();
        co_return;
    }
    const QString engine = model->id;
    const QString modelName = summarizer->modelName();

    SummaryRequest request;
    request.transcript = SummaryPrompt::transcript(SessionReads::mergedSegments(*meeting), meeting->speakerNames(),
                                                   AppSettings::userName(m_defaults));
    if (request.transcript.text.isEmpty())
        co_return;
    request.language = meetingLanguage(*meeting);
    request.meetingTitle = meeting->title();
    request.asksForTitle = m_store.edits().canUseGeneratedTitle(meeting);

    const QUuid id = meeting->id();
    assign(m_summarizingID, std::optional<QUuid>(id), Field::summarizingID);
    m_neighbours.raiseRevision();

    const QDateTime started = QDateTime::currentDateTimeUtc();
    const bool measuring = m_performance.measuring();
    std::unique_ptr<StepMeasurement> measurement;
    if (measuring)
        measurement = std::make_unique<StepMeasurement>(true);
    const StepConditions conditions = co_await conditionsNow(m_power, measuring);

    if (const auto held = m_summaryHeldSince.constFind(id); held != m_summaryHeldSince.constEnd()) {
        const QDateTime since = held.value();
        assignWithout(m_summaryHeldSince, id, Field::summaryHeldSince);
        if (m_performance.measuring())
            m_performance.record(powerWait("summary", since, conditions), id);
    }

    QFuture<brisko::Result<SummaryRun, SummarizerError>> work =
        QtConcurrent::run(&passWorker(), [summarizer, request] { return ::runSummary(*summarizer, request); });
    const brisko::Result<SummaryRun, SummarizerError> outcome = co_await work;

    const auto finish = [this] {
        assign(m_summarizingID, std::optional<QUuid>(), Field::summarizingID);
        m_neighbours.raiseRevision();
    };
    if (!outcome) {
        storeSummaryFailure(meeting, outcome.error().message);
        finish();
        co_return;
    }
    const SummaryRun& run = outcome.value();
    const auto markdown = SummaryText::summary(run.reply, run.commitments);
    if (!markdown) {
        storeSummaryFailure(meeting, SummaryText::message(markdown.error()));
        finish();
        co_return;
    }
    if (!meeting->isDeleted()) {
        if (auto stored = m_store.edits().storeSummary(*markdown, request.transcript.tokens, request.transcript.fingerprint,
                                               modelName, meeting);
            !stored) {
            storeSummaryFailure(meeting, stored.error().description());
            finish();
            co_return;
        }
        // The store checks the title again: one the user gave meanwhile wins.
        if (run.title) {
            if (auto titled = m_store.edits().applyGeneratedTitle(*run.title, meeting); !titled) {
                storeSummaryFailure(meeting, titled.error().description());
                finish();
                co_return;
            }
        }
    }
    qCInfo(Log::summary(), "Session %s summarised in %ld s", qUtf8Printable(brisko::uuidText(id)),
           long(secondsSince(started)));
    if (measurement)
        m_performance.record(withConditions(measurement->finish(QStringLiteral("summary"), engine), conditions), id);
    finish();
}

// --- the on-screen pass -----------------------------------------------------------------------------

void MeetingPasses::finishReading()
{
    assign(m_readingID, std::optional<QUuid>(), Field::readingID);
    m_neighbours.raiseRevision();
}

bool MeetingPasses::failReading(const MeetingPtr& meeting, const QString& description)
{
    assignWithout(m_onScreenAsked, meeting->id(), Field::onScreenAsked);
    qCCritical(Log::summary(), "On screen failed: %s", qUtf8Printable(description));
    if (meeting->isLive()) {
        meeting->setOnScreenError(description);
        (void)m_store.save();
    }
    finishReading();
    return true;
}

QCoro::Task<bool> MeetingPasses::readOnScreen(MeetingPtr meeting)
{
    const QUuid id = meeting->id();
    const auto forgetAsked = [this, id] { assignWithout(m_onScreenAsked, id, Field::onScreenAsked); };
    const auto storeError = [this, &meeting](const QString& sentence) {
        meeting->setOnScreenError(sentence);
        (void)m_store.save();
        m_neighbours.raiseRevision();
    };

    if (!m_neighbours.summariesEnabled() || meeting->state() != SessionState::done || !meeting->isLive()) {
        forgetAsked();
        co_return true;
    }
    const bool asked = m_onScreenAsked.contains(id);
    // Text that someone edited is replaced only when the user asks for a new reading.
    if (!asked && meeting->onScreenEditedAt())
        co_return true;

    const std::optional<LocalModel> model = m_summaryModel.modelInUse();
    const std::optional<ModelFiles> modelFiles = model ? m_summaryModel.files(*model) : std::nullopt;
    if (!model || !modelFiles) {
        forgetAsked();
        storeError(message(SummaryError::modelMissing));
        co_return true;
    }

    const auto attachments = SessionReads::orderedAttachments(*meeting);
    if (attachments.empty()) {
        forgetAsked();
        co_return true;
    }
    const std::size_t considered = std::min(attachments.size(), readableAttachments);
    QList<OnScreenRun::File> files;
    QList<OnScreenRun::AttachmentSize> sizes;
    int reused = 0;
    for (std::size_t i = 0; i < considered; ++i) {
        const MeetingAttachment& a = *attachments[i];
        sizes.append({a.id(), a.byteCount(), a.wasDownscaled()});
        // A reading that failed with the current version is tried again only on request.
        if (!asked && a.recordError() && a.recordVersion() == currentReadingVersion)
            continue;
        OnScreenRun::File file;
        file.id = a.id();
        file.offset = a.offset().value_or(0);
        file.hasRecord = !a.recordError() && a.recordVersion() == currentReadingVersion && a.recordHash()
            && *a.recordHash() == a.sha256();
        reused += file.hasRecord ? 1 : 0;
        files.append(file);
    }
    if (files.isEmpty()) {
        forgetAsked();
        storeError(OnScreenReader::description(OnScreenReader::Failure::unreadable));
        co_return true;
    }
    QSet<QUuid> presentAtStart;
    for (const auto& a : attachments)
        presentAtStart.insert(a->id());
    const int attachmentCount = int(attachments.size());
    const std::optional<QDateTime> editedAtStart = meeting->onScreenEditedAt();

    const SummaryPrompt::Transcript transcript = SummaryPrompt::transcript(
        SessionReads::mergedSegments(*meeting), meeting->speakerNames(), AppSettings::userName(m_defaults));
    const bool measuring = m_performance.measuring();

    assign(m_readingID, std::optional<QUuid>(id), Field::readingID);
    m_neighbours.raiseRevision();
    const QDateTime started = QDateTime::currentDateTimeUtc();
    const StepConditions conditions = co_await conditionsNow(m_power, measuring);

    if (const auto held = m_onScreenHeldSince.constFind(id); held != m_onScreenHeldSince.constEnd()) {
        const QDateTime since = held.value();
        assignWithout(m_onScreenHeldSince, id, Field::onScreenHeldSince);
        if (m_performance.measuring())
            m_performance.record(powerWait("reading", since, conditions), id);
    }

    OnScreenRun::Request request;
    request.files = files;
    request.sessionID = id;
    request.attachmentsFolder = DataDirectory::attachmentsURL();
    request.key = m_openingKey;
    request.transcript = transcript.text;
    request.language = meetingLanguage(*meeting);
    request.model = *model;
    request.modelFiles = *modelFiles;
    request.measuresSteps = measuring;
    const std::shared_ptr<RecordingGate> gate = m_recordingGate;
    const std::shared_ptr<OnScreenRun::ModelLoader> loader = m_onScreenLoader;
    QFuture<brisko::Result<OnScreenRun::Outcome, platform::llm::Error>> work =
        QtConcurrent::run(&passWorker(), [request, gate, loader]() mutable {
            request.gate = gate.get();
            request.visionAllowed = OnScreenRun::visionAllowed(LocalModel::physicalMemory());
            return OnScreenRun::run(request, *loader);
        });
    const brisko::Result<OnScreenRun::Outcome, platform::llm::Error> ran = co_await work;
    if (!ran)
        co_return failReading(meeting, QString::fromStdString(ran.error().message));
    const OnScreenRun::Outcome& outcome = ran.value();

    // The readings are kept whatever follows, so that the next pass reuses them.
    if (auto saved = m_store.saveReadings(outcome.reads, meeting, request.attachmentsFolder); !saved)
        co_return failReading(meeting, saved.error().description());

    if (measuring && meeting->isLive()) {
        for (const MetricStep& step : outcome.steps)
            m_performance.record(withConditions(step, conditions), id);
        if (m_performance.measuring())
            m_performance.setAttachments(
                id, OnScreenRun::attachmentMetrics(attachmentCount, reused, outcome.reads, sizes, outcome.stopped));
    }

    if (outcome.stopped) {
        // The request, if any, survives: the pass after the recording is again an asked one.
        qCInfo(Log::summary(), "Session %s On screen stopped for a recording", qUtf8Printable(brisko::uuidText(id)));
        finishReading();
        co_return false;
    }
    forgetAsked();
    if (!meeting->isLive()) {
        finishReading();
        co_return true;
    }
    if (outcome.error) {
        qCCritical(Log::summary(), "On screen stopped early: %s", qUtf8Printable(*outcome.error));
        meeting->setOnScreenError(OnScreenReader::description(OnScreenReader::Failure::interrupted));
        if (auto saved = m_store.save(); !saved.ok())
            co_return failReading(meeting, saved.error().description());
        finishReading();
        co_return true;
    }
    // Someone edited the text while the reader worked: the edit stays.
    if (meeting->onScreenEditedAt() != editedAtStart) {
        finishReading();
        co_return true;
    }

    const auto failedReads = std::ranges::count_if(outcome.reads, [](const OnScreenRun::Read& r) { return r.failure.has_value(); });
    const bool noneReused = std::ranges::none_of(files, [](const OnScreenRun::File& f) { return f.hasRecord; });
    if (failedReads != 0 && failedReads == files.size() && noneReused) {
        meeting->setOnScreenError(OnScreenReader::description(OnScreenReader::Failure::unreadable));
        if (auto saved = m_store.save(); !saved.ok())
            co_return failReading(meeting, saved.error().description());
    } else {
        // Facts of attachments removed meanwhile are dropped, and so are they from the fingerprint.
        const auto current = SessionReads::orderedAttachments(*meeting);
        QSet<QUuid> currentIDs;
        QList<QUuid> stillThere;
        for (const auto& a : current) {
            currentIDs.insert(a->id());
            if (presentAtStart.contains(a->id()))
                stillThere.append(a->id());
        }
        QList<OnScreenText::Line> lines;
        for (const OnScreenRun::Fact& fact : outcome.facts)
            if (currentIDs.contains(fact.file))
                lines.append(fact.line);
        if (auto stored = m_store.edits().storeOnScreen(OnScreenText::format(lines), transcript.tokens,
                                                OnScreenRun::fingerprint(stillThere), model->displayName, meeting);
            !stored)
            co_return failReading(meeting, stored.error().description());
    }
    qCInfo(Log::summary(), "Session %s On screen written in %ld s", qUtf8Printable(brisko::uuidText(id)),
           long(secondsSince(started)));
    finishReading();
    co_return true;
}
