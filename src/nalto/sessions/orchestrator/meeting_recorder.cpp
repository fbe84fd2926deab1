// The recording's start and stop: one start attempt in a fixed order whose every failure ends in a
// visible phase, and one stop that takes everything down in a fixed order and hands the meeting on.
// Whatever waits for the disk or the audio server (the microphone check, the choice of what to capture,
// the meeting's folder, making, starting, stopping and taking apart the recorder, the recording lock)
// runs on a worker thread and comes back as values; everything else runs on the main thread.
#include "nalto/sessions/orchestrator/meeting_recorder.h"

#include "base/log.h"
#include "base/uuid_text.h"
#include "nalto/capture/audio_recorder.h"
#include "nalto/files/data_directory.h"
#include "nalto/files/sound_file.h"
#include "nalto/live/live_preview.h"
#include "nalto/sessions/orchestrator/orchestrator_services.h"
#include "nalto/sessions/recording/recording_calendar.h"
#include "nalto/sessions/recording/speaker_events.h"
#include "nalto/speakers/speaker_activity_source.h"

#include <QDir>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace {

// Runs `work` on a worker thread; the result comes back to the awaiting main-thread task.
template <typename Work>
auto onWorker(Work work)
{
    return QtConcurrent::run(std::move(work));
}

// Whether a track file in the meeting's folder reads back with audio in it: what a writer that failed
// midway left on disk is then worth transcribing.
bool holdsAudio(const QString& folder)
{
    for (const char* track : {"mic.caf", "remote.caf"}) {
        auto file = SoundFile::open(QDir(folder).filePath(QLatin1StringView(track)));
        if (file.ok() && (*file)->frames() > 0)
            return true;
    }
    return false;
}

} // namespace

MeetingRecorder::MeetingRecorder(Coordinator& coordinator, Services services, QObject* parent)
    : QObject(parent),
      m_coordinator(coordinator),
      m_store(services.store),
      m_defaults(services.defaults),
      m_calendar(services.calendar),
      m_liveModels(&services.liveModels),
      m_afterCall(services.afterCall),
      m_recordingGate(std::move(services.recordingGate))
{
}

MeetingRecorder::~MeetingRecorder()
{
    m_tickRead.waitForFinished();
}

void MeetingRecorder::setEnvironment(RecordingEnvironment environment)
{
    m_recordingEnvironment = std::move(environment);
}

void MeetingRecorder::setPhase(const Phase& phase)
{
    const bool wasRecording = m_phase.isRecording();
    assign(m_phase, phase, Field::phase);
    updateGate(wasRecording && !m_phase.isRecording());
}

void MeetingRecorder::setIsStarting(bool starting)
{
    const bool wasStarting = m_isStarting;
    if (!assign(m_isStarting, starting, Field::isStarting))
        return;
    updateGate(wasStarting && !starting);
}

void MeetingRecorder::updateGate(bool somethingEnded)
{
    m_recordingGate->setState(m_phase.isRecording() || m_isStarting);
    if (somethingEnded && !m_phase.isRecording() && !m_isStarting)
        m_afterCall.drainQueues();
}

void MeetingRecorder::dropLivePreview(const QUuid& id)
{
    if (m_livePreviews.remove(id))
        emit changed(Field::livePreviews);
}

void MeetingRecorder::resetAutoPolicy()
{
    assign(m_autoPolicy, AutoRecordPolicy{}, Field::autoPolicy);
}

MeetingRecorder::RecordingStatus MeetingRecorder::recordingStatus() const
{
    return {m_phase.isRecording(), m_isStarting || m_startQueued, m_isPaused, m_phase.isFailed()};
}

void MeetingRecorder::startRecording()
{
    if (m_phase.isIdle() && !m_isStarting && !m_startQueued) {
        AutoRecordPolicy reset = m_autoPolicy;
        reset.positivePolls = 0;
        reset.negativePolls = 0;
        reset.autoRecording = false;
        m_autoPolicy = reset;
        emit changed(Field::autoPolicy);
        queueStart(false, std::nullopt);
        return;
    }
    if (m_phase.isFailed()) {
        setPhase(Phase::idle());
        startRecording();
    }
}

