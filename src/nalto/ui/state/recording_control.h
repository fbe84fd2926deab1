#pragma once
// What the dashboard's views need of the recorder: whether it starts by itself, whether a recording is
// under way and since when, its pause and warnings and the line on what it captures, the manual start,
// stop, pause and resume, and the count of its changes to stored meetings. The app hands in its
// recording coordinator behind this face; tests hand in a stand-in. Main thread.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace nalto::ui {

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
    virtual std::optional<QUuid> currentMeetingID() const = 0;

    // When the recording under way started (the recording phase's start); none while idle, after a
    // failed start and while a start is still under way.
    virtual std::optional<QDateTime> recordingStart() const = 0;
    virtual bool isPaused() const = 0;
    // The microphone has stopped delivering audio; refreshed by the recorder's own tick.
    virtual bool micStalled() const = 0;
    // Nobody else has been heard in the call yet.
    virtual bool remoteSilent() const = 0;
    // The line on what is captured ("Capturing Zoom"); none when there is nothing to say.
    virtual std::optional<QString> captureDescription() const = 0;
    // Stop, pause and resume act only in the phase where they apply; elsewhere they do nothing.
    virtual void stopRecording() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Processes a failed meeting again. The meeting is looked up by its identifier when asked; nothing
    // happens for one that is gone by then.
    virtual void retranscribe(const QUuid& id) = 0;

signals:
    // autoRecordEnabled() or isRecording() changed.
    void recordingChanged();
    // recordingStart(), isPaused(), micStalled(), remoteSilent() or captureDescription() changed.
    void statusChanged();
    void revisionChanged();
};

} // namespace nalto::ui
