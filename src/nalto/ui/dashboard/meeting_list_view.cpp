#include "nalto/ui/dashboard/meeting_list_view.h"

#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/state/meeting_list_model.h"
#include "nalto/ui/state/meeting_row_texts.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

namespace nalto::ui {

using ui::Ink;
using ui::MeetingListModel;
using ui::RowIndicator;

namespace {

constexpr int horizontalPadding = 10;
constexpr int lineSpacing = 2;
constexpr int rowPadding = 2;
constexpr int chevronWidth = 10;
constexpr int symbolSize = 12;

bool isGroup(const QModelIndex& index)
{
    return index.data(MeetingListModel::KindRole).toInt() == int(MeetingListModel::RowKind::group);
}

QFont captionFont(const QFont& base)
{
    return ui::smallerFont(base, 2);
}

QFont caption2Font(const QFont& base)
{
    return ui::smallerFont(base, 3);
}

QFont mediumFont(QFont font)
{
    font.setWeight(QFont::Medium);
    return font;
}

constexpr int firstGroupSpacing = 6;
constexpr int headerBottom = 4;

struct RowShape {
    bool group = false;
    int searchLines = 0; // 0, 1 or 2
    bool counts = false;
    bool first = false;  // the list's first group: space above it
    bool folded = false; // a folded group: no space below it

