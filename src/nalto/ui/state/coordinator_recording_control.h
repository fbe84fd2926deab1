#pragma once
// The dashboard's face of the recorder (`RecordingControl`) read from the recording surfaces' face of the
// coordinator (`SessionControls`): the panel, the tray and the dashboard window all read and drive the
// one coordinator through the same object, so the status strip, the Today page and the panel never
// disagree. Each of the face's signals is sent only when what it covers changed. Main thread.

#include "nalto/ui/state/recording_control.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

class SessionControls;

namespace nalto::ui {

class CoordinatorRecordingControl final : public RecordingControl {
    Q_OBJECT
public:
    // `controls` must outlive this object.
    explicit CoordinatorRecordingControl(SessionControls& controls, QObject* parent = nullptr);

    bool autoRecordEnabled() const override;
    bool isRecording() const override;
    void startRecording() override;
    qint64 revision() const override;
    std::optional<QUuid> currentMeetingID() const override;
    std::optional<QDateTime> recordingStart() const override;
    bool isPaused() const override;
    bool micStalled() const override;
    bool remoteSilent() const override;
    std::optional<QString> captureDescription() const override;
    void stopRecording() override;
    void pause() override;
    void resume() override;
    void retranscribe(const QUuid& id) override;

private:
    // What each signal covers, as last announced.
    struct Seen {
        bool autoRecord = false;
        bool recording = false;
        std::optional<QDateTime> start;
        bool paused = false;
        bool micStalled = false;
        bool remoteSilent = false;
        std::optional<QString> capture;
        qint64 revision = 0;
    };
    Seen read() const;
    void changed();

    SessionControls& m_controls;
    Seen m_seen;
};

} // namespace nalto::ui
