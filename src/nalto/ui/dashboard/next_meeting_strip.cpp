#include "nalto/ui/dashboard/next_meeting_strip.h"

#include "nalto/calendar/today_agenda.h"
#include "nalto/calendar/today_calendar.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/kit/elided_label.h"
#include "nalto/ui/kit/symbol_icons.h"
#include "nalto/ui/kit/today_texts.h"
#include "nalto/ui/kit/view_style.h"
#include "nalto/system/permission_help.h"
#include "platform/clock/clock.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace nalto::ui {

namespace {

constexpr int symbolSize = 14;
constexpr qint64 shortestSleepMs = 1000;

} // namespace

NextMeetingStrip::NextMeetingStrip(DashboardState& dashboard, TodayCalendar& calendar, platform::clock::Clock& clock,
                                   OpenURL openURL, QWidget* parent)
    : QWidget(parent)
    , m_dashboard(dashboard)
    , m_calendar(calendar)
    , m_clock(clock)
    , m_openURL(openURL ? std::move(openURL) : systemOpeners().openUrl)
    , m_wake(clock.makeTimer())
    , m_content(new QWidget(this))
    , m_button(new RowButton(m_content))
    , m_symbol(new QLabel(m_button))
    , m_title(new ElidedLabel(m_button))
    , m_time(new QLabel(m_button))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(m_content);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    auto* stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(m_button);
    stack->addWidget(divider(m_content));

    m_button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    const QFont callout = smallerFont(font(), 1);
    auto* row = new QHBoxLayout(m_button);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(8);
    m_symbol->setFixedSize(symbolSize, symbolSize);
    m_title->setMinimumWidth(40);
    m_time->setTextFormat(Qt::PlainText);
    setInk(m_time, Ink::secondary);
    for (QLabel* part : std::initializer_list<QLabel*>{m_symbol, m_title, m_time}) {
        part->setFont(callout);
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    row->addWidget(m_symbol);
    row->addWidget(m_title, 1);
    row->addSpacing(4);
    row->addWidget(m_time);
    m_button->setFixedHeight(row->sizeHint().height());
    connect(m_button, &QAbstractButton::clicked, this, &NextMeetingStrip::activate);

    connect(m_wake.get(), &platform::clock::Timer::timeout, this, &NextMeetingStrip::recompute);
    connect(&m_calendar, &TodayCalendar::eventsChanged, this, [this] {
        if (isVisible())
            recompute();
    });
    draw();
}

NextMeetingStrip::~NextMeetingStrip() = default;

void NextMeetingStrip::selectToday(DashboardState& dashboard, const CalendarEvent& event)
{
    dashboard.navigation().setSelection(Destination::today());
    dashboard.setTodayEvent(event.occurrenceID());
}

QString NextMeetingStrip::text() const
{
    return m_text;
}

QString NextMeetingStrip::timeText() const
{
    return m_time->text();
}

QString NextMeetingStrip::symbol() const
{
    if (!m_next)
        return {};
    return m_joinable ? QStringLiteral("video") : QStringLiteral("clock");
}

void NextMeetingStrip::activate()
{
    if (!m_next)
        return;
    if (m_joinable) {
        if (const std::optional<QUrl> link = m_next->joinURL()) {
            openURLString(link->toString(QUrl::FullyEncoded), m_openURL);
            return;
        }
    }
    selectToday(m_dashboard, *m_next);
}

void NextMeetingStrip::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    recompute();
}

void NextMeetingStrip::hideEvent(QHideEvent* event)
{
    m_wake->stop();
    QWidget::hideEvent(event);
}

void NextMeetingStrip::recompute()
{
    m_wake->stop();
    const QDateTime now = m_clock.now();
    const QList<CalendarEvent>& events = m_calendar.events();
    m_next = CalendarEvent::nextCall(std::vector<CalendarEvent>(events.begin(), events.end()), now,
                                     platform::clock::hostTimeZone());
    m_joinable = m_next && TodayAgenda::isJoinable(*m_next, now);
    draw();
    if (!m_next)
        return;
    const std::optional<QDateTime> change = m_next->nextJoinChange(now);
    if (!change)
        return;
    // Never sooner than a second, so a change already due or a clock set back cannot make it spin.
    m_wake->start(std::chrono::milliseconds(std::max(shortestSleepMs, now.msecsTo(*change))));
}

void NextMeetingStrip::draw()
{
    m_content->setVisible(m_next.has_value());
    if (!m_next) {
        m_text.clear();
        m_title->setFullText({});
        m_time->clear();
        updateGeometry();
        return;
    }
    const QString& title = m_next->title;
    const QString start = timeOfDayText(m_next->start);
    m_text = (m_joinable ? QStringLiteral("Join") : QStringLiteral("Next")) + QStringLiteral(": ") + title;
    m_symbol->setPixmap(symbolPixmap(symbol(), m_joinable ? accentColor(palette()) : inkColor(palette(), Ink::secondary),
                                     symbolSize, devicePixelRatioF()));
    m_time->setText(start);
    if (m_joinable && m_next->joinURL()) {
        m_button->setToolTip(QStringLiteral("Join ") + title);
        m_button->setAccessibleName(QStringLiteral("Join ") + title + QStringLiteral(", at ") + start);
    } else {
        m_button->setToolTip(QStringLiteral("Show ") + title + QStringLiteral(" in Today"));
        m_button->setAccessibleName(QStringLiteral("Next: ") + title + QStringLiteral(", at ") + start);
    }
    m_title->setFullText(m_text);
    updateGeometry();
}

} // namespace nalto::ui