void MeetingRecorder::queueStart(bool automatic, std::optional<CaptureTarget> target)
{
    assign(m_startQueued, true, Field::startQueued);
    // Each request gets a task handle of its own; an earlier attempt still running keeps its own.
    m_startTask = std::stop_source();
    emit changed(Field::startTask);
    m_startPromise = std::make_shared<QPromise<void>>();
    m_startPromise->start();
    m_startEnded = m_startPromise->future();

    const QPointer<MeetingRecorder> self(this);
    const std::shared_ptr<QPromise<void>> promise = m_startPromise;
    QMetaObject::invokeMethod(
        this,
        [self, automatic, target, promise] {
            if (!self) {
                promise->finish();
                return;
            }
            QCoro::connect(self->startRecordingBody(automatic, target), self.data(),
                           [promise] { promise->finish(); });
        },
        Qt::QueuedConnection);
}

QCoro::Task<std::optional<QString>> MeetingRecorder::startRecordingAndWait()
{
    const QPointer<MeetingRecorder> self(this);
    startRecording();
    if (m_startTask) {
        QFuture<void> ended = m_startEnded;
        co_await ended;
        if (!self)
            co_return QString::fromLatin1(couldNotStart);
    }
    if (m_phase.isRecording())
        co_return std::nullopt;
    if (m_phase.isFailed())
        co_return m_phase.message();
    co_return QString::fromLatin1(couldNotStart);
}

void MeetingRecorder::failStart(const QString& message, StartFailure reason)
{
    setPhase(Phase::failed(message, reason));
    finishStartAttempt();
}

void MeetingRecorder::finishStartAttempt()
{
    // Ending the attempt without a recording drains the queues (setIsStarting).
    setIsStarting(false);
    m_liveModels->resume();
}

