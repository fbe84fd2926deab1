#pragma once
// What the Today views need of the recorder: whether it starts by itself, whether a recording is under
// way, a manual start, and the count of its changes to stored meetings. The app hands in its recording
// coordinator behind this face; tests hand in a stand-in. Main thread.

#include <QObject>
#include <QUuid>

#include <optional>

namespace nalto::dashboard {

class RecordingControl : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Recording starts and stops by itself with a meeting app's use of the microphone.
    virtual bool autoRecordEnabled() const = 0;
    // A recording is under way (paused or not).
    virtual bool isRecording() const = 0;
    // Asks for a manual start; a start that fails shows in the recorder's own state, never here.
    virtual void startRecording() = 0;
    // Grows by one with every change the recorder makes to stored meetings.
    virtual qint64 revision() const = 0;
    // The meeting being recorded, none when nothing records.
    virtual std::optional<QUuid> currentSessionID() const = 0;

signals:
    // autoRecordEnabled() or isRecording() changed.
    void recordingChanged();
    void revisionChanged();
};

} // namespace nalto::dashboard
