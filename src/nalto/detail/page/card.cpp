#include "nalto/detail/page/card.h"

#include "nalto/dashboard/view_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace nalto::detail {

Card::Card(const QString& title, const QString& systemImage, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("card"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 14);
    column->setSpacing(10);
    m_header = new QHBoxLayout;
    m_header->setSpacing(6);
    const QFont headline = dashboard::largerFont(font(), 0, QFont::DemiBold);
    m_header->addWidget(dashboard::symbolLabel(systemImage, dashboard::inkColor(palette(), dashboard::Ink::secondary),
                                               headline, this));
    m_title = new QLabel(title, this);
    m_title->setFont(headline);
    m_header->addWidget(m_title);
    m_header->addStretch(1);
    column->addLayout(m_header);
    m_content = new QVBoxLayout;
    m_content->setSpacing(6);
    column->addLayout(m_content);
    column->addStretch(1);
    setAccessibleName(title);
}

void Card::setAccessory(QWidget* accessory)
{
    delete m_accessory;
    m_accessory = accessory;
    if (accessory)
        m_header->addWidget(accessory, 0, Qt::AlignRight | Qt::AlignVCenter);
}

} // namespace nalto::detail