QCoro::Task<> MeetingRecorder::startRecordingBody(bool automatic, std::optional<CaptureTarget> target)
{
    const QPointer<MeetingRecorder> self(this);
    assign(m_startQueued, false, Field::startQueued);
    if (!m_phase.isIdle() || m_isStarting)
        co_return;
    setIsStarting(true);
    m_liveModels->cancel();

    const RecordingEnvironment& env = m_recordingEnvironment;
    // Each awaited future is a named local: the compiler mishandles temporaries inside co_await.
    QFuture<brisko::Status<PermissionsError>> accessAnswer = onWorker(env.microphoneAccess);
    const brisko::Status<PermissionsError> access = co_await accessAnswer;
    if (!self)
        co_return;
    if (!access) {
        failStart(access.error().description(), StartFailure::microphone);
        co_return;
    }

    std::optional<CaptureTarget> chosen = target;
    if (!chosen) {
        QFuture<CaptureTarget> found = onWorker(env.captureTarget);
        CaptureTarget current = co_await found;
        if (!self)
            co_return;
        chosen = current;
    }
    const Platform platform = chosen->app ? chosen->app->platform : Platform::Unknown;
    const std::optional<QString> appName = chosen->app ? std::optional(chosen->app->name) : std::nullopt;

    auto created = m_store.createSession(platform, m_coordinator.settings().locale, appName);
    if (!created) {
        failStart(created.error().description(), StartFailure::other);
        co_return;
    }
    const MeetingPtr meeting = *created;
    const QUuid id = meeting->id();
    QFuture<brisko::Result<QString, FileError>> madeFolder = onWorker([id] { return DataDirectory::createSessionFolder(id); });
    const brisko::Result<QString, FileError> folderMade = co_await madeFolder;
    if (!self)
        co_return;
    if (!folderMade) {
        // Nothing will record into this meeting: it goes again rather than wait as "recording".
        (void)m_store.edits().deleteSession(meeting);
        failStart(folderMade.error().description(), StartFailure::other);
        co_return;
    }
    if (RecordingCalendar* links = calendarLinks())
        links->matchAtStart(meeting);

    // Making the recorder opens its track files and its connection to the audio server.
    const QString folder = DataDirectory::sessionFolder(id, DataDirectory::root());
    const std::shared_ptr<CaptureClock> clock = env.clock;
    const AudioRecorder::Options options = env.recorder;
    QFuture<AudioRecorder*> made = onWorker([folder, clock, options] {
        return new AudioRecorder(QDir(folder).filePath(QStringLiteral("mic.caf")),
                                 QDir(folder).filePath(QStringLiteral("remote.caf")), *clock, options);
    });
    AudioRecorder* const madeRecorder = co_await made;
    std::unique_ptr<AudioRecorder> recorder(madeRecorder);
    if (!self)
        co_return;
    std::shared_ptr<LivePreview> preview;
    if (env.preview.makeLanguage) {
        preview = RecordingPreview::make(*meeting, recorder->tee(), m_coordinator.settings().liveTranscription,
                                         {m_coordinator.settings().languages, m_coordinator.settings().usualLanguage}, m_defaults, env.preview);
    }
    if (preview) {
        m_livePreviews.insert(id, std::shared_ptr<LivePreviewState>(preview, &preview->state()));
        emit changed(Field::livePreviews);
    }

    struct Started {
        brisko::Status<CaptureError> capture;
        bool trusted = false;
        bool screenCapture = false;
    };
    const CaptureTarget tapped = *chosen;
    const auto trusted = env.speakers.accessibilityTrusted;
    const auto screenCapture = m_coordinator.settings().visualSpeakers ? env.speakers.screenCaptureAllowed : nullptr;
    AudioRecorder* starting = recorder.get(); // the frame keeps it until the worker is done
    QFuture<Started> startedFuture = onWorker([starting, tapped, trusted, screenCapture]() -> Started {
        auto capture = starting->start(tapped);
        const bool ok = capture.ok();
        // The lock goes with a start that succeeded; nothing after this can fail.
        if (ok)
            (void)DataDirectory::setRecordingLock(true);
        return {std::move(capture), ok && trusted ? trusted() : false,
                ok && screenCapture ? screenCapture() : false};
    });
    const Started started = co_await startedFuture;
    if (!self)
        co_return;
    if (!started.capture) {
        const QString message = started.capture.error().description();
        qCCritical(Log::audio(), "Recording failed to start: %s", qUtf8Printable(message));
        (void)m_store.edits().deleteSession(meeting);
        dropLivePreview(id);
        if (preview)
            preview->stop();
        failStart(message, StartFailure::audioCapture);
        co_return;
    }

    m_recorderClock = clock;
    m_recorder = std::move(recorder);
    emit changed(Field::recorder);
    if (preview)
        preview->start();
    assign(m_livePreview, preview, Field::livePreview);
    assign(m_currentSession, meeting, Field::currentSession);
    assign(m_startedAutomatically, automatic, Field::startedAutomatically);
    startSpeakerSource(meeting, platform, started.trusted, started.screenCapture);
    assign(m_captureDescription, std::optional(captureText(appName, automatic)), Field::captureDescription);
    assign(m_tappedAppName, appName, Field::tappedAppName);
    setPhase(Phase::recording(meeting->startedAt()));
    if (env.measuring.beginRecording)
        env.measuring.beginRecording(id, tapped);
    // While diagnostics are shared, the live engine that serves the preview's language is noted.
    if (preview && env.measuring.noteLiveEngine && env.measuring.active && env.measuring.active()) {
        if (const std::optional<Locale> locale = preview->usualLocale()) {
            const auto note = env.measuring.noteLiveEngine;
            QMetaObject::invokeMethod(
                this, [note, locale = *locale, id] { note(locale, id); }, Qt::QueuedConnection);
        }
    }
    if (m_coordinator.settings().recordingReminder && env.postNotice) {
        const auto post = env.postNotice;
        QMetaObject::invokeMethod(
            this, [post, automatic, appName] { post(automatic, appName); }, Qt::QueuedConnection);
    }
    if (env.measuring.activity)
        env.measuring.activity(QStringLiteral("recording"));
    m_coordinator.raiseRevision();
    qCInfo(Log::session(), "Session %s recording (%s)", qUtf8Printable(brisko::uuidText(id)),
           qUtf8Printable(rawValue(platform)));
    finishStartAttempt();
}

