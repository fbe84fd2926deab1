// Processing a recorded meeting and sealing its audio: the final calendar match, the audio opened and
// the pipeline run on a worker, the transcript stored with the user's speaker names carried over, the
// tracks sealed and the voice samples cut on a background thread, then retention. Every failure is
// recorded on the meeting as a sentence for the user; nothing leaves this file as an exception.
// While diagnostics are shared the run measures its steps and the meeting's speaker figures for its
// performance report, which is submitted here when no pass follows now, and discarded when the run
// fails or the meeting goes.
//
// The stored meeting is read and written on the main thread only; the workers get values. A meeting
// deleted while a step was awaited is dropped: its data are discarded, its scratch copies removed and
// nothing is stored for it.
#include "nalto/sessions/orchestrator/after_call_work.h"

#include "base/log.h"
#include "base/uuid_text.h"
#include "nalto/files/data_directory.h"
#include "nalto/meeting_dictionary/meeting_lines.h"
#include "nalto/live/language_candidates.h"
#include "nalto/sessions/orchestrator/background_work.h"
#include "nalto/sessions/orchestrator/interrupted_runs.h"
#include "nalto/sessions/orchestrator/coordinator_queues.h"
#include "nalto/speakers/speaker_name_carry_over.h"
#include "nalto/speakers/speaker_renames.h"
#include "nalto/speakers/speaker_statistics.h"
#include "nalto/system/app_settings.h"
#include "nalto/transcription/transcriber_error.h"
#include "platform/defaults/user_defaults.h"
#include "platform/posix/user_account.h"

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace {

// Opening audio and transcribing: a worker at normal priority.
template <typename Work>
auto onWorker(Work work)
{
    return QtConcurrent::run(std::move(work));
}

// A processing run's mark, removed on a worker (see processSession).
QCoro::Task<> endRun(QString folder)
{
    QFuture<void> unmarked = onWorker([folder] { InterruptedRuns::end(folder); });
    co_await unmarked;
}

bool isGone(const AfterCallWork::MeetingPtr& meeting)
{
    return !meeting || !meeting->isLive();
}

QHash<QString, QString> asHash(const QMap<QString, QString>& map)
{
    QHash<QString, QString> hash;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        hash.insert(it.key(), it.value());
    return hash;
}

SessionAudio::Spans sampleSpans(const std::vector<MergedSegment>& turns)
{
    SessionAudio::Spans spans;
    const auto ranges = SpeakerRenames::sampleRanges(turns, SessionAudio::maxSampleSeconds);
    for (auto it = ranges.cbegin(); it != ranges.cend(); ++it)
        spans.emplace(it.key(), SessionAudio::Span{it.value().first, it.value().second});
    return spans;
}

void saveSamples(const QUuid& id, const QString& remote, const std::vector<MergedSegment>& turns,
                 const SessionAudio::KeyProvider& key)
{
    if (auto saved = SessionAudio::saveVoiceSamples(id, remote, sampleSpans(turns), key); !saved.ok())
        qCCritical(Log::storage(), "Saving voice samples for %s failed: %s", qUtf8Printable(brisko::uuidText(id)),
                   qUtf8Printable(saved.error().description()));
}

} // namespace

AfterCallWork::Environment AfterCallWork::Environment::standard(const KeySource& key)
{
    Environment environment;
    environment.now = [] { return QDateTime::currentDateTimeUtc(); };
    environment.dataRoot = [] { return DataDirectory::root(); };
    environment.openingKey = KeySource::orNone(key.opening);
    environment.sealingKey = KeySource::orNone(key.sealing);
    environment.fullUserName = [] { return platform::posix::fullUserName(); };
    environment.transcribe = [](const TranscriptionPipeline& configured, const QString& mic, const QString& remote,
                                TranscriptionLocale language, std::stop_token stop)
        -> brisko::Result<TranscriptionPipeline::Output, TranscriptionError> {
        // A coordinator made without the app's pipeline has no engine to transcribe with here.
        if (!configured.transcriber && !configured.whisper)
            return brisko::fail(TranscriptionError(TranscriberError::unsupportedLocale(Locale(rawValue(language)))));
        return configured.run(mic, remote, language, std::move(stop));
    };
    return environment;
}

// What the passes reach of their neighbours: the work's drain, and the coordinator through the work.
class AfterCallWork::PassesLink final : public MeetingPasses::Neighbours {
public:
    PassesLink(AfterCallWork& work, Coordinator& coordinator) : m_work(work), m_coordinator(coordinator) {}

    void raiseRevision() override { m_coordinator.raiseRevision(); }
    void drainQueues() override { m_work.drainQueues(); }
    bool summariesEnabled() const override { return m_coordinator.summariesEnabled(); }
    bool summariesOnBattery() const override { return m_coordinator.summariesOnBattery(); }

private:
    AfterCallWork& m_work;
    Coordinator& m_coordinator;
};

