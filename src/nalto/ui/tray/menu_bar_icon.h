#pragma once
// The tray item's owl: its eyes tell the user what the app is doing without opening the panel. Asleep
// shows "OwlClosed", watching "OwlOpen", thinking "OwlSquint", and a thinking owl blinks: after a wait
// drawn uniformly from 2 to 4 s (a fresh 53-bit draw each time) its eyes close for 0.16 s. A new mood
// ends a blink at once and starts the schedule afresh. The clock and the random draws are injected, so
// tests move time by hand. Main thread.

#include "nalto/ui/tray/owl_mood.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform::clock {
class Clock;
class Timer;
} // namespace platform::clock

namespace nalto::ui {

class MenuBarIcon : public QObject {
    Q_OBJECT
public:
    // A draw of 53 random bits: a whole number from 0 to 2^53 inclusive.
    using Draw = std::function<std::uint64_t()>;
    static constexpr std::uint64_t drawRange = std::uint64_t(1) << 53;
    static constexpr std::chrono::milliseconds shortestWait{2000};
    static constexpr std::chrono::milliseconds longestWait{4000};
    static constexpr std::chrono::milliseconds blinkLength{160};

    // `clock` must outlive the icon; without `draw` the draws come from a generator seeded at random.
    explicit MenuBarIcon(platform::clock::Clock& clock, Draw draw = {}, QObject* parent = nullptr);
    ~MenuBarIcon() override;

    OwlMood mood() const { return m_mood; }
    // A changed mood ends a blink and starts the blinking afresh; the same mood changes nothing.
    void setMood(OwlMood mood);
    bool blinking() const { return m_blinking; }

    // "OwlClosed", "OwlOpen" or "OwlSquint": what shows now.
    QString imageName() const;
    // The owl drawn `size` pixels square (premultiplied ARGB), transparent around it.
    QImage image(int size) const;
    static QImage image(const QString& name, int size);

    // The wait before a blink for a draw: 2 s plus 2 s times draw / 2^53.
    static std::chrono::milliseconds waitFor(std::uint64_t draw);

signals:
    // imageName() changed.
    void imageChanged();

private:
    void restart();
    void fire();
    void setBlinking(bool blinking);

    platform::clock::Clock& m_clock;
    Draw m_draw;
    std::unique_ptr<platform::clock::Timer> m_timer;
    OwlMood m_mood = OwlMood::asleep;
    bool m_blinking = false;
};

} // namespace nalto::ui