    int key() const
    {
        return group ? -1 - (first ? 2 : 0) - (folded ? 1 : 0) : searchLines * 2 + (counts ? 1 : 0);
    }
};

// `caption`: the caption font's metrics over the view's font.
RowShape shapeOf(const QModelIndex& index, const MeetingRowDelegate::Caption& caption, int width)
{
    // One answer tells a meeting row's shape: the layout asks every row.
    const QVariant asked = index.data(MeetingListModel::ShapeRole);
    if (!asked.isValid()) {
        if (!isGroup(index))
            return {};
        const QVariant expanded = index.data(MeetingListModel::ExpandedRole);
        return {true, 0, false, index.row() == 0, expanded.isValid() && !expanded.toBool()};
    }
    const int value = asked.toInt();
    RowShape shape;
    // A hit's snippet takes up to two lines; a match reason one.
    const int kind = MeetingListModel::shapeKind(value);
    shape.searchLines = kind > 0 ? 1 : 0;
    if (const qsizetype length = MeetingListModel::shapeTextLength(value); kind == 2 && length > 0) {
        const int room = width - 2 * horizontalPadding;
        // A snippet far longer than the room wraps whatever its letters, so only one near the edge
        // is measured: shaping thousands of snippets would hold up the list's layout.
        const bool surelyLonger = qint64(length) * caption.averageCharWidth > 3 * qint64(room) / 2;
        if (surelyLonger)
            shape.searchLines = 2;
        else if (const QStringList search = index.data(MeetingListModel::SearchLineRole).toStringList();
                 search.size() == 2
                 && caption.metrics.horizontalAdvance(search[0] + QStringLiteral(": ") + search[1]) > room)
            shape.searchLines = 2;
    }
    shape.counts = MeetingListModel::shapeHasCounts(value);
    return shape;
}

QString indicatorSymbol(RowIndicator indicator)
{
    switch (indicator) {
    case RowIndicator::recording:
        return QStringLiteral("record.circle.fill");
    case RowIndicator::hourglass:
        return QStringLiteral("hourglass");
    case RowIndicator::summaryFailed:
        return QStringLiteral("text.badge.xmark");
    case RowIndicator::failed:
        return QStringLiteral("exclamationmark.triangle.fill");
    case RowIndicator::spinner:
    case RowIndicator::none:
        break;
    }
    return {};
}

QColor indicatorTint(RowIndicator indicator, const QPalette& palette)
{
    switch (indicator) {
    case RowIndicator::recording:
        return ui::systemRed();
    case RowIndicator::summaryFailed:
    case RowIndicator::failed:
        return ui::systemOrange();
    default:
        return ui::inkColor(palette, Ink::tertiary);
    }
}

// "<label>: <value>" with the label in medium weight, elided at the tail within `rect`; whether the value
// is cut. Without a painter it only measures.
bool drawLabeled(QPainter* painter, const QRect& rect, const QStringList& labeled, const QFont& font, int lines)
{
    const QFont medium = mediumFont(font);
    const QString label = labeled.value(0) + QStringLiteral(": ");
    const int labelWidth = QFontMetrics(medium).horizontalAdvance(label);
    if (painter) {
        painter->setFont(medium);
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, label);
        painter->setFont(font);
    }
    const QFontMetrics metrics(font);
    QString value = labeled.value(1);
    value.replace(u'\n', u' ');
    if (lines <= 1) {
        const QString shown = metrics.elidedText(value, Qt::ElideRight, rect.width() - labelWidth);
        if (painter)
            painter->drawText(rect.adjusted(labelWidth, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                              shown);
        return shown != value;
    }
    // Two lines: the first after the label, the rest below, elided.
    int fit = value.size();
    while (fit > 0 && metrics.horizontalAdvance(value.left(fit)) > rect.width() - labelWidth)
        fit = value.lastIndexOf(u' ', fit - 1) > 0 ? value.lastIndexOf(u' ', fit - 1) : fit - 1;
    const QString rest = value.mid(fit).trimmed();
    const QString shown = metrics.elidedText(rest, Qt::ElideRight, rect.width());
    if (painter) {
        painter->drawText(rect.adjusted(labelWidth, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          value.left(fit));
        painter->drawText(rect.adjusted(0, metrics.height() + lineSpacing, 0, 0),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
    }
    return shown != rest;
}

} // namespace

// ---- The delegate ------------------------------------------------------------------------------------

QPixmap MeetingRowDelegate::symbol(const QString& name, const QColor& tint, int size, qreal ratio) const
{
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(name).arg(tint.rgba()).arg(size).arg(ratio);
    auto it = m_symbols.constFind(key);
    if (it == m_symbols.constEnd())
        it = m_symbols.insert(key, ui::symbolPixmap(name, tint, size, ratio));
    return *it;
}

const MeetingRowDelegate::Caption& MeetingRowDelegate::caption(const QFont& base) const
{
    if (!m_caption || m_caption->base != base) {
        QFontMetrics metrics(captionFont(base));
        const int average = metrics.averageCharWidth();
        m_caption.emplace(Caption{base, std::move(metrics), average});
    }
    return *m_caption;
}

QSize MeetingRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const RowShape shape = shapeOf(index, caption(option.font), option.rect.width());
    if (const auto it = m_heights.constFind(shape.key()); it != m_heights.constEnd())
        return {option.rect.width(), *it};
    const QFontMetrics title(option.font);
    int height = 0;
    if (shape.group) {
        height = (shape.first ? firstGroupSpacing : 0) + 4 + title.height() + (shape.folded ? 0 : headerBottom);
    } else {
        const QFontMetrics caption(captionFont(option.font));
        height = rowPadding + title.height() + lineSpacing + caption.height();
        height += shape.searchLines * (caption.height() + lineSpacing);
        if (shape.counts)
            height += lineSpacing + QFontMetrics(caption2Font(option.font)).height();
        height += rowPadding + 6;
    }
    m_heights.insert(shape.key(), height);
    return {option.rect.width(), height};
}

void MeetingRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // A meeting deleted a moment ago, before the list heard of it, paints nothing.
    if (!index.data(Qt::DisplayRole).isValid())
        return;
    const QPalette& palette = option.palette;
    QRect rect = option.rect.adjusted(horizontalPadding, 0, -horizontalPadding, 0);
    painter->save();
    if (isGroup(index)) {
        const RowShape shape = shapeOf(index, caption(option.font), option.rect.width());
        rect.adjust(0, shape.first ? firstGroupSpacing : 0, 0, shape.folded ? 0 : -headerBottom);
        // The count and the chevron sit as far from the list's trailing edge as the title sits from its
        // leading edge, whatever indents the row.
        if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) {
            const int listWidth = view->viewport()->width();
            if (listWidth > 0 && rect.width() > 0)
                rect.setRight(rect.right() - std::max(0, rect.left() - (listWidth - (rect.right() + 1))));
        }
        const QVariant expanded = index.data(MeetingListModel::ExpandedRole);
        const QString count = QString::number(index.data(MeetingListModel::CountRole).toInt());
        QFont countFont = option.font;
        countFont.setStyleHint(QFont::Monospace);
        const QFontMetrics metrics(option.font);
        int right = rect.right();
        if (expanded.isValid()) {
            const QRect chevron(right - chevronWidth + 1, rect.center().y() - chevronWidth / 2, chevronWidth, chevronWidth);
            const QPixmap chevronSymbol = symbol(QStringLiteral("chevron.right"), ui::inkColor(palette, Ink::tertiary),
                                                 chevronWidth, painter->device()->devicePixelRatioF());
            painter->translate(chevron.center());
            if (expanded.toBool())
                painter->rotate(90);
            painter->drawPixmap(QRect(-chevronWidth / 2, -chevronWidth / 2, chevronWidth, chevronWidth), chevronSymbol);
            painter->resetTransform();
            right -= chevronWidth + 6;
        }
        painter->setPen(ui::inkColor(palette, Ink::tertiary));
        painter->setFont(option.font);
        const int countWidth = metrics.horizontalAdvance(count);
        painter->drawText(QRect(right - countWidth + 1, rect.top(), countWidth, rect.height()),
                          Qt::AlignRight | Qt::AlignVCenter, count);
        painter->setPen(palette.color(QPalette::Text));
        QFont titleFont = option.font;
        titleFont.setWeight(QFont::DemiBold);
        painter->setFont(titleFont);
        painter->drawText(QRect(rect.left(), rect.top(), right - countWidth - 6 - rect.left(), rect.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QFontMetrics(titleFont).elidedText(index.data().toString(), Qt::ElideRight,
                                                             right - countWidth - 6 - rect.left()));
        painter->restore();
        return;
    }

