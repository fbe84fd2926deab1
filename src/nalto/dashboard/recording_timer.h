#pragma once
// The small views that show and drive the recording under way wherever the app shows its status: the
// elapsed time as a ticking clock, the round toolbar icon button, and the pause button made of one.
// Main thread.

#include <QDateTime>
#include <QLabel>
#include <QList>
#include <QString>
#include <QToolButton>

#include <memory>
#include <optional>

class QVariantAnimation;

namespace platform::clock {
class Clock;
class Timer;
} // namespace platform::clock

namespace nalto::dashboard {

class RecordingControl;

// The time since the recording started, pauses included ("00:07", "59:59", "1:00:00"), changing on
// whole seconds counted from the start: orange while paused, red otherwise. A pause does not stop the
// count: the tracks take silence while paused, so the clock stays at the recording's own position.
// Without a start it reads "00:00" in the usual colour and keeps no timer.
class RecordingTimer : public QLabel {
    Q_OBJECT
public:
    explicit RecordingTimer(platform::clock::Clock& clock, QWidget* parent = nullptr);
    ~RecordingTimer() override;

    void setRecording(const std::optional<QDateTime>& startedAt, bool paused);
    bool isPaused() const { return m_paused; }

private:
    void tick();

    platform::clock::Clock& m_clock;
    std::unique_ptr<platform::clock::Timer> m_timer;
    std::optional<QDateTime> m_startedAt;
    bool m_paused = false;
};

// A 28 × 28 icon-only button for toolbars: its symbol in the primary ink (tertiary when disabled) on a
// circle of the primary colour at 20 % while pressed, 10 % while hovered and enabled, else nothing; the
// hover fades in and out over 0.12 s. Only the circle takes clicks.
class ToolbarIconButton : public QToolButton {
    Q_OBJECT
public:
    static constexpr int side = 28;

    explicit ToolbarIconButton(QWidget* parent = nullptr);

    // The symbol drawn, and the name assistive technology reads for it.
    void setSymbol(const QString& symbol, const QString& name);
    const QString& symbol() const { return m_symbol; }
    // The circle's current strength (0, 0.1 or 0.2 once settled).
    qreal fillOpacity() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setHovering(bool hovering);

    QString m_symbol;
    bool m_hovering = false;
    qreal m_hoverLevel = 0; // 0 … 1, animated
    QVariantAnimation* m_hoverAnimation;
};

// Pauses or resumes the recording: "Pause" with pause.fill, or while paused "Resume" with play.fill,
// with its tooltip. A click reads the pause again and asks for the other; outside a recording the
// recorder ignores both.
class PauseButton : public ToolbarIconButton {
    Q_OBJECT
public:
    explicit PauseButton(RecordingControl& recorder, QWidget* parent = nullptr);

private:
    void refresh();
    void toggle();

    RecordingControl& m_recorder;
};

} // namespace nalto::dashboard
