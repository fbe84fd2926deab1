#pragma once
// What the app's recording surfaces (the menu-bar panel, the tray item's owl and menu, the window's
// Meeting menu) read of the recording coordinator, and the commands they give it. The coordinator
// serves it through `OrchestratorControls`; tests drive a stand-in into each state. Main thread.

#include "nalto/model/recording_phase.h"
#include "nalto/model/transcription_locale.h"
#include "nalto/store/session_store.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class LivePreviewState;
class MeetingSession;

class SessionControls : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    using MeetingPtr = std::shared_ptr<MeetingSession>;

    // --- What the surfaces show; `changed` follows every change of any of these.
    virtual const RecordingPhase& phase() const = 0;
    virtual bool isPaused() const = 0;
    virtual bool autoRecordEnabled() const = 0;
    virtual bool micStalled() const = 0;
    virtual bool remoteSilent() const = 0;
    virtual bool speakersNeedAccessibility() const = 0;
    virtual bool speakerNamesEnabled() const = 0;
    virtual bool visualSpeakersEnabled() const = 0;
    virtual bool liveTranscriptionEnabled() const = 0;
    virtual std::optional<QString> captureDescription() const = 0;
    virtual std::vector<MeetingPtr> processingQueue() const = 0;
    virtual std::optional<QString> lastProcessingError() const = 0;
    virtual MeetingPtr currentSession() const = 0;
    // The live preview of the meeting being recorded; null when none runs for it.
    virtual LivePreviewState* currentLivePreview() const = 0;
    virtual TranscriptionLocale selectedLocale() const = 0;
    virtual std::vector<TranscriptionLocale> enabledLanguages() const = 0;
    // Grows with every change the coordinator makes to stored meetings.
    virtual qint64 revision() const = 0;
    // The `limit` most recently started meetings, newest first, or the store's error.
    virtual SessionStore::Fetched<std::vector<MeetingPtr>> recentSessions(int limit) = 0;
    // The stored meeting with this identifier as it is now; none once it is deleted or cannot be read.
    // A surface's action on a meeting looks it up when it runs, never keeping the meeting it drew.
    virtual MeetingPtr meeting(const QUuid& id) = 0;

    // --- Commands. None reports a failure: the outcome shows in the state above.
    virtual void startRecording() = 0;
    virtual void stopRecording() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void setPhase(const RecordingPhase& phase) = 0;
    virtual void setSelectedLocale(TranscriptionLocale locale) = 0;
    virtual void setLastProcessingError(const std::optional<QString>& error) = 0;
    virtual void retranscribe(const MeetingPtr& meeting) = 0;

    // A failed start goes back to idle, and the latest processing failure is cleared.
    void dismissFailure()
    {
        if (phase().isFailed())
            setPhase(RecordingPhase::idle());
        setLastProcessingError(std::nullopt);
    }

signals:
    void changed();
};