void MeetingRecorder::stopRecording()
{
    if (!m_phase.isRecording() || !m_currentSession || !m_recorder)
        return;
    stopRecordingBody();
}

QCoro::Task<> MeetingRecorder::stopRecordingBody()
{
    const QPointer<MeetingRecorder> self(this);
    const MeetingPtr meeting = m_currentSession;
    // Cleared at once: a second stop while the files close finds no recorder and does nothing.
    std::unique_ptr<AudioRecorder> recorder = std::move(m_recorder);
    std::shared_ptr<CaptureClock> clock = std::move(m_recorderClock);
    emit changed(Field::recorder);
    AudioRecorder* stopping = recorder.get(); // the frame keeps it until the worker is done
    struct Ended {
        AudioRecorder::Stopped stopped;
        bool micFailed = false; // the write failure is the microphone track's
        bool audioKept = false; // after a write failure: the track files still hold audio
    };
    const QString folder = DataDirectory::sessionFolder(meeting->id(), DataDirectory::root());
    QFuture<Ended> stoppedFuture = onWorker([stopping, folder, tickRead = m_tickRead] {
        // A tick's health check may be looking at this recorder: it finishes first.
        QFuture<void>(tickRead).waitForFinished();
        Ended ended{stopping->stop()};
        (void)DataDirectory::setRecordingLock(false);
        if (ended.stopped.writeFailure) {
            ended.micFailed = stopping->writer().failure(AudioTrack::Mic).has_value();
            ended.audioKept = holdsAudio(folder);
        }
        return ended;
    });
    const Ended ended = co_await stoppedFuture;
    const AudioRecorder::Stopped& stopped = ended.stopped;
    // Taking the stopped recorder apart waits for its threads: not on the main thread either.
    // Its queues may still run a delayed job on its clock while it closes.
    onWorker([doomed = recorder.release(), clock = std::move(clock)] { delete doomed; });
    if (!self)
        co_return;

    if (m_recordingEnvironment.measuring.endRecording)
        m_recordingEnvironment.measuring.endRecording(meeting->id());
    if (m_recordingEnvironment.measuring.activity)
        m_recordingEnvironment.measuring.activity(QStringLiteral("idle"));
    if (m_recordingEnvironment.removeNotice)
        m_recordingEnvironment.removeNotice();
    if (m_livePreview) {
        // Its stop never blocks; the display state stays in `livePreviews` while the meeting is processed.
        const std::shared_ptr<LivePreview> preview = std::move(m_livePreview);
        emit changed(Field::livePreview);
        preview->stop();
    }
    assign(m_micStalled, false, Field::micStalled);
    assign(m_remoteSilent, false, Field::remoteSilent);
    if (m_isPaused) {
        keepPause(meeting, meeting->startedAt().msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0);
        assign(m_isPaused, false, Field::isPaused);
    }
    stopSpeakerSource();
    setPhase(Phase::idle());
    assign(m_currentSession, MeetingPtr(), Field::currentSession);
    assign(m_captureDescription, std::optional<QString>(), Field::captureDescription);
    assign(m_tappedAppName, std::optional<QString>(), Field::tappedAppName);
    assign(m_startedAutomatically, false, Field::startedAutomatically);

    meeting->setMicWarning(stopped.micWarning);
    meeting->setRemoteWarning(stopped.remoteWarning);
    // A writer that failed after it wrote audio (the disk filled up) loses only what came after: the
    // files are closed with their headers up to the failure, and the meeting is processed with what
    // they hold. Its track's warning and the notice tell the user why the recording ends early.
    std::optional<QString> cutShort;
    if (stopped.writeFailure && ended.audioKept) {
        const QString failure = stopped.writeFailure->description();
        qCCritical(Log::audio(), "Recording of session %s ended early, the audio written until then is kept: %s",
                   qUtf8Printable(brisko::uuidText(meeting->id())), qUtf8Printable(failure));
        cutShort = QStringLiteral("Recording \"") + meeting->title() + QStringLiteral("\" was cut short: ") + failure
                   + QStringLiteral(" What was recorded until then will be transcribed.");
        const QString warning = failure + QStringLiteral(" The recording ends there.");
        if (ended.micFailed)
            meeting->setMicWarning(warning);
        else
            meeting->setRemoteWarning(warning);
    }
    // Pause moments that no save kept go with the meeting's mark for processing, or with its failure's.
    const QList<double> unsavedPauses = std::exchange(m_unsavedPauses, {});
    m_store.addPauses(unsavedPauses, meeting);
    if (auto marked = m_store.markProcessing(meeting, QDateTime::currentDateTimeUtc()); !marked) {
        m_store.addPauses(unsavedPauses, meeting);
        m_afterCall.recordProcessingFailure(meeting, marked.error().description());
    } else if (stopped.writeFailure && !cutShort) {
        m_afterCall.recordProcessingFailure(meeting, stopped.writeFailure->description());
    } else {
        if (cutShort)
            m_afterCall.setLastProcessingError(cutShort);
        m_coordinator.raiseRevision();
        m_afterCall.enqueueProcessing(meeting);
    }
    m_coordinator.prepareLiveModels();
}

