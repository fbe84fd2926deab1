#include "nalto/ui/dashboard/today_view.h"

#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/state/recording_control.h"
#include "nalto/ui/dashboard/today_row.h"
#include "nalto/ui/dashboard/today_summary.h"
#include "nalto/ui/kit/today_texts.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/search/meeting_date_filter.h"
#include "platform/clock/clock.h"
#include "platform/text/unicode_text.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

namespace nalto::ui {

namespace {

using State = TodayAgenda::State;

constexpr int idRole = Qt::UserRole + 1;
constexpr int listMaximum = 640;
constexpr int sideWidth = 300;
constexpr int dividerWidth = 1;
// Beside the side column the list keeps the rest of the narrowest wide page.
constexpr int listMinimum = TodayView::wideFrom - sideWidth - dividerWidth;

// The start of the minute: the page draws for whole minutes.
QDateTime minuteOf(const QDateTime& moment)
{
    const qint64 ms = moment.toMSecsSinceEpoch();
    return QDateTime::fromMSecsSinceEpoch(ms - ms % 60'000, moment.timeZone());
}

// Takes a pane out of sight and deletes it once the event loop is back: a pane may go away in answer
// to one of its own buttons.
template <typename Pane>
void retire(Pane*& pane)
{
    if (!pane)
        return;
    pane->hide();
    pane->setParent(nullptr);
    pane->deleteLater();
    pane = nullptr;
}

} // namespace

std::optional<TodayAgenda::Item> featuredItem(const std::vector<TodayAgenda::Item>& items)
{
    for (const State wanted : {State::inProgress, State::next})
        for (const TodayAgenda::Item& item : items)
            if (item.state == wanted)
                return item;
    return std::nullopt;
}

TodayView::TodayView(TodayDetails::Services services, Items items, LastTime lastTime, QWidget* parent)
    : QWidget(parent)
    , m_services(services)
    , m_items(std::move(items))
    , m_lastTime(std::move(lastTime))
    , m_minute(services.clock.makeTimer())
    , m_pages(new QStackedWidget(this))
    , m_listPage(new QWidget)
    , m_listColumn(new QWidget)
    , m_date(new QLabel)
    , m_list(new QListView)
    , m_model(new QStandardItemModel(this))
    , m_divider(new QFrame)
    , m_side(new QWidget)
    , m_sideLayout(new QVBoxLayout(m_side))
    , m_narrowPage(new QWidget)
    , m_narrowLayout(new QVBoxLayout(m_narrowPage))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_pages);
    // The wide layout's columns must not hold the page wide: below 700 px it turns narrow instead.
    m_pages->setMinimumSize(1, 1);

    // The list column: the header and the list.
    auto* column = new QVBoxLayout(m_listColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(22, 16, 22, 8);
    header->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("Today"), m_listColumn);
    title->setFont(largerFont(font(), 8, QFont::Bold));
    title->setAccessibleDescription(QStringLiteral("Heading"));
    header->addWidget(title, 0, Qt::AlignBaseline);
    m_date->setParent(m_listColumn);
    setInk(m_date, Ink::secondary);
    header->addWidget(m_date, 0, Qt::AlignBaseline);
    header->addStretch(1);
    column->addLayout(header);
    m_list->setParent(m_listColumn);
    m_list->setModel(m_model);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setContextMenuPolicy(Qt::NoContextMenu);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_list->setSpacing(0);
    m_list->installEventFilter(this);
    column->addWidget(m_list, 1);

    static_cast<QFrame*>(m_divider)->setFrameShape(QFrame::VLine);
    static_cast<QFrame*>(m_divider)->setFrameShadow(QFrame::Plain);
    setInk(m_divider, Ink::quaternary);
    m_divider->setFixedWidth(dividerWidth);
    m_side->setFixedWidth(sideWidth);
    m_sideLayout->setContentsMargins(0, 0, 0, 0);

    auto* row = new QHBoxLayout(m_listPage);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The list column takes the width first (up to 640), the margins what is left, so the row centres.
    row->addStretch(0);
    row->addWidget(m_listColumn, 1);
    row->addWidget(m_divider);
    row->addWidget(m_side, 0);
    row->addStretch(0);
    m_narrowLayout->setContentsMargins(0, 0, 0, 0);
    m_pages->addWidget(m_listPage);
    m_pages->addWidget(m_narrowPage);

    connect(m_list, &QListView::doubleClicked, this, &TodayView::primaryAction);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TodayView::selectionFromList);
    connect(&m_services.dashboard, &DashboardState::todayEventChanged, this, &TodayView::draw);
    connect(&m_services.recorder, &RecordingControl::recordingChanged, this, &TodayView::draw);
    connect(m_minute.get(), &platform::clock::Timer::timeout, this, [this] {
        m_now = minuteOf(m_services.clock.now());
        draw();
        scheduleMinute();
    });
    m_now = minuteOf(m_services.clock.now());
    draw();
    scheduleMinute();
}

TodayView::~TodayView() = default;

