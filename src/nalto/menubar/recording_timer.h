#pragma once
// The recording's elapsed time as a ticking clock ("02:10", "1:00:00"), counted in wall-clock time from
// the start, pauses included; orange while paused, red otherwise. It redraws on the whole seconds
// counted from the start, so every tick shows a new value. And the button that pauses or resumes the
// recording, which the dashboard's status strip shows beside the timer. Main thread.

#include <QDateTime>
#include <QLabel>
#include <QPushButton>

#include <memory>

namespace platform::clock {
class Clock;
class Timer;
} // namespace platform::clock

class SessionControls;

namespace nalto::menubar {

class RecordingTimer : public QLabel {
    Q_OBJECT
public:
    // `clock` gives "now" and the timer of the ticks; it must outlive the view.
    explicit RecordingTimer(platform::clock::Clock& clock, QWidget* parent = nullptr);
    ~RecordingTimer() override;

    // The start of the recording and whether it is paused; the ticks run while the view is shown.
    void setRecording(const QDateTime& startedAt, bool paused);
    bool isPaused() const { return m_paused; }
    // The colour of the digits now.
    QColor digitColor() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void tick();

    platform::clock::Clock& m_clock;
    std::unique_ptr<platform::clock::Timer> m_timer;
    QDateTime m_startedAt;
    bool m_paused = false;
};

class PauseButton : public QPushButton {
    Q_OBJECT
public:
    // Reads and drives `controls`, which must outlive the button.
    explicit PauseButton(SessionControls& controls, QWidget* parent = nullptr);

    // Resumes a paused recording, else pauses; decided at the moment of the click.
    void toggle();

private:
    void refresh();

    SessionControls& m_controls;
};

} // namespace nalto::menubar
