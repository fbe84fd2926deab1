#include "nalto/ui/kit/banner.h"

#include "nalto/ui/kit/view_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace nalto::ui {

namespace {

constexpr int bannerInset = 12;
constexpr int bannerRadius = 8;
constexpr int noticeSpacing = 6;
constexpr int noticeMinimumGap = 8;

// Every control of the caller's widget in a smaller font: the small and mini control sizes.
void shrinkControls(QWidget* actions, qreal points)
{
    actions->setFont(smallerFont(actions->font(), points));
}

} // namespace

NoticeRow::NoticeRow(const QString& message, QWidget* parent) : QFrame(parent), m_message(new QLabel(message, this))
{
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

QString NoticeRow::message() const
{
    return m_message->text();
}

Banner::Banner(const QString& systemImage, const QColor& tint, const QString& message, QWidget* actions,
               QWidget* parent)
    : NoticeRow(message, parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(bannerInset, bannerInset, bannerInset, bannerInset);
    row->setAlignment(Qt::AlignTop);
    const QFont callout = smallerFont(font(), 1);
    row->addWidget(symbolLabel(systemImage, tint, callout, this), 0, Qt::AlignTop);
    m_message->setFont(callout);
    row->addWidget(m_message, 1, Qt::AlignTop);
    if (actions) {
        shrinkControls(actions, 1);
        row->addWidget(actions, 0, Qt::AlignTop);
    }
}

void Banner::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A faint fill of the text colour: the quaternary fill at half strength.
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.05);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), bannerRadius, bannerRadius);
    painter.fillPath(shape, fill);
    painter.end();
    QFrame::paintEvent(event);
}

CardNotice::CardNotice(const QString& systemImage, const QColor& tint, const QString& message, QWidget* actions,
                       QWidget* parent)
    : NoticeRow(message, parent)
{
    setFont(smallerFont(font(), 2)); // the caption font for the whole row
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(symbolLabel(systemImage, tint, font(), this), 0, Qt::AlignTop);
    row->addSpacing(noticeSpacing);
    setInk(m_message, Ink::secondary);
    m_message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(m_message, 1, Qt::AlignTop);
    row->addSpacing(noticeMinimumGap);
    if (actions) {
        shrinkControls(actions, 1);
        row->addWidget(actions, 0, Qt::AlignTop);
    }
}

} // namespace nalto::ui
