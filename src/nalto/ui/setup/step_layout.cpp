#include "nalto/ui/setup/step_layout.h"

#include "nalto/ui/kit/app_icon.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace nalto::ui {

namespace {

QLabel* imageLabel(const QPixmap& pixmap, int frameHeight, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(pixmap);
    label->setAlignment(Qt::AlignCenter);
    label->setFixedHeight(frameHeight);
    label->setAccessibleName(QString());
    return label;
}

} // namespace

QLabel* StepLayout::centredText(const QString& text, int width, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setMaximumWidth(width);
    return label;
}

QHBoxLayout* StepLayout::centredRow(QWidget* widget, bool widens)
{
    // Not an aligned item of a column: a column works out the height of an aligned item for the whole
    // width, and a text narrower than that would lose its last lines.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    row->addWidget(widget, widens ? 1000 : 0);
    row->addStretch(1);
    return row;
}

StepLayout::StepLayout(Fields fields, QWidget* content, QWidget* parent)
    : QWidget(parent), m_fields(std::move(fields)), m_content(content)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (!m_fields.fills)
        column->addStretch(1);

    auto* header = new QVBoxLayout;
    header->setSpacing(headerSpacing);
    const qreal ratio = devicePixelRatioF();
    if (m_fields.appIcon) {
        const QPixmap pixmap = ui::appIcon().pixmap(QSize(appIconSize, appIconSize), ratio);
        m_image = imageLabel(pixmap, appIconSize, this);
    } else if (m_fields.symbol) {
        const QPixmap pixmap =
            ui::symbolPixmap(*m_fields.symbol, ui::accentColor(palette()), symbolSize, ratio);
        m_image = imageLabel(pixmap, symbolFrame, this);
    }
    if (m_image)
        header->addWidget(m_image);

    m_title = centredText(m_fields.title, QWIDGETSIZE_MAX, this);
    m_title->setFont(ui::largerFont(font(), 8, QFont::DemiBold));
    header->addWidget(m_title);
    if (m_fields.detail) {
        m_detail = centredText(*m_fields.detail, detailWidth, this);
        m_detail->setFont(ui::largerFont(font(), 2, QFont::Normal));
        ui::setInk(m_detail, ui::Ink::secondary);
        header->addLayout(centredRow(m_detail, true));
    }
    column->addLayout(header);
    column->addSpacing(headerGap);

    if (m_content) {
        m_content->setParent(this);
        column->addWidget(m_content, m_fields.fills ? 1 : 0);
    } else if (m_fields.fills) {
        column->addStretch(1);
    }
    if (!m_fields.fills)
        column->addStretch(1);
}

StepDots::StepDots(FirstRun::Step current, QWidget* parent) : QWidget(parent), m_current(current)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(accessibleText(m_current));
}

QString StepDots::accessibleText(FirstRun::Step step)
{
    return tr("Step %1 of %2").arg(int(step) + 1).arg(FirstRun::allSteps.size());
}

void StepDots::setCurrent(FirstRun::Step current)
{
    if (current == m_current)
        return;
    m_current = current;
    setAccessibleName(accessibleText(m_current));
    update();
}

QSize StepDots::sizeHint() const
{
    const int count = int(FirstRun::allSteps.size());
    return {count * dotSize + (count - 1) * spacing, dotSize};
}

void StepDots::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor other = ui::inkColor(palette(), ui::Ink::secondary);
    other.setAlphaF(other.alphaF() * 0.35);
    const int top = (height() - dotSize) / 2;
    for (const FirstRun::Step step : FirstRun::allSteps) {
        painter.setBrush(step == m_current ? ui::accentColor(palette()) : other);
        painter.drawEllipse(QRectF(int(step) * (dotSize + spacing), top, dotSize, dotSize));
    }
}

} // namespace nalto::ui
