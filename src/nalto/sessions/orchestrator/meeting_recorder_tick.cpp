// The 2.0-second tick: the capture's health, following the tap to another meeting app, and
// automatic recording. What waits for the audio server (the recorder's own checks, which may list the
// processes, and the process list of the poll) is read on a worker thread; the main thread decides on
// what was read. A tick that finds the previous read unfinished is skipped: it neither counts nor
// resets anything.
#include "nalto/sessions/orchestrator/meeting_recorder.h"

#include "base/log.h"
#include "base/uuid_text.h"
#include "nalto/capture/audio_recorder.h"
#include "nalto/speakers/speaker_activity_source.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

// What one tick's worker read. `recorder` is the recorder the health figures belong to (none when no
// recording ran at the tick); the decisions drop figures of a recorder that is no longer the current one.
struct TickReading {
    const AudioRecorder* recorder = nullptr;
    bool micStalled = false;
    bool remoteSilent = false;
    std::optional<CaptureTarget> latestTarget;
    // Asked only when the tap has moved to another app than the one the tick started with.
    std::optional<bool> trusted;
    // With visual reading on, whether the screen can be captured; asked with `trusted`.
    bool screenCapture = false;
    // The poll's process list: none when the poll was not asked for (it then counts nothing); an empty
    // list when the audio server's list could not be read (no meeting app holds the microphone).
    std::optional<std::vector<AudioProcess>> processes;
};

namespace {

// What the worker needs, copied on the main thread when the tick starts.
struct TickRequest {
    AudioRecorder* recorder = nullptr;
    std::optional<QString> tappedAppName;
    bool listProcesses = false;
    std::function<brisko::Result<std::vector<AudioProcess>, CaptureError>()> lister;
    std::function<bool()> trusted;
    std::function<bool()> screenCapture; // none while visual reading is off
};

TickReading readTick(const TickRequest& request)
{
    TickReading reading;
    if (AudioRecorder* recorder = request.recorder) {
        reading.recorder = recorder;
        // The tap's own check first (it may rebuild the tap or follow the call), then the microphone's.
        recorder->tap().checkHealth();
        reading.micStalled = recorder->mic().restartIfStalled();
        reading.latestTarget = recorder->tap().latestTarget();
        reading.remoteSilent = recorder->remoteIsSilent();
        const auto& latest = reading.latestTarget;
        if (latest && latest->kind == CaptureTarget::Kind::Processes && latest->app
            && request.tappedAppName != latest->app->name) {
            reading.trusted = request.trusted ? request.trusted() : false;
            reading.screenCapture = request.screenCapture ? request.screenCapture() : false;
        }
    }
    if (request.listProcesses) {
        auto listed = request.lister ? request.lister() : AudioProcess::all();
        reading.processes = listed ? std::move(listed).value() : std::vector<AudioProcess>{};
    }
    return reading;
}

} // namespace

void MeetingRecorder::tick()
{
    if (m_tickRunning)
        return;
    tickBody();
}

QCoro::Task<> MeetingRecorder::tickBody()
{
    const QPointer<MeetingRecorder> self(this);
    m_tickRunning = true;
    TickRequest request;
    request.recorder = m_recorder.get();
    request.tappedAppName = m_tappedAppName;
    // The list is only of use to a poll that may count; the guards are checked again on the way back.
    request.listProcesses = m_coordinator.settings().autoRecord && !m_phase.isFailed();
    request.lister = m_recordingEnvironment.listProcesses;
    request.trusted = m_recordingEnvironment.speakers.accessibilityTrusted;
    if (m_coordinator.settings().visualSpeakers)
        request.screenCapture = m_recordingEnvironment.speakers.screenCaptureAllowed;
    QFuture<TickReading> reading = QtConcurrent::run([request] { return readTick(request); });
    m_tickRead = reading;
    const TickReading read = co_await reading;
    if (!self)
        co_return;
    m_tickRunning = false;
    m_tickReading = std::make_shared<const TickReading>(read);
    checkCaptureHealth();
    if (self)
        pollAutoRecord();
    if (self)
        m_tickReading.reset();
}

void MeetingRecorder::checkCaptureHealth()
{
    const TickReading* read = m_tickReading.get();
    if (!m_recorder) {
        assign(m_micStalled, false, Field::micStalled);
        assign(m_remoteSilent, false, Field::remoteSilent);
        return;
    }
    // Figures of another recorder than the one running now tell nothing about it.
    if (!read || read->recorder != m_recorder.get())
        return;
    assign(m_micStalled, read->micStalled, Field::micStalled);
    checkCaptureChange();
    if (assign(m_remoteSilent, read->remoteSilent, Field::remoteSilent) && m_remoteSilent)
        qCCritical(Log::audio(), "Tap: nothing audible from the other side after %ld s", 60L);
}

void MeetingRecorder::checkCaptureChange()
{
    const TickReading* read = m_tickReading.get();
    if (!m_recorder || !read || read->recorder != m_recorder.get())
        return;
    const std::optional<CaptureTarget>& latest = read->latestTarget;
    // Following the call back to system audio changes nothing.
    if (!latest || latest->kind != CaptureTarget::Kind::Processes || !latest->app)
        return;
    const MeetingApp& app = *latest->app;
    if (m_tappedAppName == app.name)
        return;
    // The accessibility answer was read for another app than the one tapped now: the next tick asks.
    if (!m_currentSession || !read->trusted)
        return;
    const MeetingPtr meeting = m_currentSession;
    qCInfo(Log::session(), "Session %s now captures %s, was %s", qUtf8Printable(brisko::uuidText(meeting->id())),
           qUtf8Printable(app.name), qUtf8Printable(m_tappedAppName.value_or(QStringLiteral("none"))));
    assign(m_tappedAppName, std::optional(app.name), Field::tappedAppName);
    logIfFailed(m_store.edits().updateTitle(app.name, app.platform, meeting), "title", meeting->id());
    stopSpeakerSource();
    startSpeakerSource(meeting, app.platform, *read->trusted, read->screenCapture);
    assign(m_captureDescription, std::optional(captureText(app.name, m_startedAutomatically)),
           Field::captureDescription);
    if (m_recordingEnvironment.measuring.noteSource)
        m_recordingEnvironment.measuring.noteSource(meeting->id(), CaptureTarget::processes({}, app));
    m_coordinator.raiseRevision();
}

void MeetingRecorder::pollAutoRecord()
{
    if (!m_coordinator.settings().autoRecord || m_isStarting || m_startQueued)
        return;
    // While a start failure is on display the policy is not fed.
    if (m_phase.isFailed())
        return;
    const TickReading* read = m_tickReading.get();
    if (!read || !read->processes)
        return;
    const std::vector<AudioProcess>& processes = *read->processes;
    const CaptureTarget found = CaptureTarget::choose(processes, AudioProcess::ownObjectIDs(processes));
    const bool holds = found.kind == CaptureTarget::Kind::Processes && found.app;

    AutoRecordPolicy policy = m_autoPolicy;
    const AutoRecordPolicy::Decision decision = policy.observe(holds, m_phase.isRecording());
    assign(m_autoPolicy, policy, Field::autoPolicy);
    switch (decision) {
    case AutoRecordPolicy::Decision::stop:
        qCInfo(Log::session(), "Auto-stopping recording: the meeting app released the mic");
        stopRecording();
        break;
    case AutoRecordPolicy::Decision::start:
        qCInfo(Log::session(), "Auto-starting recording for %s", qUtf8Printable(found.app->name));
        queueStart(true, found);
        break;
    case AutoRecordPolicy::Decision::none:
        break;
    }
}
