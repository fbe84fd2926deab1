#include "nalto/shell/system_shortcuts.h"

#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/meeting_session.h"

#include <qcoro/qcorofuture.h>

namespace {

const QString alreadyTranscribing = QStringLiteral("Nalto is already transcribing.");
const QString notTranscribing = QStringLiteral("Nalto isn't transcribing.");

ShortcutAnswer say(const QString& text)
{
    return {text, false};
}

ShortcutAnswer refuse(const QString& text)
{
    return {text, true};
}

} // namespace

QString rawValue(ShortcutAction action)
{
    switch (action) {
    case ShortcutAction::start:
        return QStringLiteral("start");
    case ShortcutAction::stop:
        return QStringLiteral("stop");
    case ShortcutAction::pause:
        return QStringLiteral("pause");
    case ShortcutAction::resume:
        return QStringLiteral("resume");
    case ShortcutAction::openLatest:
        return QStringLiteral("open-latest");
    }
    return {};
}

std::optional<ShortcutAction> shortcutActionFromRaw(const QString& raw)
{
    for (ShortcutAction action : allShortcutActions)
        if (rawValue(action) == raw)
            return action;
    return std::nullopt;
}

QString shortcutTitle(ShortcutAction action)
{
    switch (action) {
    case ShortcutAction::start:
        return QStringLiteral("Start Transcribing");
    case ShortcutAction::stop:
        return QStringLiteral("Stop Transcribing");
    case ShortcutAction::pause:
        return QStringLiteral("Pause Transcribing");
    case ShortcutAction::resume:
        return QStringLiteral("Resume Transcribing");
    case ShortcutAction::openLatest:
        return QStringLiteral("Open Latest Meeting");
    }
    return {};
}

// --- The coordinator ---------------------------------------------------------------------------------

ShortcutRecorder::Status OrchestratorRecorder::status() const
{
    const MeetingRecorder::RecordingStatus status = m_orchestrator.recording().recordingStatus();
    return {status.isRecording, status.isStarting, status.isPaused};
}

QCoro::Task<> OrchestratorRecorder::startEnded()
{
    if (m_orchestrator.recording().startTask())
        co_await m_orchestrator.recording().startAttemptEnded();
}

QCoro::Task<std::optional<QString>> OrchestratorRecorder::startAndWait()
{
    co_return co_await m_orchestrator.recording().startRecordingAndWait();
}

void OrchestratorRecorder::stop()
{
    m_orchestrator.recording().stopRecording();
}

void OrchestratorRecorder::pause()
{
    m_orchestrator.recording().pause();
}

void OrchestratorRecorder::resume()
{
    m_orchestrator.recording().resume();
}

bool OrchestratorRecorder::announcesStarts() const
{
    return m_orchestrator.recordingReminderEnabled();
}

// --- The actions -------------------------------------------------------------------------------------

SystemShortcuts::SystemShortcuts(ShortcutRecorder& recorder, LatestFinished latest, OpenMeeting open)
    : m_recorder(recorder), m_latest(std::move(latest)), m_open(std::move(open))
{
}

QCoro::Task<ShortcutAnswer> SystemShortcuts::perform(ShortcutAction action)
{
    switch (action) {
    case ShortcutAction::start:
        co_return co_await start();
    case ShortcutAction::stop:
        co_return co_await stop();
    case ShortcutAction::pause:
        co_return co_await pause();
    case ShortcutAction::resume:
        co_return co_await resume();
    case ShortcutAction::openLatest:
        co_return openLatest();
    }
    co_return refuse(QStringLiteral("Nalto doesn't know that action."));
}

QCoro::Task<std::optional<ShortcutRecorder::Status>> SystemShortcuts::settledStatus()
{
    co_await m_recorder.startEnded();
    const ShortcutRecorder::Status status = m_recorder.status();
    if (status.isStarting)
        co_return std::nullopt;
    co_return status;
}

QCoro::Task<ShortcutAnswer> SystemShortcuts::start()
{
    ShortcutRecorder::Status status = m_recorder.status();
    if (status.isRecording)
        co_return say(alreadyTranscribing);
    if (status.isStarting) {
        const auto settled = co_await settledStatus();
        if (!settled)
            co_return refuse(QString::fromLatin1(stillStarting));
        if (settled->isRecording)
            co_return say(alreadyTranscribing);
    }
    if (const std::optional<QString> failure = co_await m_recorder.startAndWait())
        co_return refuse(*failure);
    ShortcutAnswer started = say(QStringLiteral("Nalto is transcribing."));
    started.announced = m_recorder.announcesStarts();
    co_return started;
}

QCoro::Task<ShortcutAnswer> SystemShortcuts::withRecording(RecordingAction act)
{
    ShortcutRecorder::Status status = m_recorder.status();
    if (!status.isRecording && status.isStarting) {
        const auto settled = co_await settledStatus();
        if (!settled)
            co_return refuse(QString::fromLatin1(stillStarting));
        status = *settled;
    }
    if (!status.isRecording)
        co_return say(notTranscribing);
    co_return act(status);
}

QCoro::Task<ShortcutAnswer> SystemShortcuts::stop()
{
    return withRecording([this](const ShortcutRecorder::Status&) {
        m_recorder.stop();
        return say(QStringLiteral("Nalto stopped transcribing."));
    });
}

QCoro::Task<ShortcutAnswer> SystemShortcuts::pause()
{
    return withRecording([this](const ShortcutRecorder::Status& status) {
        if (status.isPaused)
            return say(QStringLiteral("Nalto is already paused."));
        m_recorder.pause();
        return say(QStringLiteral("Nalto paused transcribing."));
    });
}

QCoro::Task<ShortcutAnswer> SystemShortcuts::resume()
{
    return withRecording([this](const ShortcutRecorder::Status& status) {
        if (!status.isPaused)
            return say(alreadyTranscribing);
        m_recorder.resume();
        return say(QStringLiteral("Nalto resumed transcribing."));
    });
}

ShortcutAnswer SystemShortcuts::openLatest()
{
    const auto latest = m_latest();
    if (!latest)
        return refuse(latest.error().description());
    if (!*latest)
        return say(QStringLiteral("There are no finished meetings in Nalto yet."));
    m_open((*latest)->id());
    return say(QStringLiteral("Opening your latest meeting."));
}