    const bool selected = option.state.testFlag(QStyle::State_Selected);
    if (selected) {
        QStyleOptionViewItem panel = option;
        panel.rect = option.rect.adjusted(4, 1, -4, -1);
        QApplication::style()->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, option.widget);
    }
    const QColor text = selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
    const auto ink = [&](Ink level) { return selected ? text : ui::inkColor(palette, level); };
    const QFontMetrics titleMetrics(option.font);
    const QFont caption = captionFont(option.font);
    const QFontMetrics captionMetrics(caption);
    int y = rect.top() + rowPadding + 3;
    const qreal ratio = painter->device()->devicePixelRatioF();

    // First line: title, paperclip, status.
    int right = rect.right();
    const auto indicator = RowIndicator(index.data(MeetingListModel::IndicatorRole).toInt());
    if (indicator == RowIndicator::spinner) {
        const QRect spin(right - symbolSize + 1, y + (titleMetrics.height() - symbolSize) / 2, symbolSize, symbolSize);
        painter->setPen(QPen(ink(Ink::tertiary), 1.6, Qt::SolidLine, Qt::RoundCap));
        painter->setRenderHint(QPainter::Antialiasing);
        painter->drawArc(spin.adjusted(1, 1, -1, -1), 90 * 16, 270 * 16);
        right -= symbolSize + 4;
    } else if (const QString name = indicatorSymbol(indicator); !name.isEmpty()) {
        const QColor tint = selected && indicator == RowIndicator::hourglass ? text : indicatorTint(indicator, palette);
        painter->drawPixmap(QRect(right - symbolSize + 1, y + (titleMetrics.height() - symbolSize) / 2, symbolSize,
                                  symbolSize),
                            symbol(name, tint, symbolSize, ratio));
        right -= symbolSize + 4;
    }
    if (index.data(MeetingListModel::HasAttachmentsRole).toBool()) {
        painter->drawPixmap(QRect(right - symbolSize + 1, y + (titleMetrics.height() - symbolSize) / 2, symbolSize,
                                  symbolSize),
                            symbol(QStringLiteral("paperclip"), ink(Ink::tertiary), symbolSize, ratio));
        right -= symbolSize + 4;
    }
    painter->setPen(text);
    painter->setFont(option.font);
    painter->drawText(QRect(rect.left(), y, right - rect.left(), titleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      titleMetrics.elidedText(index.data().toString(), Qt::ElideRight, right - rect.left()));
    y += titleMetrics.height() + lineSpacing;

    // Detail line.
    painter->setFont(caption);
    painter->setPen(ink(Ink::secondary));
    painter->drawText(QRect(rect.left(), y, rect.width(), captionMetrics.height()),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      captionMetrics.elidedText(index.data(MeetingListModel::DetailLineRole).toString(), Qt::ElideRight,
                                                rect.width()));
    y += captionMetrics.height() + lineSpacing;

    // Search and counts lines.
    const RowShape shape = shapeOf(index, this->caption(option.font), option.rect.width());
    if (shape.searchLines > 0) {
        drawLabeled(painter, QRect(rect.left(), y, rect.width(), shape.searchLines * (captionMetrics.height() + lineSpacing)),
                    index.data(MeetingListModel::SearchLineRole).toStringList(), caption, shape.searchLines);
        y += shape.searchLines * (captionMetrics.height() + lineSpacing);
    }
    if (shape.counts) {
        const QFont caption2 = caption2Font(option.font);
        painter->setFont(caption2);
        painter->setPen(ink(Ink::tertiary));
        painter->drawText(QRect(rect.left(), y, rect.width(), QFontMetrics(caption2).height()),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          QFontMetrics(caption2).elidedText(index.data(MeetingListModel::CountsLineRole).toString(),
                                                            Qt::ElideRight, rect.width()));
    }
    painter->restore();
}

QStringList MeetingRowDelegate::cutTexts(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (isGroup(index) || !index.data(Qt::DisplayRole).isValid())
        return {};
    // The room each line has, as paint() gives it.
    const int width = option.rect.width() - 2 * horizontalPadding;
    int titleRoom = width;
    if (index.data(MeetingListModel::IndicatorRole).toInt() != int(RowIndicator::none))
        titleRoom -= symbolSize + 4;
    if (index.data(MeetingListModel::HasAttachmentsRole).toBool())
        titleRoom -= symbolSize + 4;
    QStringList cut;
    const auto check = [&cut](const QString& text, const QFont& font, int room) {
        if (!text.isEmpty() && QFontMetrics(font).horizontalAdvance(text) > room)
            cut << text;
    };
    check(index.data().toString(), option.font, titleRoom);
    check(index.data(MeetingListModel::DetailLineRole).toString(), captionFont(option.font), width);
    const RowShape shape = shapeOf(index, caption(option.font), option.rect.width());
    if (shape.searchLines > 0) {
        const QStringList labeled = index.data(MeetingListModel::SearchLineRole).toStringList();
        if (drawLabeled(nullptr, QRect(0, 0, width, 1), labeled, captionFont(option.font), shape.searchLines))
            cut << labeled.value(0) + QStringLiteral(": ") + labeled.value(1);
    }
    if (shape.counts)
        check(index.data(MeetingListModel::CountsLineRole).toString(), caption2Font(option.font), width);
    return cut;
}

bool MeetingRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index)
{
    if (!event || event->type() != QEvent::ToolTip || isGroup(index))
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // The status mark has its own tooltip; the rest of the row the meeting's. Names from invitations
    // and AI apps are escaped, so they read as typed.
    const QRect rect = option.rect.adjusted(horizontalPadding, 0, -horizontalPadding, 0);
    QString tip = index.data(Qt::ToolTipRole).toString();
    const int firstLine = rect.top() + rowPadding + 3 + QFontMetrics(option.font).height();
    const QString statusTip = index.data(MeetingListModel::IndicatorTipRole).toString();
    if (event->pos().x() > rect.right() - symbolSize - 2 && event->pos().y() <= firstLine && !statusTip.isEmpty())
        tip = statusTip;
    else if (event->pos().x() > rect.right() - 2 * symbolSize - 6 && event->pos().y() <= firstLine &&
             index.data(MeetingListModel::HasAttachmentsRole).toBool())
        tip = QStringLiteral("Has attachments");
    else if (const QStringList cut = cutTexts(option, index); !cut.isEmpty())
        // The lines cut with "…" read whole above the meeting's own help.
        tip = (cut + QStringList{tip}).join(u'\n').trimmed();
    if (tip.isEmpty())
        return false;
    QToolTip::showText(event->globalPos(),
                       QStringLiteral("<p style='white-space:pre'>%1</p>").arg(tip.toHtmlEscaped()), view,
                       option.rect);
    return true;
}

