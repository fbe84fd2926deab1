#pragma once
// A recording coordinator for the panel's tests: every field as the test sets it, commands counted and
// acted out the way the coordinator does (start → recording, stop → idle, pause and resume only while
// recording), the recent meetings from a list or a store error.

#include "nalto/sessions/orchestrator/session_controls.h"
#include "nalto/store/meeting_session.h"
#include "platform/objectstore/store_error.h"

#include <QDateTime>

#include <functional>

class FakeControls final : public SessionControls {
public:
    const RecordingPhase& phase() const override { return m_phase; }
    bool isPaused() const override { return paused; }
    bool autoRecordEnabled() const override { return autoRecord; }
    bool micStalled() const override { return stalled; }
    bool remoteSilent() const override { return silent; }
    bool speakersNeedAccessibility() const override { return needsAccessibility; }
    bool speakerNamesEnabled() const override { return speakerNames; }
    bool visualSpeakersEnabled() const override { return visualSpeakers; }
    bool liveTranscriptionEnabled() const override { return liveEnabled; }
    std::optional<QString> captureDescription() const override { return capture; }
    std::vector<MeetingPtr> processingQueue() const override { return queue; }
    std::optional<QString> lastProcessingError() const override { return processingError; }
    MeetingPtr currentSession() const override { return current; }
    LivePreviewState* currentLivePreview() const override { return preview; }
    TranscriptionLocale selectedLocale() const override { return locale; }
    std::vector<TranscriptionLocale> enabledLanguages() const override { return languages; }
    qint64 revision() const override { return 0; }
    SessionStore::Fetched<std::vector<MeetingPtr>> recentSessions(int limit) override
    {
        lastLimit = limit;
        ++recentReads;
        if (recentError)
            return brisko::fail(*recentError);
        return recent;
    }

    void startRecording() override
    {
        ++starts;
        if (m_phase.isFailed())
            m_phase = RecordingPhase::idle();
        if (m_phase.isIdle())
            setPhase(RecordingPhase::recording(startedAt));
    }
    void stopRecording() override
    {
        ++stops;
        paused = false;
        if (m_phase.isRecording())
            setPhase(RecordingPhase::idle());
    }
    void pause() override
    {
        if (m_phase.isRecording() && !paused)
            set(paused, true);
    }
    void resume() override
    {
        if (m_phase.isRecording() && paused)
            set(paused, false);
    }
    void setPhase(const RecordingPhase& phase) override
    {
        if (phase == m_phase)
            return;
        m_phase = phase;
        emit changed();
    }
    void setSelectedLocale(TranscriptionLocale value) override { set(locale, value); }
    void setLastProcessingError(const std::optional<QString>& error) override { set(processingError, error); }
    MeetingPtr meeting(const QUuid& id) override
    {
        for (const MeetingPtr& held : recent)
            if (held && held->id() == id && !held->isDeleted() && held->context())
                return held;
        return nullptr;
    }
    // Runs `duringCommand` first (a test's change of the coordinator in the middle of the command),
    // then reads the meeting it was given.
    void retranscribe(const MeetingPtr& meeting) override
    {
        if (duringCommand)
            duringCommand();
        retried.push_back(meeting);
    }

    // `count` meetings of no store, for a queue whose length is what counts.
    static std::vector<MeetingPtr> someMeetings(int count)
    {
        std::vector<MeetingPtr> made;
        for (int i = 0; i < count; ++i)
            made.push_back(std::make_shared<MeetingSession>(QUuid::createUuid(), Platform::Zoom,
                                                            QDateTime::currentDateTimeUtc(),
                                                            TranscriptionLocale::automatic, QStringLiteral("Meeting")));
        return made;
    }

    // Sets a field and tells the views, as the coordinator does.
    template <typename T, typename U>
    void set(T& field, U&& value)
    {
        field = std::forward<U>(value);
        emit changed();
    }
    void announce() { emit changed(); }

    bool paused = false;
    bool autoRecord = true;
    bool stalled = false;
    bool silent = false;
    bool needsAccessibility = false;
    bool speakerNames = false;
    bool visualSpeakers = false;
    bool liveEnabled = false;
    std::optional<QString> capture;
    std::vector<MeetingPtr> queue;
    std::optional<QString> processingError;
    MeetingPtr current;
    LivePreviewState* preview = nullptr;
    TranscriptionLocale locale = TranscriptionLocale::enUS;
    std::vector<TranscriptionLocale> languages{TranscriptionLocale::enUS};
    std::vector<MeetingPtr> recent;
    std::optional<objectstore::StoreError> recentError;
    QDateTime startedAt = QDateTime::currentDateTimeUtc();

    int starts = 0;
    int stops = 0;
    int recentReads = 0;
    int lastLimit = 0;
    std::vector<MeetingPtr> retried;
    std::function<void()> duringCommand;

private:
    RecordingPhase m_phase;
};
