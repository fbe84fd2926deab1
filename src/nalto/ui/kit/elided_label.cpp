#include "nalto/ui/kit/elided_label.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>
#include <cmath>
#include <utility>

namespace nalto::ui {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text)
{
    m_full = text;
    setAccessibleName(text);
    elide();
}

QSize ElidedLabel::sizeHint() const
{
    QString line = m_full;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QMargins margins = contentsMargins();
    // The whole text's width rounded up, not to the nearest pixel: a width rounded down would have
    // the text cut by the fraction of a pixel it lacks.
    const int whole = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(line)));
    return {whole + margins.left() + margins.right() + 2 * margin(), QLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        elide();
}

void ElidedLabel::elide()
{
    QString line = m_full;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const int room = std::max(contentsRect().width(), 1);
    const QString shown = fontMetrics().elidedText(line, Qt::ElideRight, room);
    const bool wasElided = std::exchange(m_elided, shown != line);
    if (shown != text())
        setText(shown);
    // Rich text in a tooltip wraps at a readable width; the text itself is escaped, never markup, and
    // keeps its own spaces (a time's narrow space too).
    setToolTip(m_elided ? QStringLiteral("<p style=\"white-space:pre-wrap\">") + m_full.toHtmlEscaped() +
                              QStringLiteral("</p>")
                        : QString());
    if (m_elided != wasElided)
        emit elisionChanged(m_elided);
}

} // namespace nalto::ui
