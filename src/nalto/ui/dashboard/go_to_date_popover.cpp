#include "nalto/ui/dashboard/go_to_date_popover.h"

#include "nalto/ui/kit/elided_label.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/view_style.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace nalto::ui {

namespace {

using ui::GoToDateModel;
using ui::Ink;

// A day cell is 30 px high, with 2 px between the weeks.
constexpr int cellHeight = 30;
constexpr int rowGap = 2;

QFont captionFont(const QFont& base)
{
    return ui::smallerFont(base, 2);
}

// The month title: as wide as its whole text when there is room, cut with "…" when the buttons beside it
// need the room.
class TitleLabel : public ui::ElidedLabel {
public:
    explicit TitleLabel(QWidget* parent) : ElidedLabel(parent)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

    QSize sizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(fullText()) + 2, ElidedLabel::sizeHint().height()};
    }
    QSize minimumSizeHint() const override { return {0, ElidedLabel::minimumSizeHint().height()}; }
};

// The weekday names over the columns, drawn, not announced: the cells' captions already name the day.
class WeekdayHeader : public QWidget {
public:
    WeekdayHeader(QStringList names, QWidget* parent) : QWidget(parent), m_names(std::move(names))
    {
        QFont small = ui::smallerFont(font(), 3);
        small.setWeight(QFont::Medium);
        setFont(small);
        setFixedHeight(fontMetrics().height());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(ui::inkColor(palette(), Ink::tertiary));
        const int count = int(m_names.size());
        for (int column = 0; column < count; ++column) {
            const int left = width() * column / count;
            const int right = width() * (column + 1) / count;
            painter.drawText(QRect(left, 0, right - left, height()), Qt::AlignCenter, m_names[column]);
        }
    }

private:
    QStringList m_names;
};

// A day: its number over a dot that shows it has meetings, on a rounded field while it has the focus.
class DayDelegate : public QStyledItemDelegate {
public:
    // Draws in the palette of `inks`: the grid's own clears the highlight the view paints under a
    // selected cell, and dims the days the view counts as disabled.
    DayDelegate(const QWidget* inks, QObject* parent) : QStyledItemDelegate(parent), m_inks(inks) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QDateTime day = index.data(GoToDateModel::DayRole).toDateTime();
        if (!day.isValid())
            return;
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        const QPalette& palette = m_inks->palette();
        const bool today = index.data(GoToDateModel::IsTodayRole).toBool();
        const int count = index.data(GoToDateModel::CountRole).toInt();
        const QRect cell = option.rect.adjusted(0, 0, 0, -rowGap);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // What the day's number stands on: the popover, or the focused day's field over it.
        QColor ground = palette.color(QPalette::Window);
        if (index.data(GoToDateModel::IsFocusedRole).toBool()) {
            QColor fill = view && view->hasFocus() ? ui::accentColor(palette)
                                                   : ui::inkColor(palette, Ink::secondary);
            fill.setAlphaF(view && view->hasFocus() ? 0.18 : 0.12);
            QPainterPath field;
            field.addRoundedRect(QRectF(cell).adjusted(1, 0, -1, 0), 6, 6);
            painter->fillPath(field, fill);
            ground = ui::mixedColor(ground, fill, fill.alphaF());
        }
        QFont number = ui::smallerFont(option.font, 1);
        number.setWeight(today ? QFont::DemiBold : QFont::Normal);
        const QFontMetrics metrics(number);
        const int dot = 4;
        const int contentHeight = metrics.height() + 2 + dot;
        const int top = cell.top() + (cell.height() - contentHeight) / 2;
        const QColor ink = today ? ui::accentTextColor(palette, ground)
                                 : ui::inkColor(palette, count > 0 ? Ink::primary : Ink::tertiary);
        painter->setFont(number);
        painter->setPen(ink);
        painter->drawText(QRect(cell.left(), top, cell.width(), metrics.height()), Qt::AlignCenter,
                          index.data(Qt::DisplayRole).toString());
        if (count > 0) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(ui::accentColor(palette));
            painter->drawEllipse(QRectF(cell.center().x() - dot / 2.0 + 0.5, top + metrics.height() + 2, dot, dot));
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {option.rect.width(), cellHeight + rowGap};
    }

private:
    const QWidget* m_inks;
};

