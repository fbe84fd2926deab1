#pragma once
// The recording coordinator behind the face its recording surfaces read (`SessionControls`): every
// read and command goes straight to the coordinator, and its field changes become `changed`.

#include "nalto/sessions/orchestrator/session_controls.h"

#include <QPointer>

class SessionOrchestrator;

class OrchestratorControls final : public SessionControls {
    Q_OBJECT
public:
    // `orchestrator` must outlive this object.
    explicit OrchestratorControls(SessionOrchestrator& orchestrator, QObject* parent = nullptr);

    const RecordingPhase& phase() const override;
    bool isPaused() const override;
    bool autoRecordEnabled() const override;
    bool micStalled() const override;
    bool remoteSilent() const override;
    bool speakersNeedAccessibility() const override;
    bool speakerNamesEnabled() const override;
    bool visualSpeakersEnabled() const override;
    bool liveTranscriptionEnabled() const override;
    std::optional<QString> captureDescription() const override;
    std::vector<MeetingPtr> processingQueue() const override;
    std::optional<QString> lastProcessingError() const override;
    MeetingPtr currentSession() const override;
    LivePreviewState* currentLivePreview() const override;
    TranscriptionLocale selectedLocale() const override;
    std::vector<TranscriptionLocale> enabledLanguages() const override;
    qint64 revision() const override;
    SessionStore::Fetched<std::vector<MeetingPtr>> recentSessions(int limit) override;
    MeetingPtr meeting(const QUuid& id) override;

    void startRecording() override;
    void stopRecording() override;
    void pause() override;
    void resume() override;
    void setPhase(const RecordingPhase& phase) override;
    void setSelectedLocale(TranscriptionLocale locale) override;
    void setLastProcessingError(const std::optional<QString>& error) override;
    void retranscribe(const MeetingPtr& meeting) override;

    SessionOrchestrator& orchestrator() const { return m_orchestrator; }

private:
    SessionOrchestrator& m_orchestrator;
};