AfterCallWork::AfterCallWork(Coordinator& coordinator, Services services, QObject* parent)
    : QObject(parent),
      m_coordinator(coordinator),
      m_store(services.store),
      m_defaults(services.defaults),
      m_pipeline(services.pipeline),
      m_summaryModel(&services.summaryModel),
      m_liveModels(&services.liveModels),
      m_performance(&services.performance),
      m_key{KeySource::orNone(services.key.opening), KeySource::orNone(services.key.sealing)},
      m_environment(Environment::standard(m_key)),
      m_passesLink(std::make_unique<PassesLink>(*this, coordinator)),
      m_passes(std::make_unique<MeetingPasses>(
          *m_passesLink, MeetingPasses::Services{services.store, services.defaults, services.summaryModel, services.power,
                                         services.performance, std::move(services.onScreenLoader),
                                         std::move(services.recordingGate), m_key.opening})),
      m_retention(std::make_unique<MeetingRetention>(
          services.store, MeetingRetention::Neighbours{
                              [this] { return m_environment.now(); }, [this] { return m_environment.dataRoot(); },
                              [this] { return m_sealingJobs != 0; }, [&coordinator] { coordinator.raiseRevision(); }}))
{
    m_passes->setClock(m_environment.now);
}

AfterCallWork::~AfterCallWork()
{
    // A meeting being transcribed stays "processing" and is taken up again at the next launch; the
    // process does not wait for its run to end. The run was stopped, not cut off: its mark goes, so the
    // next launch does not count it.
    m_workStop.request_stop();
    if (!m_markedRun.isEmpty()) {
        m_marking.waitForFinished();
        InterruptedRuns::end(m_markedRun);
    }
}

void AfterCallWork::setEnvironment(Environment environment)
{
    m_environment = std::move(environment);
    m_passes->setClock(m_environment.now);
}

void AfterCallWork::setLastProcessingError(const std::optional<QString>& error)
{
    assign(m_lastProcessingError, error, Field::lastProcessingError);
}

