#include "nalto/menubar/recording_timer.h"

#include "nalto/dashboard/symbol_icons.h"
#include "nalto/model/time_format.h"
#include "nalto/sessions/orchestrator/session_controls.h"
#include "platform/clock/clock.h"

#include <QPalette>

#include <algorithm>

namespace nalto::menubar {

namespace {

const QColor orange(0xff, 0x95, 0x00);
const QColor red(0xff, 0x3b, 0x30);

} // namespace

RecordingTimer::RecordingTimer(platform::clock::Clock& clock, QWidget* parent)
    : QLabel(parent), m_clock(clock), m_timer(clock.makeTimer())
{
    connect(m_timer.get(), &platform::clock::Timer::timeout, this, &RecordingTimer::tick);
    setTextFormat(Qt::PlainText);
    // The digits take the same width whatever they read, so the header does not shift as they change.
    QFont digits = font();
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    digits.setFeature("tnum", 1);
#endif
    setFont(digits);
}

RecordingTimer::~RecordingTimer() = default;

void RecordingTimer::setRecording(const QDateTime& startedAt, bool paused)
{
    m_startedAt = startedAt;
    m_paused = paused;
    QPalette colors = palette();
    colors.setColor(QPalette::WindowText, digitColor());
    setPalette(colors);
    tick();
}

QColor RecordingTimer::digitColor() const
{
    return m_paused ? orange : red;
}

void RecordingTimer::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    tick();
}

void RecordingTimer::hideEvent(QHideEvent* event)
{
    QLabel::hideEvent(event);
    m_timer->stop();
}

void RecordingTimer::tick()
{
    if (!m_startedAt.isValid()) {
        setText(formatClock(0));
        m_timer->stop();
        return;
    }
    const qint64 elapsedMs = m_startedAt.msecsTo(m_clock.now());
    setText(formatClock(static_cast<double>(elapsedMs / 1000)));
    if (!isVisible())
        return;
    // The next whole second counted from the start; before the start (a clock set back), the start.
    const qint64 untilNext = elapsedMs < 0 ? -elapsedMs : 1000 - elapsedMs % 1000;
    m_timer->start(std::chrono::milliseconds(std::max<qint64>(untilNext, 1)));
}

PauseButton::PauseButton(SessionControls& controls, QWidget* parent) : QPushButton(parent), m_controls(controls)
{
    connect(this, &QPushButton::clicked, this, &PauseButton::toggle);
    connect(&controls, &SessionControls::changed, this, &PauseButton::refresh);
    refresh();
}

void PauseButton::toggle()
{
    if (m_controls.isPaused())
        m_controls.resume();
    else
        m_controls.pause();
}

void PauseButton::refresh()
{
    const bool paused = m_controls.isPaused();
    setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    const int size = fontMetrics().height();
    setIcon(QIcon(dashboard::symbolPixmap(paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill"),
                                          palette().color(QPalette::ButtonText), size, devicePixelRatioF())));
    setToolTip(paused ? QStringLiteral("Resume transcribing (Ctrl+P)")
                      : QStringLiteral("Pause transcribing: nothing is captured until you resume (Ctrl+P)"));
}

} // namespace nalto::menubar
