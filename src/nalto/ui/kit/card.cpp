#include "nalto/ui/kit/card.h"

#include "nalto/ui/kit/view_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace nalto::ui {

Card::Card(const QString& title, const QString& systemImage, QWidget* content, QWidget* accessory, QWidget* parent)
    : QFrame(parent), m_content(content), m_accessory(accessory)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    const QFont headerFont = [&] {
        QFont f = ui::smallerFont(font(), 0.5);
        f.setWeight(QFont::DemiBold);
        return f;
    }();
    header->addWidget(ui::symbolLabel(systemImage, ui::inkColor(palette(), ui::Ink::secondary),
                                             headerFont, this));
    m_title = new QLabel(title, this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(headerFont);
    ui::setInk(m_title, ui::Ink::secondary);
    header->addWidget(m_title);
    header->addStretch(1);
    if (m_accessory)
        header->addWidget(m_accessory);
    column->addLayout(header);
    if (m_content)
        column->addWidget(m_content);
}

void paintCardFill(QWidget& widget, double share, qreal radius)
{
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = ui::inkColor(widget.palette(), ui::Ink::quaternary);
    fill.setAlphaF(fill.alphaF() * share);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(widget.rect()), radius, radius);
}

void Card::paintEvent(QPaintEvent* event)
{
    paintCardFill(*this, 0.4, 10);
    QFrame::paintEvent(event);
}

} // namespace nalto::ui
