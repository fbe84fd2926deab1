#include "nalto/ui/kit/copied_toast.h"

#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"

#include <QEasingCurve>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace nalto::ui {

namespace {

constexpr int paddingX = 12;
constexpr int paddingY = 6;
constexpr int iconGap = 6;
constexpr int shadowRoom = 5; // the shadow's blur and its 1-px drop, around the capsule

} // namespace

CopiedToast::CopiedToast(DashboardState& state, QWidget* host, QWidget* over)
    : QWidget(host), m_state(state), m_over(over)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(smallerFont(font(), 1));
    host->installEventFilter(this);
    if (over)
        over->installEventFilter(this);
    m_progress.setStartValue(0.0);
    m_progress.setEndValue(1.0);
    m_progress.setDuration(animationMs);
    m_progress.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_progress, &QVariantAnimation::valueChanged, this, [this] {
        place();
        update();
    });
    connect(&m_progress, &QVariantAnimation::finished, this, [this] {
        if (!m_wanted) {
            m_text.clear();
            hide();
        }
    });
    connect(&state, &DashboardState::copiedChanged, this, &CopiedToast::follow);
    hide();
    follow();
}

QString CopiedToast::label() const
{
    return m_text.isEmpty() ? QString() : m_text + QStringLiteral(" copied");
}

bool CopiedToast::isSettled() const
{
    return m_progress.state() != QAbstractAnimation::Running;
}

void CopiedToast::follow()
{
    const std::optional<QString>& copied = m_state.copied();
    const bool wanted = copied.has_value();
    if (wanted)
        m_text = *copied;
    if (wanted == m_wanted) {
        place();
        update();
        return;
    }
    m_wanted = wanted;
    const double from = m_progress.state() == QAbstractAnimation::Running ? m_progress.currentValue().toDouble()
                                                                          : (wanted ? 0.0 : 1.0);
    m_progress.stop();
    m_progress.setStartValue(from);
    m_progress.setEndValue(wanted ? 1.0 : 0.0);
    if (wanted) {
        show();
        raise();
    }
    place();
    m_progress.start();
}

QSize CopiedToast::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int iconSize = metrics.height();
    const int width = paddingX * 2 + iconSize + iconGap + metrics.horizontalAdvance(label());
    const int height = paddingY * 2 + metrics.height();
    return {width + shadowRoom * 2, height + shadowRoom * 2};
}

void CopiedToast::place()
{
    QWidget* host = parentWidget();
    if (!host)
        return;
    const QSize size = sizeHint();
    const double progress = m_progress.currentValue().isValid() ? m_progress.currentValue().toDouble() : 0.0;
    int shownY = host->height() - bottomMargin - size.height() + shadowRoom;
    if (m_over && m_over->isVisible()) {
        const QRect area(m_over->mapTo(host, QPoint(0, 0)), m_over->size());
        shownY = area.top() + (area.height() - size.height()) / 2;
    }
    // Moving in from below, as far as from just under the host's bottom edge when it stands there.
    const int travel = bottomMargin + size.height() - shadowRoom;
    const int y = shownY + int((1.0 - progress) * travel);
    setGeometry((host->width() - size.width()) / 2, y, size.width(), size.height());
}

QRect CopiedToast::capsuleGeometry() const
{
    return geometry().adjusted(shadowRoom, shadowRoom, -shadowRoom, -shadowRoom);
}

bool CopiedToast::eventFilter(QObject* watched, QEvent* event)
{
    const bool moved = event->type() == QEvent::Resize || event->type() == QEvent::Move ||
                       event->type() == QEvent::Show || event->type() == QEvent::Hide;
    if ((watched == parentWidget() && event->type() == QEvent::Resize) || (watched == m_over && moved))
        place();
    return QWidget::eventFilter(watched, event);
}

void CopiedToast::paintEvent(QPaintEvent*)
{
    if (m_text.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_progress.currentValue().isValid() ? m_progress.currentValue().toDouble() : 0.0);

    const QRectF capsule = QRectF(rect()).adjusted(shadowRoom, shadowRoom, -shadowRoom, -shadowRoom);
    const qreal radius = capsule.height() / 2;
    // A soft shadow: black at a third of full strength in all, spread over a few rings, 1 px lower.
    for (int ring = 4; ring >= 1; --ring) {
        QPainterPath shadow;
        const QRectF r = capsule.translated(0, 1).adjusted(-ring, -ring, ring, ring);
        shadow.addRoundedRect(r, r.height() / 2, r.height() / 2);
        painter.fillPath(shadow, QColor(0, 0, 0, 84 / 4 / ring));
    }
    QPainterPath body;
    body.addRoundedRect(capsule, radius, radius);
    QColor material = palette().color(QPalette::Window);
    material.setAlpha(240);
    painter.fillPath(body, material);

    const QFontMetrics metrics(font());
    const int iconSize = metrics.height();
    const QColor ink = palette().color(QPalette::WindowText);
    const QPixmap check = symbolPixmap(QStringLiteral("checkmark"), ink, iconSize, devicePixelRatioF());
    const QRectF content = capsule.adjusted(paddingX, paddingY, -paddingX, -paddingY);
    painter.drawPixmap(QPointF(content.left(), content.center().y() - iconSize / 2.0), check);
    painter.setPen(ink);
    painter.drawText(content.adjusted(iconSize + iconGap, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, label());
}

} // namespace nalto::ui
