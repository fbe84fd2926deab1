#include "nalto/ui/kit/recording_timer.h"

#include "nalto/ui/state/recording_control.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/model/time_format.h"
#include "platform/clock/clock.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QVariantAnimation>

#include <algorithm>

namespace nalto::ui {

namespace {

constexpr int symbolSide = 14;
constexpr int hoverMs = 120;

} // namespace

// --- RecordingTimer

RecordingTimer::RecordingTimer(platform::clock::Clock& clock, QWidget* parent)
    : QLabel(parent), m_clock(clock), m_timer(clock.makeTimer())
{
    setTextFormat(Qt::PlainText);
    connect(m_timer.get(), &platform::clock::Timer::timeout, this, &RecordingTimer::tick);
    setRecording(std::nullopt, false);
}

RecordingTimer::~RecordingTimer() = default;

void RecordingTimer::setRecording(const std::optional<QDateTime>& startedAt, bool paused)
{
    m_startedAt = startedAt;
    m_paused = paused;
    if (!m_startedAt) {
        m_timer->stop();
        setPalette({});
        showText(QStringLiteral("00:00"));
        return;
    }
    // Every role a label's text may take, so it shows the same on a window and on a button.
    QPalette colours = palette();
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        colours.setColor(role, paused ? systemOrange() : systemRed());
    setPalette(colours);
    tick();
}

void RecordingTimer::showText(const QString& text)
{
    setText(text);
    fitWidth();
}

// As wide as the text's shape with every digit its widest, "00:00" below an hour and "0:00:00" from
// then on: the seconds counting never shift what follows, and a short call leaves no gap after it.
void RecordingTimer::fitWidth()
{
    const QFontMetrics metrics(font());
    QChar widest = QLatin1Char('0');
    for (char digit = '1'; digit <= '9'; ++digit)
        if (metrics.horizontalAdvance(QLatin1Char(digit)) > metrics.horizontalAdvance(widest))
            widest = QLatin1Char(digit);
    QString shape = text();
    for (QChar& c : shape)
        if (c.isDigit())
            c = widest;
    const int room = metrics.horizontalAdvance(shape) + 2;
    if (minimumWidth() != room)
        setMinimumWidth(room);
}

void RecordingTimer::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitWidth();
}

void RecordingTimer::tick()
{
    if (!m_startedAt)
        return;
    const qint64 elapsedMs = m_startedAt->msecsTo(m_clock.now());
    showText(formatClock(double(elapsedMs / 1000)));
    // The next whole second counted from the start; before the start, the start itself comes first.
    const qint64 intoSecond = ((elapsedMs % 1000) + 1000) % 1000;
    m_timer->start(std::chrono::milliseconds(1000 - intoSecond));
}

// --- ToolbarIconButton

ToolbarIconButton::ToolbarIconButton(QWidget* parent)
    : QToolButton(parent), m_hoverAnimation(new QVariantAnimation(this))
{
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setAutoRaise(true);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(side, side);
    setAttribute(Qt::WA_Hover);
    m_hoverAnimation->setDuration(hoverMs);
    m_hoverAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_hoverLevel = value.toReal();
        update();
    });
}

void ToolbarIconButton::setSymbol(const QString& symbol, const QString& name)
{
    m_symbol = symbol;
    setText(name);
    setAccessibleName(name);
    update();
}

qreal ToolbarIconButton::fillOpacity() const
{
    if (isDown())
        return 0.2;
    return isEnabled() ? 0.1 * m_hoverLevel : 0;
}

QSize ToolbarIconButton::sizeHint() const
{
    return {side, side};
}

void ToolbarIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (const qreal opacity = fillOpacity(); opacity > 0) {
        QColor fill = inkColor(palette(), Ink::primary);
        fill.setAlphaF(opacity);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(circle);
    }
    if (showsFocusRing(this)) {
        QPen ring(accentColor(palette()), 1.5);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
    }
    const QColor tint = inkColor(palette(), isEnabled() ? Ink::primary : Ink::tertiary);
    const QPixmap icon = symbolPixmap(m_symbol, tint, symbolSide, devicePixelRatioF());
    if (!icon.isNull()) {
        const QPointF corner((width() - symbolSide) / 2.0, (height() - symbolSide) / 2.0);
        painter.drawPixmap(corner, icon);
    }
}

bool ToolbarIconButton::hitButton(const QPoint& pos) const
{
    const QPointF centre = QRectF(rect()).center();
    const qreal radius = std::min(width(), height()) / 2.0;
    const QPointF offset = QPointF(pos) - centre;
    return offset.x() * offset.x() + offset.y() * offset.y() <= radius * radius;
}

void ToolbarIconButton::enterEvent(QEnterEvent* event)
{
    setHovering(true);
    QToolButton::enterEvent(event);
}

void ToolbarIconButton::leaveEvent(QEvent* event)
{
    setHovering(false);
    QToolButton::leaveEvent(event);
}

void ToolbarIconButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QToolButton::changeEvent(event);
}

void ToolbarIconButton::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    m_hoverAnimation->stop();
    m_hoverAnimation->setStartValue(m_hoverLevel);
    m_hoverAnimation->setEndValue(hovering ? 1.0 : 0.0);
    m_hoverAnimation->start();
}

// --- The pause buttons

void togglePause(RecordingControl& recorder)
{
    if (recorder.isPaused())
        recorder.resume();
    else
        recorder.pause();
}

PauseToggle::PauseToggle(RecordingControl& recorder, QAbstractButton& button, Show show)
    : QObject(&button), m_recorder(recorder), m_button(button), m_show(std::move(show))
{
    connect(&m_recorder, &RecordingControl::statusChanged, this, &PauseToggle::refresh);
    connect(&m_button, &QAbstractButton::clicked, this, [this] { togglePause(m_recorder); });
    refresh();
}

void PauseToggle::refresh()
{
    const bool paused = m_recorder.isPaused();
    m_symbol = paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill");
    m_show(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"), m_symbol);
    m_button.setToolTip(paused ? QStringLiteral("Resume transcribing (Ctrl+P)")
                               : QStringLiteral("Pause transcribing: nothing is captured until you resume (Ctrl+P)"));
}

PauseButton::PauseButton(RecordingControl& recorder, QWidget* parent) : ToolbarIconButton(parent)
{
    new PauseToggle(recorder, *this, [this](const QString& title, const QString& symbol) { setSymbol(symbol, title); });
}

TitledPauseButton::TitledPauseButton(RecordingControl& recorder, QWidget* parent) : QPushButton(parent)
{
    m_toggle = new PauseToggle(recorder, *this, [this](const QString& title, const QString& symbol) {
        setText(title);
        const int side = fontMetrics().height();
        setIcon(QIcon(symbolPixmap(symbol, palette().color(QPalette::ButtonText), side, devicePixelRatioF())));
    });
}

void TitledPauseButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    // The symbol is drawn in the button's text colour and at its font's height.
    if (m_toggle && (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange))
        m_toggle->refresh();
}

} // namespace nalto::ui