// The day grid: the popover's keys go to its model first; what it leaves goes on to the window. The
// pointer's way over the cells sets the hovered day.
class DayGrid : public QTableView {
public:
    DayGrid(GoToDateModel& model, std::function<void(const GoToDateModel::Outcome&)> follow, QWidget* parent)
        : QTableView(parent), m_model(model), m_follow(std::move(follow))
    {
        setModel(&model);
        setItemDelegate(new DayDelegate(parent, this));
        QPalette clear = palette();
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            clear.setColor(group, QPalette::Highlight, Qt::transparent);
        setPalette(clear);
        horizontalHeader()->hide();
        verticalHeader()->hide();
        horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        verticalHeader()->setMinimumSectionSize(cellHeight + rowGap);
        verticalHeader()->setDefaultSectionSize(cellHeight + rowGap);
        setShowGrid(false);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setSelectionBehavior(QAbstractItemView::SelectItems);
        setTabKeyNavigation(false);
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(QStringLiteral("Days"));
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        connect(this, &QAbstractItemView::entered, this, [this](const QModelIndex& index) {
            hover(index.data(GoToDateModel::DayRole).toDateTime());
        });
        connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
            // A day without meetings is a disabled button: a click on it does nothing.
            if (index.data(GoToDateModel::CountRole).toInt() > 0)
                m_follow(m_model.pickDay(index.data(GoToDateModel::DayRole).toDateTime()));
        });
    }

    QSize sizeHint() const override { return {QTableView::sizeHint().width(), rowsHeight()}; }
    QSize minimumSizeHint() const override { return {0, rowsHeight()}; }

protected:
    // The selection is the focused day's alone: clicks and keys never select by themselves.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex&, const QEvent*) const override
    {
        return QItemSelectionModel::NoUpdate;
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        const GoToDateModel::Outcome outcome = m_model.key(event->key(), event->modifiers(), event->text());
        event->setAccepted(outcome.handled);
        if (outcome.handled)
            m_follow(outcome);
    }

    bool viewportEvent(QEvent* event) override
    {
        if (event->type() == QEvent::Leave)
            hover({});
        return QTableView::viewportEvent(event);
    }

    void focusInEvent(QFocusEvent* event) override
    {
        QTableView::focusInEvent(event);
        viewport()->update();
    }

    void focusOutEvent(QFocusEvent* event) override
    {
        QTableView::focusOutEvent(event);
        viewport()->update();
    }

private:
    int rowsHeight() const { return m_model.rowCount() * (cellHeight + rowGap); }

    // The pointer is over `day` (none: over no day): the day it left is left first, which leaves the
    // new one alone.
    void hover(const QDateTime& day)
    {
        const QDateTime left = std::exchange(m_hovered, day);
        if (day.isValid())
            m_model.enterDay(day);
        if (left.isValid() && left != day)
            m_model.leaveDay(left);
    }

    GoToDateModel& m_model;
    std::function<void(const GoToDateModel::Outcome&)> m_follow;
    QDateTime m_hovered;
};

QIcon symbolIcon(const QString& symbol, const QColor& tint, int size, qreal ratio)
{
    return QIcon(ui::symbolPixmap(symbol, tint, size, ratio));
}

QToolButton* chevron(const QString& symbol, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(symbolIcon(symbol, parent->palette().color(QPalette::ButtonText), 14, parent->devicePixelRatioF()));
    button->setAccessibleName(name);
    return button;
}

} // namespace

GoToDatePopover::GoToDatePopover(ui::DayCounts counts, const QDateTime& today, const QDateTime& openOn,
                                 MonthGrid::Calendar calendar, Actions actions, QWidget* parent)
    : QFrame(parent, Qt::Popup),
      m_model(new ui::GoToDateModel(std::move(counts), today, openOn, std::move(calendar), this)),
      m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("goToDate"));
    setAccessibleName(QStringLiteral("Go to Date"));
    setFrameShape(QFrame::StyledPanel);
    setAttribute(Qt::WA_NoMouseReplay);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);

    // The header row: the month title, then the month steps around "Today".
    auto* header = m_header = new QHBoxLayout;
    header->setSpacing(4);
    m_month = new ui::RowButton(this);
    auto* face = new QHBoxLayout(m_month);
    face->setContentsMargins(0, 0, 0, 0);
    face->setSpacing(3);
    // A long month name gives way to the buttons beside it.
    m_monthLabel = new TitleLabel(m_month);
    QFont headline = font();
    headline.setWeight(QFont::DemiBold);
    m_monthLabel->setFont(headline);
    m_monthLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont filterFont = captionFont(font());
    filterFont.setWeight(QFont::DemiBold);
    QLabel* filter = ui::symbolLabel(QStringLiteral("line.3.horizontal.decrease"),
                                            ui::inkColor(palette(), Ink::secondary), filterFont, m_month);
    filter->setAttribute(Qt::WA_TransparentForMouseEvents);
    face->addWidget(m_monthLabel);
    face->addWidget(filter);
    m_month->installEventFilter(this);
    connect(m_month, &QAbstractButton::clicked, this, [this] { follow(m_model->pickMonth()); });
    header->addWidget(m_month);
    header->addStretch(1);
    m_previous = chevron(QStringLiteral("chevron.left"), QStringLiteral("Previous month"), this);
    connect(m_previous, &QToolButton::clicked, this, [this] { m_model->stepMonth(-1); });
    // A small bordered button, unlike the borderless month steps.
    m_today = new QToolButton(this);
    m_today->setText(QStringLiteral("Today"));
    m_today->setFont(ui::smallerFont(font(), 1));
    connect(m_today, &QToolButton::clicked, this, [this] { m_model->showToday(); });
    m_next = chevron(QStringLiteral("chevron.right"), QStringLiteral("Next month"), this);
    connect(m_next, &QToolButton::clicked, this, [this] { m_model->stepMonth(1); });
    header->addWidget(m_previous);
    header->addWidget(m_today);
    header->addWidget(m_next);
    layout->addLayout(header);

    // The day grid under its weekday header.
    auto* days = new QVBoxLayout;
    days->setSpacing(rowGap);
    m_weekdays = new WeekdayHeader(m_model->weekdayHeader(), this);
    days->addWidget(m_weekdays);
    m_grid = new DayGrid(*m_model, [this](const GoToDateModel::Outcome& outcome) { follow(outcome); }, this);
    days->addWidget(m_grid);
    layout->addLayout(days);

    m_caption = new ui::ElidedLabel(this);
    m_caption->setFont(captionFont(font()));
    m_caption->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    ui::setInk(m_caption, Ink::secondary);
    layout->addWidget(m_caption);

    connect(m_model, &GoToDateModel::changed, this, &GoToDatePopover::refresh);
    refresh();
}