// ---- The view ----------------------------------------------------------------------------------------

MeetingListView::MeetingListView(ui::MeetingListModel& model, ui::DashboardState& dashboard,
                                 bool animated, QWidget* parent)
    : QTreeView(parent), m_model(model), m_dashboard(dashboard)
{
    setObjectName(QStringLiteral("meetingList"));
    setAccessibleName(QStringLiteral("Meetings"));
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(0);
    setUniformRowHeights(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setAnimated(animated);
    setMouseTracking(true);
    setItemDelegate(new MeetingRowDelegate(this));
    setModel(&model);

    connect(&model, &MeetingListModel::expansionChanged, this, &MeetingListView::followExpansion);
    // Once the list is derived again, not for each group it gained: each pass lays every row out. A
    // selected meeting that a search or filter hid and now shows again is selected again.
    connect(&model, &MeetingListModel::listChanged, this, [this] {
        followDateFilter();
        followExpansion();
        followSelection();
    });
    connect(&model, &QAbstractItemModel::modelReset, this, [this] {
        followDateFilter();
        followExpansion();
        followSelection();
    });
    connect(&model, &MeetingListModel::scrollToMeeting, this, [this](const QUuid& id) {
        // After the list has laid out the new selection.
        QTimer::singleShot(0, this, [this, id] {
            const QModelIndex row = m_model.indexOf(id);
            if (row.isValid())
                scrollTo(row, QAbstractItemView::EnsureVisible);
        });
    });
    connect(&model, &MeetingListModel::scrollToFirstGroup, this, [this] {
        if (m_model.rowCount() > 0)
            scrollTo(m_model.index(0, 0), QAbstractItemView::PositionAtTop);
    });
    connect(&dashboard.navigation(), &DashboardNavigation::selectionChanged, this, &MeetingListView::followSelection);
    followDateFilter();
    followExpansion();
    followSelection();
}

void MeetingListView::followDateFilter()
{
    // A day filter leaves one group, and the filter's label above the list already names its day: the
    // list shows that group's meetings with no header of their own.
    const auto& filter = m_dashboard.list().dateFilter();
    const bool dayFilter = filter && filter->kind == MeetingDateFilter::Kind::day && m_model.rowCount() == 1;
    const QModelIndex root = dayFilter ? m_model.index(0, 0) : QModelIndex();
    if (rootIndex() != root)
        setRootIndex(root);
}

void MeetingListView::followExpansion()
{
    // Folding first: while a layout is pending the view only notes it, and the spans below lay the
    // list out once with every group as it should be.
    for (int row = 0; row < m_model.rowCount(); ++row) {
        const QModelIndex group = m_model.index(row, 0);
        const bool open = m_model.isExpanded(row).value_or(true);
        if (isExpanded(group) != open)
            setExpanded(group, open);
    }
    // Setting a span lays the whole list out at once: only a new group's header needs it.
    for (int row = 0; row < m_model.rowCount(); ++row)
        if (!isFirstColumnSpanned(row, {}))
            setFirstColumnSpanned(row, {}, true);
}

void MeetingListView::followSelection()
{
    const auto& selection = m_dashboard.navigation().selection();
    const QModelIndex row = selection && selection->kind == ui::Destination::Kind::session
                                ? m_model.indexOf(selection->session)
                                : QModelIndex();
    m_followingState = true;
    if (row.isValid()) {
        if (!selectionModel()->isSelected(row))
            selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
    } else {
        selectionModel()->clearSelection();
    }
    m_followingState = false;
}

void MeetingListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QTreeView::selectionChanged(selected, deselected);
    if (m_followingState || selected.indexes().isEmpty())
        return;
    const QUuid id = selected.indexes().front().data(MeetingListModel::MeetingIDRole).toUuid();
    if (id.isNull())
        return;
    const auto destination = ui::Destination::meeting(id);
    if (m_dashboard.navigation().selection() == destination)
        return;
    m_dashboard.navigation().setSelection(destination,
                             m_arrowKey ? ui::SelectionSource::arrowKey : ui::SelectionSource::other);
}