void TodayView::scheduleMinute()
{
    const qint64 ms = m_services.clock.now().toMSecsSinceEpoch();
    m_minute->start(std::chrono::milliseconds(60'000 - ms % 60'000));
}

void TodayView::setCalendarAvailable(bool available)
{
    if (m_calendarAvailable == available)
        return;
    m_calendarAvailable = available;
    draw();
}

void TodayView::refresh()
{
    m_now = minuteOf(m_services.clock.now());
    draw();
}

void TodayView::open(const TodayAgenda::Item& item)
{
    if (!item.sessions.empty())
        m_services.dashboard.navigation().setSelection(Destination::meeting(item.sessions.front().id));
}

QString TodayView::dateText() const
{
    return m_date->text();
}

QString TodayView::footerText() const
{
    return m_footerText;
}

std::vector<TodayRow*> TodayView::rows() const
{
    std::vector<TodayRow*> rows;
    for (int i = 0; i < m_model->rowCount(); ++i)
        if (auto* row = qobject_cast<TodayRow*>(m_list->indexWidget(m_model->index(i, 0))))
            rows.push_back(row);
    return rows;
}

bool TodayView::showsList() const
{
    return m_pages->currentWidget() == m_listPage;
}

void TodayView::connectCalendar()
{
    emit connectCalendarRequested();
}

QSize TodayView::minimumSizeHint() const
{
    return {wideFrom, shortest};
}

void TodayView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool wide = event->size().width() >= wideFrom;
    if (wide != m_wide) {
        m_wide = wide;
        draw();
    }
}

bool TodayView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            primaryAction(m_list->currentIndex());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TodayView::primaryAction(const QModelIndex& index)
{
    if (index.isValid())
        openItem(index.data(idRole).toString());
}

void TodayView::openItem(const QString& id)
{
    for (const TodayAgenda::Item& item : m_listItems)
        if (item.id() == id) {
            // A copy: the selection may draw the list again.
            open(TodayAgenda::Item(item));
            return;
        }
}

void TodayView::selectionFromList()
{
    if (m_syncingSelection)
        return;
    const QModelIndexList selected = m_list->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        m_services.dashboard.setTodayEvent(std::nullopt);
    else
        m_services.dashboard.setTodayEvent(selected.front().data(idRole).toString());
}

void TodayView::draw()
{
    m_listItems = m_items ? m_items(m_now) : std::vector<TodayAgenda::Item>{};
    m_date->setText(nalto::ui::dateText(m_now, u"EEEEdMMMM"));
    upkeepSelection();
    fillList();
    showSide();
}

void TodayView::upkeepSelection()
{
    const std::optional<QString> selected = m_services.dashboard.todayEvent();
    if (!selected)
        return;
    for (const TodayAgenda::Item& item : m_listItems)
        if (item.id() == *selected)
            return;
    // A selection may name one of the day's recordings (a meeting opened from outside the page): the row
    // that holds it is selected. Either change signals a draw of its own.
    if (const QUuid recording = QUuid::fromString(*selected); !recording.isNull())
        for (const TodayAgenda::Item& item : m_listItems)
            for (const AgendaSession& session : item.sessions)
                if (session.id == recording) {
                    m_services.dashboard.setTodayEvent(item.id());
                    return;
                }
    m_services.dashboard.setTodayEvent(std::nullopt);
}

