#pragma once
// The strip in the dashboard window's toolbar: "Start Transcribing" while nothing records, else the
// state of the recording under way (its symbol and elapsed time, a click showing its meeting) with
// the pause and stop buttons. Both halves sit in one stack whose size is the wider of the two, so the
// toolbar item keeps one width; the hidden half takes no focus and is not announced. The strip keeps no
// state and binds no shortcut of its own. Main thread.

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QAbstractButton;
class QPushButton;
class QStackedWidget;

namespace platform::clock {
class Clock;
}

namespace nalto::ui {

class DashboardState;
class PauseButton;
class RecordingControl;
class RecordingTimer;
class ToolbarIconButton;

// What the status shows of a running recording: the first that holds of paused, microphone stalled,
// others silent, else plain recording.
struct RecordingStatusLook {
    QString symbol;
    QColor color;
    QString accessibleLabel;
    QString help;
};
RecordingStatusLook recordingStatusLook(bool paused, bool micStalled, bool remoteSilent,
                                        const std::optional<QString>& captureDescription);

class DashboardActivityStatus : public QWidget {
    Q_OBJECT
public:
    DashboardActivityStatus(RecordingControl& recorder, DashboardState& dashboard, platform::clock::Clock& clock,
                            QWidget* parent = nullptr);

    // Whether the status half shows (a recording has started), rather than the start half.
    bool showsStatus() const;
    // The status as drawn now.
    const RecordingStatusLook& look() const { return m_look; }
    QPushButton* startButton() const { return m_start; }
    QAbstractButton* statusButton() const { return m_status; }
    RecordingTimer* timer() const { return m_timer; }
    PauseButton* pauseButton() const { return m_pause; }
    ToolbarIconButton* stopButton() const { return m_stop; }

    // Shows the meeting under way; nothing without one.
    void showCurrentMeeting();

private:
    void refresh();

    RecordingControl& m_recorder;
    DashboardState& m_dashboard;
    RecordingStatusLook m_look;

    QStackedWidget* m_halves;
    QWidget* m_startHalf;
    QWidget* m_statusHalf;
    QPushButton* m_start;
    QAbstractButton* m_status;
    QLabel* m_symbol;
    RecordingTimer* m_timer;
    PauseButton* m_pause;
    ToolbarIconButton* m_stop;
};

} // namespace nalto::ui