QModelIndex MeetingListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    QModelIndex next = QTreeView::moveCursor(action, modifiers);
    if (action != MoveUp && action != MoveDown)
        return next;
    const QModelIndex start = currentIndex();
    // From a header, or onto one: go on in the same direction until a meeting row.
    for (int guard = 0; next.isValid() && isGroup(next) && guard < m_model.rowCount() * 2 + 2; ++guard) {
        const QModelIndex further = action == MoveDown ? indexBelow(next) : indexAbove(next);
        if (!further.isValid())
            return start;
        next = further;
    }
    return next;
}

void MeetingListView::toggle(const QModelIndex& group, Qt::KeyboardModifiers modifiers)
{
    const auto expanded = m_model.isExpanded(group.row());
    if (!expanded)
        return;
    // The window manager often takes Alt-click, so Ctrl-click folds every group too.
    if (modifiers & (Qt::AltModifier | Qt::ControlModifier))
        m_model.setAll(!*expanded);
    else
        m_model.setExpanded(group.row(), !*expanded);
}

void MeetingListView::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && isGroup(index))
        return; // a header is no selection; its click folds on release
    QTreeView::mousePressEvent(event);
}

void MeetingListView::mouseReleaseEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid() && isGroup(index)) {
        toggle(index, event->modifiers());
        return;
    }
    QTreeView::mouseReleaseEvent(event);
}