GoToDatePopover::~GoToDatePopover() = default;

QTableView* GoToDatePopover::grid() const
{
    return m_grid;
}

QLabel* GoToDatePopover::monthLabel() const
{
    return m_monthLabel;
}

QAbstractButton* GoToDatePopover::monthButton() const
{
    return m_month;
}

QString GoToDatePopover::caption() const
{
    return m_caption->fullText();
}

void GoToDatePopover::popUp(const QPoint& topLeft)
{
    adjustSize();
    QPoint at = topLeft;
    if (const QScreen* screen = QGuiApplication::screenAt(topLeft)) {
        const QRect room = screen->availableGeometry();
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - width())));
        at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() - height())));
    }
    move(at);
    show();
}

void GoToDatePopover::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    m_grid->setFocus(Qt::PopupFocusReason);
}

void GoToDatePopover::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    emit closed();
}

bool GoToDatePopover::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_month && event->type() == QEvent::Enter)
        m_model->setHoveringMonth(true);
    else if (watched == m_month && event->type() == QEvent::Leave)
        m_model->setHoveringMonth(false);
    return QFrame::eventFilter(watched, event);
}

void GoToDatePopover::refresh()
{
    const int total = m_model->monthTotal();
    const QString title = m_model->monthTitle();
    m_monthLabel->setFullText(title);
    m_monthLabel->updateGeometry();
    // As wide as the month title and the steps beside it need, at least the usual width: a larger font
    // widens the popover rather than cutting the month short. It never narrows while it is open, so
    // stepping through the months does not make it jump.
    const QMargins margins = layout()->contentsMargins();
    m_month->updateGeometry();
    m_header->invalidate();
    const int wanted = std::max({popoverWidth, minimumWidth(), margins.left() + m_header->sizeHint().width() + margins.right()});
    if (maximumWidth() != wanted) {
        setFixedWidth(wanted);
        if (isVisible())
            adjustSize();
    }
    // From the popover's own palette: the label's already carries the last month's ink.
    QPalette ink = m_monthLabel->palette();
    ink.setColor(QPalette::WindowText, ui::inkColor(palette(), total > 0 ? Ink::primary : Ink::tertiary));
    m_monthLabel->setPalette(ink);
    m_month->setAccessibleName(title);
    m_month->setToolTip(m_model->monthHelp());
    m_month->setEnabled(total > 0);
    m_previous->setEnabled(m_model->canStepBack());
    m_next->setEnabled(m_model->canStepForward());
    m_caption->setFullText(m_model->caption());

    // The focused day is the grid's current and selected cell while its month shows.
    const QModelIndex focused = m_model->indexOf(m_model->focused());
    if (focused.isValid()) {
        m_grid->selectionModel()->setCurrentIndex(focused, QItemSelectionModel::ClearAndSelect);
    } else {
        m_grid->selectionModel()->clearSelection();
        m_grid->selectionModel()->clearCurrentIndex();
    }
    if (m_grid->minimumHeight() != m_grid->minimumSizeHint().height()) {
        m_grid->setFixedHeight(m_grid->minimumSizeHint().height());
        if (isVisible())
            adjustSize();
    }
}

void GoToDatePopover::follow(const GoToDateModel::Outcome& outcome)
{
    if (outcome.beep) {
        if (m_actions.beep)
            m_actions.beep();
        else
            QApplication::beep();
    }
    if (outcome.pick && m_actions.pick)
        m_actions.pick(*outcome.pick);
}

} // namespace nalto::ui