void TodayView::fillList()
{
    m_syncingSelection = true;
    const std::optional<QString> selected = m_services.dashboard.todayEvent();
    // The keyboard's place in the list outlives the redraw.
    const QString current = m_list->currentIndex().data(idRole).toString();
    m_model->clear();
    for (const TodayAgenda::Item& item : m_listItems) {
        auto* entry = new QStandardItem;
        entry->setData(item.id(), idRole);
        entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        m_model->appendRow(entry);
        auto* row = new TodayRow(m_services.recorder, m_services.clock);
        row->setItem(item, m_now, selected == item.id());
        // The row's item is looked up when it opens: the list may have been drawn again since.
        row->setOpen([this, id = item.id()] { openItem(id); });
        // No width of its own: the row is as wide as the list, however narrow.
        entry->setSizeHint(QSize(1, row->sizeHint().height()));
        entry->setAccessibleText(row->accessibleLabel());
        m_list->setIndexWidget(entry->index(), row);
        if (selected == item.id())
            m_list->selectionModel()->select(entry->index(), QItemSelectionModel::ClearAndSelect);
        if (!current.isEmpty() && current == item.id())
            m_list->selectionModel()->setCurrentIndex(entry->index(), QItemSelectionModel::NoUpdate);
    }

    // The footer.
    m_footerText.clear();
    QWidget* footer = nullptr;
    if (!m_calendarAvailable) {
        footer = new QWidget;
        auto* line = new QHBoxLayout(footer);
        line->setContentsMargins(0, 8, 0, 0);
        line->setSpacing(4);
        line->addStretch(1);
        const QFont callout = smallerFont(font(), 1);
        line->addWidget(symbolLabel(QStringLiteral("calendar"), inkColor(palette(), Ink::secondary), callout, footer));
        m_footerText = QStringLiteral("See upcoming calls here.");
        auto* hint = new QLabel(m_footerText, footer);
        hint->setFont(callout);
        setInk(hint, Ink::secondary);
        line->addWidget(hint);
        auto* connectButton = new LinkButton(QStringLiteral("Connect Calendar\u2026"), footer);
        connectButton->setFont(callout);
        connectButton->setToolTip(QStringLiteral("Turn on Title meetings from Calendar in Settings \u2192 Transcription"));
        connect(connectButton, &QPushButton::clicked, this, &TodayView::connectCalendar);
        line->addWidget(connectButton);
        line->addStretch(1);
    } else if (m_listItems.empty()) {
        m_footerText = m_services.recorder.autoRecordEnabled()
                           ? QStringLiteral("No calls today. Nalto starts transcribing when a meeting app opens your microphone.")
                           : QStringLiteral("No calls today. Start transcribing from the tray when a call begins.");
        footer = new QWidget;
        auto* line = new QHBoxLayout(footer);
        line->setContentsMargins(22, 8, 22, 0);
        auto* text = new QLabel(m_footerText, footer);
        text->setWordWrap(true);
        text->setFont(smallerFont(font(), 1));
        setInk(text, Ink::secondary);
        line->addWidget(text);
    }
    if (footer) {
        auto* entry = new QStandardItem;
        entry->setFlags(Qt::ItemIsEnabled);
        m_model->appendRow(entry);
        entry->setSizeHint(QSize(1, footer->sizeHint().height() + 8));
        m_list->setIndexWidget(entry->index(), footer);
    }
    m_syncingSelection = false;
}

void TodayView::showSide()
{
    const std::optional<QString>& selectedID = m_services.dashboard.todayEvent();
    std::optional<TodayAgenda::Item> selected;
    if (selectedID)
        for (const TodayAgenda::Item& item : m_listItems)
            if (item.id() == *selectedID) {
                selected = item;
                break;
            }

    struct Wanted {
        std::optional<TodayAgenda::Item> item; // none: the day's summary
        std::optional<QString> caption;
        std::vector<TodayAgenda::Action> dayActions;
        bool withBack = false;
    } wanted;
    if (!m_wide && selected) {
        wanted.item = selected;
        wanted.withBack = true;
    } else if (m_wide) {
        if (selected) {
            wanted.item = selected;
        } else {
            wanted.dayActions = TodayAgenda::actions(m_listItems);
            wanted.item = featuredItem(m_listItems);
            if (wanted.item)
                wanted.caption = wanted.item->state == State::next ? QStringLiteral("Up next") : QStringLiteral("Now");
        }
    }

    // The list column: between its minimum and 640 beside the side column, the whole width alone.
    m_listColumn->setMinimumWidth(m_wide ? listMinimum : 0);
    m_listColumn->setMaximumWidth(m_wide ? listMaximum : QWIDGETSIZE_MAX);
    m_listColumn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_divider->setVisible(m_wide);
    m_side->setVisible(m_wide);

    const bool narrowDetails = !m_wide && selected;
    m_pages->setCurrentWidget(narrowDetails ? m_narrowPage : m_listPage);

    // Keeps the pane of the same row and form, so its notes, previous recording and toggles stay.
    const bool keep = m_details && wanted.item && m_details->itemID() == wanted.item->id()
                      && m_detailsCaption == wanted.caption && m_detailsWithBack == wanted.withBack
                      && m_details->parentWidget() == (narrowDetails ? m_narrowPage : m_side);
    if (keep) {
        m_details->setItem(*wanted.item, m_now, wanted.dayActions);
    } else {
        retire(m_details);
        if (wanted.item) {
            std::function<void()> onBack;
            if (wanted.withBack)
                onBack = [this] { m_services.dashboard.setTodayEvent(std::nullopt); };
            m_details = new TodayDetails(m_services, *wanted.item, m_now, m_lastTime, wanted.caption, wanted.dayActions,
                                         std::move(onBack));
            (narrowDetails ? m_narrowLayout : m_sideLayout)->addWidget(m_details);
            m_details->show(); // a layout shows a new child only once the event loop runs
            m_detailsCaption = wanted.caption;
            m_detailsWithBack = wanted.withBack;
        }
    }

    const bool wantsSummary = m_wide && !wanted.item;
    const std::vector<TodayAgenda::Action> dayActions = wantsSummary ? TodayAgenda::actions(m_listItems)
                                                                     : std::vector<TodayAgenda::Action>{};
    if (!wantsSummary || !m_summary || m_summaryItems != m_listItems) {
        retire(m_summary);
        if (wantsSummary) {
            m_summary = new TodaySummary(m_services.dashboard, m_listItems, dayActions);
            m_sideLayout->addWidget(m_summary);
            m_summary->show();
            m_summaryItems = m_listItems;
        }
    }
}

} // namespace nalto::ui