void MeetingRecorder::startSpeakerSource(const MeetingPtr& meeting, Platform platform, bool trusted,
                                             bool screenCapture)
{
    if (!m_speakerEvents) {
        const QPointer<MeetingRecorder> self(this);
        m_speakerEvents = new SpeakerEvents(
            m_store,
            SpeakerEvents::Recording{[self] { return self ? self->m_currentSession : MeetingPtr(); },
                                     [self] { return self && self->m_isPaused; },
                                     [self](const QUuid& id) -> LivePreviewState* {
                                         return self ? self->m_livePreviews.value(id).get() : nullptr;
                                     }},
            this);
    }
    SpeakerReading::Environment speakers = m_recordingEnvironment.speakers;
    speakers.accessibilityTrusted = [trusted] { return trusted; };
    speakers.screenCaptureAllowed = [screenCapture] { return screenCapture; };
    SpeakerReading::Started started = SpeakerReading::start(
        platform, meeting->startedAt(), {m_coordinator.settings().speakerNames, m_coordinator.settings().visualSpeakers}, speakers,
        m_speakerEvents->activityCallback(meeting->id()), m_speakerEvents->rosterCallback(meeting->id()));
    if (started.needsAccessibility)
        assign(m_speakersNeedAccessibility, *started.needsAccessibility, Field::speakersNeedAccessibility);
    if (started.source) {
        m_speakerSource = std::move(started.source);
        emit changed(Field::speakerSource);
    }
}

void MeetingRecorder::stopSpeakerSource()
{
    if (m_speakerSource) {
        m_speakerSource->stop();
        m_speakerSource.reset();
        emit changed(Field::speakerSource);
    }
    assign(m_speakersNeedAccessibility, false, Field::speakersNeedAccessibility);
}

RecordingCalendar* MeetingRecorder::calendarLinks()
{
    if (m_calendarLinks || !m_calendar)
        return m_calendarLinks;
    const QPointer<MeetingRecorder> self(this);
    m_calendarLinks = new RecordingCalendar(
        *m_calendar, m_store,
        RecordingCalendar::Environment{[self] { return self && self->m_coordinator.settings().calendarMatching; },
                                       [self] {
                                           if (self)
                                               self->m_coordinator.restartCallReminders();
                                       },
                                       [self] {
                                           if (self)
                                               self->m_coordinator.raiseRevision();
                                       }},
        this);
    connect(m_calendarLinks, &RecordingCalendar::provisionalChanged, this,
            [this] { assign(m_provisionalCalendarMatches, m_calendarLinks->provisional(), Field::provisionalCalendarMatches); });
    return m_calendarLinks;
}

QCoro::Task<> MeetingRecorder::matchCalendarAfterCall(MeetingPtr meeting)
{
    if (RecordingCalendar* links = calendarLinks())
        co_await links->matchAfterCall(std::move(meeting));
}