QMenu* MeetingListView::popUpMeetingMenu(const QUuid& meeting, const QPoint& globalPos)
{
    if (!m_meetingMenu)
        return nullptr;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_meetingMenu(*menu, meeting);
    if (menu->isEmpty()) {
        delete menu;
        return nullptr;
    }
    menu->popup(globalPos);
    return menu;
}

void MeetingListView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid() && !isGroup(index)) {
        popUpMeetingMenu(index.data(MeetingListModel::MeetingIDRole).toUuid(), event->globalPos());
        return;
    }
    if (!index.isValid() || !isGroup(index) || !m_model.isExpanded(index.row()))
        return;
    QMenu menu(this);
    menu.addAction(QStringLiteral("Expand All"), this, [this] { m_model.setAll(true); });
    menu.addAction(QStringLiteral("Collapse All"), this, [this] { m_model.setAll(false); });
    menu.exec(event->globalPos());
}

void MeetingListView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        emit copyRequested();
        return;
    }
    if (event->matches(QKeySequence::Delete)) {
        emit deleteRequested();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        m_dashboard.navigation().setSelection(ui::Destination::today());
        m_dashboard.setTodayEvent(std::nullopt);
        return;
    }
    m_arrowKey = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down;
    QTreeView::keyPressEvent(event);
    m_arrowKey = false;
}

} // namespace nalto::ui
