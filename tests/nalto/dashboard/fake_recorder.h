#pragma once
// A recorder for the Today views' tests: automatic start and a recording under way as the test sets
// them, manual starts counted.

#include "nalto/dashboard/recording_control.h"

class FakeRecorder final : public nalto::dashboard::RecordingControl {
public:
    bool autoRecordEnabled() const override { return m_auto; }
    bool isRecording() const override { return m_recording; }
    void startRecording() override { ++starts; }
    qint64 revision() const override { return m_revision; }
    std::optional<QUuid> currentSessionID() const override { return current; }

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

    int starts = 0;
    std::optional<QUuid> current;

private:
    bool m_auto = false;
    bool m_recording = false;
    qint64 m_revision = 0;
};
