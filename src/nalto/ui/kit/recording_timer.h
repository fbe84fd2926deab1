#pragma once
// The small views that show and drive the recording under way wherever the app shows its status: the
// elapsed time as a ticking clock, the round toolbar icon button, and the pause button, icon only on a
// toolbar or titled beside its symbol, both following one set of rules.
// Main thread.

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QToolButton>

#include <functional>
#include <memory>
#include <optional>

class QVariantAnimation;

namespace platform::clock {
class Clock;
class Timer;
} // namespace platform::clock

namespace nalto::ui {

class RecordingControl;

// The time since the recording started, pauses included ("00:07", "59:59", "1:00:00"), changing on
// whole seconds counted from the start: orange while paused, red otherwise. A pause does not stop the
// count: the tracks take silence while paused, so the clock stays at the recording's own position.
// Without a start it reads "00:00" in the usual colour and keeps no timer. It is as wide as its text's
// shape ("00:00", from an hour on "0:00:00"), so the counting seconds never move what follows it.
class RecordingTimer : public QLabel {
    Q_OBJECT
public:
    explicit RecordingTimer(platform::clock::Clock& clock, QWidget* parent = nullptr);
    ~RecordingTimer() override;

    void setRecording(const std::optional<QDateTime>& startedAt, bool paused);
    bool isPaused() const { return m_paused; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void tick();
    void showText(const QString& text);
    void fitWidth();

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

// Asks the recorder for the other of its pause states, read at the time of asking; outside a recording
// the recorder ignores it.
void togglePause(RecordingControl& recorder);

// What every pause button shows and does, whatever its look: "Pause" with pause.fill, or while paused
// "Resume" with play.fill, each with its tooltip; a click toggles the pause (above). A child of its button.
class PauseToggle : public QObject {
    Q_OBJECT
public:
    // Draws the title and the symbol on the button; the toggle sets the tooltip itself.
    using Show = std::function<void(const QString& title, const QString& symbol)>;

    PauseToggle(RecordingControl& recorder, QAbstractButton& button, Show show);

    // Shows the recorder's pause again (the button's look changed, say).
    void refresh();
    const QString& symbol() const { return m_symbol; }

private:
    RecordingControl& m_recorder;
    QAbstractButton& m_button;
    Show m_show;
    QString m_symbol;
};

// The pause button of toolbars: its symbol only, with its title as the accessible name.
class PauseButton : public ToolbarIconButton {
    Q_OBJECT
public:
    explicit PauseButton(RecordingControl& recorder, QWidget* parent = nullptr);
};

// The pause button with its title beside its symbol, as a push button (the panel's, beside "Stop").
class TitledPauseButton : public QPushButton {
    Q_OBJECT
public:
    explicit TitledPauseButton(RecordingControl& recorder, QWidget* parent = nullptr);

    const QString& symbol() const { return m_toggle->symbol(); }

protected:
    void changeEvent(QEvent* event) override;

private:
    PauseToggle* m_toggle = nullptr;
};

} // namespace nalto::ui
