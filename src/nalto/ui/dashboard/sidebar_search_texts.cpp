#include "nalto/ui/dashboard/sidebar_search_texts.h"

#include "nalto/ui/kit/count_texts.h"
#include "nalto/ui/kit/elided_label.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace nalto::ui {

std::optional<QString> emptyListText(const EmptyListState& state)
{
    if (state.hasGroups || state.storeEmpty)
        return std::nullopt;
    if (state.indexingNotice)
        return QStringLiteral("Nothing matches yet.");
    if (state.searching)
        return QStringLiteral("Nothing matches.");
    if (state.monthFilter)
        return QStringLiteral("No meetings in this month.");
    if (state.dayFilter)
        return QStringLiteral("No meetings on this day.");
    return QStringLiteral("No meetings yet.");
}

SidebarSearchHeader::SidebarSearchHeader(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("searchHeader"));
    setFont(ui::smallerFont(font(), 1));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(6);
    m_symbol = new QLabel(this);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    m_title = new ui::ElidedLabel(this);
    row->addWidget(m_title, 1, Qt::AlignVCenter);
    m_count = new QLabel(this);
    m_count->setTextFormat(Qt::PlainText);
    QFont digits = m_count->font();
    // Digits of one width, so the count does not jitter as it changes.
    digits.setStyleHint(QFont::Monospace);
    digits.setFamilies({QStringLiteral("monospace")});
    m_count->setFont(digits);
    ui::setInk(m_count, ui::Ink::secondary);
    row->addWidget(m_count, 0, Qt::AlignVCenter);
    m_showAll = new QToolButton(this);
    m_showAll->setAutoRaise(true);
    m_showAll->setToolTip(QStringLiteral("Show all meetings"));
    m_showAll->setAccessibleName(QStringLiteral("Show all meetings"));
    connect(m_showAll, &QToolButton::clicked, this, &SidebarSearchHeader::showAllRequested);
    row->addWidget(m_showAll, 0, Qt::AlignVCenter);
    refreshSymbol();
    hide();
}

void SidebarSearchHeader::setState(const std::optional<QString>& filterLabel, bool searching, int count)
{
    const bool filtered = filterLabel.has_value();
    const bool symbolChanged = filtered != m_filtered;
    m_filtered = filtered;
    m_title->setFullText(filtered ? *filterLabel : QStringLiteral("Results"));
    m_count->setText(ui::matchCountLabel(count, count, searching));
    m_showAll->setVisible(filtered && !searching);
    if (symbolChanged)
        refreshSymbol();
    setVisible(filtered || searching);
    update();
}

const QString& SidebarSearchHeader::title() const
{
    return m_title->fullText();
}

QString SidebarSearchHeader::countText() const
{
    return m_count->text();
}

void SidebarSearchHeader::refreshSymbol()
{
    if (!m_symbol)
        return;
    const QColor tint = ui::inkColor(palette(), ui::Ink::secondary);
    const int size = fontMetrics().height();
    m_symbol->setPixmap(ui::symbolPixmap(m_filtered ? QStringLiteral("calendar") : QStringLiteral("magnifyingglass"),
                                                tint, size, devicePixelRatioF()));
    m_showAll->setIcon(QIcon(ui::symbolPixmap(QStringLiteral("xmark"), tint, size, devicePixelRatioF())));
}

void SidebarSearchHeader::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!m_filtered)
        return;
    // Under a date filter the row sits on a faint rounded plate.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = ui::inkColor(palette(), ui::Ink::quaternary);
    fill.setAlphaF(fill.alphaF() * 0.5f);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    painter.fillPath(plate, fill);
}

void SidebarSearchHeader::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        refreshSymbol();
}

IndexingNotice::IndexingNotice(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("indexingNotice"));
    const QFont caption = ui::smallerFont(font(), 2);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(6);
    row->addWidget(ui::symbolLabel(QStringLiteral("hourglass"),
                                          ui::inkColor(palette(), ui::Ink::secondary), caption, this));
    auto* label = new QLabel(text, this);
    label->setTextFormat(Qt::PlainText);
    label->setFont(caption);
    label->setWordWrap(true);
    ui::setInk(label, ui::Ink::secondary);
    row->addWidget(label, 1);
    setToolTip(help);
    label->setToolTip(help);
    setAccessibleName(text);
    setAccessibleDescription(help);
}

} // namespace nalto::ui