QCoro::Task<> AfterCallWork::processSession(MeetingPtr meeting)
{
    const QPointer<AfterCallWork> self(this);
    if (isGone(meeting))
        co_return;
    const QUuid id = meeting->id();
    const QString idText = brisko::uuidText(id);
    const QString root = m_environment.dataRoot();
    const QString folder = DataDirectory::sessionFolder(id, root);
    // Cleared however the run ends, except when the process itself goes down mid-run: the mark then
    // tells the next launch that this meeting's processing was cut off. The mark is written (and
    // synced) on a worker: under heavy disk traffic a sync can take the better part of a second. Both
    // steps are awaited, so a meeting queued twice never has its second run's mark removed by the
    // first run's end. A meeting gone meanwhile takes what was measured of it along.
    const auto discardMeasured = [self, id] {
        if (self)
            self->m_performance->discard(id);
    };
    // Known as marked before the mark is written: a quit that comes before the write is done waits for
    // it and takes the mark away again, rather than leave it to count as a run cut off.
    m_markedRun = folder;
    QFuture<void> marking = onWorker([folder] { InterruptedRuns::begin(folder); });
    m_marking = marking;
    co_await marking;
    if (!self || isGone(meeting)) {
        discardMeasured();
        co_await endRun(folder);
        co_return;
    }

    co_await m_coordinator.matchCalendarAfterCall(meeting);
    if (!self || isGone(meeting)) {
        discardMeasured();
        co_await endRun(folder);
        co_return;
    }

    // The audio, opened on a worker.
    QFuture<brisko::Result<SessionAudio::Prepared, FilesError>> opening =
        onWorker([id, root, key = m_environment.openingKey] { return SessionAudio::prepare(id, root, key); });
    const brisko::Result<SessionAudio::Prepared, FilesError> opened = co_await opening;
    if (!self || isGone(meeting)) {
        if (opened.ok())
            opened->removeScratch();
        discardMeasured();
        co_await endRun(folder);
        co_return;
    }
    if (!opened.ok()) {
        const FilesError& error = opened.error();
        const KeyError* keyError = error.as<KeyError>();
        if (keyError && keyError->kase == KeyError::Case::missing) {
            qCCritical(Log::storage(), "Session %s audio can't be opened: the recordings key is gone",
                       qUtf8Printable(idText));
            m_performance->discard(id);
            logIfFailed(m_store.finishProcessing(meeting, error.description()), "state", meeting->id());
            assign(m_lastProcessingError,
                   std::optional<QString>(QStringLiteral("\"") + meeting->title() + QStringLiteral("\" can't be transcribed again: ") + error.description()),
                   Field::lastProcessingError);
            m_coordinator.dropLivePreview(id);
            m_coordinator.raiseRevision();
        } else {
            qCCritical(Log::storage(), "Opening session %s audio failed: %s", qUtf8Printable(idText),
                       qUtf8Printable(error.description()));
            recordProcessingFailure(meeting, error.description());
        }
        co_await endRun(folder);
        co_return;
    }
    const SessionAudio::Prepared prepared = *opened;

    // The run's configuration: the template with this meeting's fields.
    TranscriptionPipeline configured = m_pipeline;
    configured.glossary = GlossaryMatcher::lines(AppSettings::dictionaryLines(m_defaults), meeting->attendeeNames(),
                                                 meeting->participantNames());
    configured.speakerActivity = SessionReads::speakerActivity(*meeting);
    configured.participants = meeting->participantNames();
    configured.attendees = meeting->attendeeNames();
    configured.languages = candidateLanguages(m_coordinator.enabledLanguages(), m_coordinator.usualLanguage());
    configured.localUserNames = QStringList{m_environment.fullUserName(), AppSettings::userName(m_defaults)};
    // The pipeline appends each step it measures, from its own threads.
    configured.steps = m_performance->measuring() ? std::make_shared<brisko::diagnostics::StepLog>() : nullptr;
    configured.audioSeconds = meeting->duration();

    const std::vector<MergedSegment> earlierTurns = SessionReads::mergedSegments(*meeting);
    const QMap<QString, QString> earlierNames = meeting->speakerNames();

    QFuture<brisko::Result<TranscriptionPipeline::Output, TranscriptionError>> running =
        onWorker([transcribe = m_environment.transcribe, configured, mic = prepared.micURL, remote = prepared.remoteURL,
                  language = meeting->locale(), stop = m_workStop.get_token()] {
            return transcribe(configured, mic, remote, language, stop);
        });
    const brisko::Result<TranscriptionPipeline::Output, TranscriptionError> output = co_await running;
    if (!self || isGone(meeting)) {
        prepared.removeScratch();
        discardMeasured();
        co_await endRun(folder);
        co_return;
    }

    std::optional<std::vector<MergedSegment>> turns;
    if (!output.ok()) {
        qCCritical(Log::transcription(), "Processing failed: %s", qUtf8Printable(output.error().description()));
        recordProcessingFailure(meeting, output.error().description());
    } else {
        const SpeakerNameCarryOver carried =
            carryOverSpeakerNames(earlierTurns, earlierNames, output->segments, speakerNameCarryOverThreshold);
        turns = output->segments;
        if (auto stored = m_store.reprocess(meeting, output->segments, output->locale, carried.carried); !stored.ok()) {
            qCCritical(Log::transcription(), "Processing failed: %s", qUtf8Printable(stored.error().description()));
            recordProcessingFailure(meeting, stored.error().description());
        } else {
            m_coordinator.dropLivePreview(id);
            if (auto note = reprocessNote(asHash(carried.carried), carried.notCarried, asHash(earlierNames))) {
                auto notes = m_reprocessNotes;
                notes.insert(id, *note);
                assign(m_reprocessNotes, std::move(notes), Field::reprocessNotes);
            }
            m_performance->record(configured.steps.get(), id);
            if (m_performance->measuring()) {
                const auto speakers = SpeakerRenames::statistics(
                    output->segments, configured.speakerActivity, configured.participants, configured.localUserNames,
                    meeting->duration(), m_performance->presentation(id));
                if (speakers && m_performance->measuring())
                    m_performance->setSpeakers(id, *speakers);
            }
            m_passes->enqueueSummary(meeting, false);
            if (!meeting->onScreenEditedAt())
                m_passes->enqueueOnScreen(meeting, false);
            submitReportUnlessPassesFollow(meeting);
            qCInfo(Log::session(), "Session %s done with %ld segments in %s", qUtf8Printable(idText),
                   static_cast<long>(output->segments.size()), qUtf8Printable(rawValue(output->locale)));
        }
    }

    co_await sealAudio(id, prepared, std::move(turns));
    co_await endRun(folder);
    if (!self)
        co_return;
    m_coordinator.raiseRevision();
    m_retention->apply();
}

void AfterCallWork::submitReportUnlessPassesFollow(const MeetingPtr& meeting)
{
    // A pass that waits for a model or for mains power may not run for days: the report goes now,
    // and the pass's own steps make a report of their own later.
    if (!m_passes->followSoon(meeting))
        m_performance->submitReport(*meeting);
}

namespace {
const QString failedRunStart = QStringLiteral("Nalto couldn't transcribe this meeting again: ");
} // namespace

QString AfterCallWork::failedRunNote(const QString& error)
{
    return failedRunStart + error + QStringLiteral(" The transcript is as it was.");
}

bool AfterCallWork::isFailedRunNote(const QString& note)
{
    return note.startsWith(failedRunStart);
}

