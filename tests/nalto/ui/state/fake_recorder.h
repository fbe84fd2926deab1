#pragma once
// A recorder for the dashboard views' tests: automatic start, a recording under way, its pause,
// warnings and capture line as the test sets them; manual starts, stops, pauses and resumes counted.
// Pause and resume act only while a recording runs, as the real recorder's do.

#include "nalto/ui/state/recording_control.h"

#include <functional>
#include <vector>

class FakeRecorder final : public nalto::ui::RecordingControl {
public:
    bool autoRecordEnabled() const override { return m_auto; }
    bool isRecording() const override { return m_recording; }
    void startRecording() override { ++starts; }
    qint64 revision() const override { return m_revision; }
    std::optional<QUuid> currentMeetingID() const override { return current; }
    std::optional<QDateTime> recordingStart() const override { return m_start; }
    bool isPaused() const override { return m_paused; }
    bool micStalled() const override { return m_micStalled; }
    bool remoteSilent() const override { return m_remoteSilent; }
    std::optional<QString> captureDescription() const override { return m_capture; }
    void stopRecording() override { ++stops; }
    void pause() override
    {
        ++pauses;
        if (m_start)
            setPaused(true);
    }
    void resume() override
    {
        ++resumes;
        if (m_start)
            setPaused(false);
    }
    void retranscribe(const QUuid& id) override
    {
        if (duringRetry)
            duringRetry();
        retried.push_back(id);
    }

    void setAutoRecord(bool on)
    {
        m_auto = on;
        emit recordingChanged();
    }
    void setRecording(bool on)
    {
        m_recording = on;
        emit recordingChanged();
    }
    void bumpRevision()
    {
        ++m_revision;
        emit revisionChanged();
    }
    // The recording phase with its start (none: idle or failed); isRecording() follows it.
    void setRecordingStart(std::optional<QDateTime> start)
    {
        m_start = std::move(start);
        m_recording = m_start.has_value();
        if (!m_start)
            m_paused = false;
        emit recordingChanged();
        emit statusChanged();
    }
    void setPaused(bool paused)
    {
        m_paused = paused;
        emit statusChanged();
    }
    void setWarnings(bool micStalled, bool remoteSilent)
    {
        m_micStalled = micStalled;
        m_remoteSilent = remoteSilent;
        emit statusChanged();
    }
    void setCaptureDescription(std::optional<QString> line)
    {
        m_capture = std::move(line);
        emit statusChanged();
    }

    int starts = 0;
    int stops = 0;
    int pauses = 0;
    int resumes = 0;
    std::vector<QUuid> retried;
    // Runs at a retry before it is counted (a test's change of the list in the middle of the command).
    std::function<void()> duringRetry;
    std::optional<QUuid> current;

private:
    bool m_auto = false;
    bool m_recording = false;
    qint64 m_revision = 0;
    std::optional<QDateTime> m_start;
    bool m_paused = false;
    bool m_micStalled = false;
    bool m_remoteSilent = false;
    std::optional<QString> m_capture;
};