void AfterCallWork::recordProcessingFailure(const MeetingPtr& meeting, const QString& error)
{
    if (!meeting)
        return;
    // A failed run reports nothing: what was measured of the meeting so far goes.
    m_performance->discard(meeting->id());
    if (isGone(meeting))
        return;
    const QUuid id = meeting->id();
    m_coordinator.dropLivePreview(id);
    const auto turns = meeting->readSegments();
    if (turns.ok() && !turns->empty()) {
        logIfFailed(m_store.markDone(meeting), "state", meeting->id());
        auto notes = m_reprocessNotes;
        notes.insert(id, failedRunNote(error));
        assign(m_reprocessNotes, std::move(notes), Field::reprocessNotes);
    } else {
        logIfFailed(m_store.markFailed(meeting, error), "state", meeting->id());
    }
    assign(m_lastProcessingError, std::optional<QString>(QStringLiteral("Transcribing \"") + meeting->title() + QStringLiteral("\" failed: ") + error),
           Field::lastProcessingError);
    m_coordinator.raiseRevision();
}

QCoro::Task<> AfterCallWork::sealAudio(QUuid id, SessionAudio::Prepared prepared,
                                             std::optional<std::vector<MergedSegment>> segments)
{
    const QPointer<AfterCallWork> self(this);
    assign(m_sealingJobs, m_sealingJobs + 1, Field::sealingJobs);
    QFuture<void> sealing = BackgroundWork::run(
        [id, root = m_environment.dataRoot(), key = m_environment.sealingKey, prepared, segments = std::move(segments)] {
            if (segments)
                saveSamples(id, prepared.remoteURL, *segments, key);
            if (auto sealed = SessionAudio::seal(id, root, key); !sealed.ok())
                qCCritical(Log::storage(), "Sealing audio for %s failed, kept for the next launch: %s",
                           qUtf8Printable(brisko::uuidText(id)), qUtf8Printable(sealed.error().description()));
            prepared.removeScratch();
        });
    co_await sealing;
    if (self)
        assign(m_sealingJobs, m_sealingJobs - 1, Field::sealingJobs);
}

QCoro::Task<> AfterCallWork::sealLeftoverAudio()
{
    const QPointer<AfterCallWork> self(this);
    // The launch's retention may be removing some of this audio: what it leaves is sealed.
    co_await m_retention->ended();
    if (!self)
        co_return;
    const auto fetched = m_store.reads().sessionsWithAudio();
    if (!fetched.ok())
        co_return;
    const QString root = m_environment.dataRoot();

    struct Job {
        QUuid id;
        std::optional<std::vector<MergedSegment>> segments;
    };
    std::vector<Job> jobs;
    for (const MeetingPtr& meeting : *fetched) {
        const QUuid id = meeting->id();
        const QString folder = DataDirectory::sessionFolder(id, root);
        // A meeting whose folder is gone has no audio to seal or take samples from; it would otherwise
        // come back at every launch, since its samples folder is never made.
        if (!QFileInfo::exists(folder))
            continue;
        if (meeting->state() == SessionState::done && !QFileInfo::exists(folder + QStringLiteral("/Samples")))
            jobs.push_back({id, SessionReads::mergedSegments(*meeting)});
        else if (QFileInfo::exists(folder + QStringLiteral("/mic.caf")) || QFileInfo::exists(folder + QStringLiteral("/remote.caf")))
            jobs.push_back({id, std::nullopt});
    }
    if (jobs.empty())
        co_return;

    qCInfo(Log::storage(), "Sealing audio of %ld earlier recording(s)", static_cast<long>(jobs.size()));
    assign(m_sealingJobs, m_sealingJobs + 1, Field::sealingJobs);
    for (Job& job : jobs) {
        QFuture<void> sealing = BackgroundWork::run(
            [job = std::move(job), root, openingKey = m_environment.openingKey, sealingKey = m_environment.sealingKey] {
                const QString idText = brisko::uuidText(job.id);
                if (job.segments) {
                    auto opened = SessionAudio::prepare(job.id, root, openingKey);
                    if (!opened.ok()) {
                        qCCritical(Log::storage(), "Saving voice samples for %s failed: %s", qUtf8Printable(idText),
                                   qUtf8Printable(opened.error().description()));
                    } else {
                        saveSamples(job.id, opened->remoteURL, *job.segments, sealingKey);
                        opened->removeScratch();
                    }
                }
                if (auto sealed = SessionAudio::seal(job.id, root, sealingKey); !sealed.ok())
                    qCCritical(Log::storage(), "Sealing audio for %s failed: %s", qUtf8Printable(idText),
                               qUtf8Printable(sealed.error().description()));
            });
        co_await sealing;
        if (!self)
            co_return;
    }
    m_coordinator.raiseRevision();
    assign(m_sealingJobs, m_sealingJobs - 1, Field::sealingJobs);
}
