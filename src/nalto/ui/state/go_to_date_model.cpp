#include "nalto/ui/state/go_to_date_model.h"

#include "platform/text/unicode_text.h"

#include <unicode/dtptngen.h>

#include <algorithm>
#include <limits>

namespace nalto::ui {

namespace {

constexpr qint64 noTime = std::numeric_limits<qint64>::min();

QDateTime moment(UDate when, const QTimeZone& zone)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(when), zone.isValid() ? zone : QTimeZone::utc());
}

// The first moment of the day (or, with `month`, of the month) that holds `when`; none when ICU cannot
// say.
std::optional<UDate> startOf(icu::Calendar& calendar, UDate when, bool month)
{
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(when, status);
    if (month)
        calendar.set(UCAL_DATE, 1);
    calendar.set(UCAL_HOUR_OF_DAY, 0);
    calendar.set(UCAL_MINUTE, 0);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
    const UDate start = calendar.getTime(status);
    return U_SUCCESS(status) ? std::optional<UDate>(start) : std::nullopt;
}

std::unique_ptr<icu::SimpleDateFormat> formatter(icu::DateTimePatternGenerator* generator, const char16_t* skeleton,
                                                 const icu::Locale& locale, const icu::Calendar* calendar)
{
    if (!generator || !calendar)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    auto made = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status))
        return nullptr;
    made->setCalendar(*calendar);
    return made;
}

} // namespace

DayCounts countMeetingsByDay(const std::vector<QDateTime>& starts, const MonthGrid::Calendar& zoneAndLocale)
{
    DayCounts counts;
    const std::unique_ptr<icu::Calendar> calendar = MonthGrid::icuCalendar(zoneAndLocale);
    if (!calendar)
        return counts;
    // The day of the last start: [dayStart, nextDay) in milliseconds.
    qint64 dayStart = noTime;
    qint64 nextDay = noTime;
    QDateTime key;
    for (const QDateTime& start : starts) {
        const qint64 ms = start.toMSecsSinceEpoch();
        if (dayStart == noTime || ms < dayStart || ms >= nextDay) {
            const auto first = startOf(*calendar, static_cast<UDate>(ms), false);
            if (!first)
                continue;
            UErrorCode status = U_ZERO_ERROR;
            calendar->setTime(*first, status);
            calendar->add(UCAL_DATE, 1, status);
            const UDate next = calendar->getTime(status);
            if (U_FAILURE(status))
                continue;
            dayStart = static_cast<qint64>(*first);
            nextDay = static_cast<qint64>(next);
            key = moment(*first, zoneAndLocale.zone);
        }
        ++counts[key];
    }
    return counts;
}

namespace {

// A key that asks for nothing more than it did: handled, or left to the window.
GoToDateModel::Outcome answered(bool handled)
{
    return {handled, std::nullopt, false};
}

} // namespace

QString meetingCountSuffix(int count)
{
    if (count == 0)
        return QStringLiteral(" · No meetings");
    if (count == 1)
        return QStringLiteral(" · 1 meeting");
    return QStringLiteral(" · %1 meetings").arg(count);
}

GoToDateModel::GoToDateModel(DayCounts counts, const QDateTime& today, const QDateTime& openOn,
                             MonthGrid::Calendar calendar, QObject* parent)
    : QAbstractTableModel(parent),
      m_counts(std::move(counts)),
      m_calendarSpec(std::move(calendar)),
      m_calendar(MonthGrid::icuCalendar(m_calendarSpec)),
      m_locale(m_calendarSpec.locale.constData())
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(m_locale, status));
    if (U_FAILURE(status))
        generator.reset();
    m_dayNumber = formatter(generator.get(), u"d", m_locale, m_calendar.get());
    m_dayName = formatter(generator.get(), u"EEEEdMMMM", m_locale, m_calendar.get());
    m_monthYear = formatter(generator.get(), u"MMMMy", m_locale, m_calendar.get());
    m_monthName = formatter(generator.get(), u"MMMM", m_locale, m_calendar.get());

    m_today = startOfDay(today);
    m_latest = monthStart(m_today);
    m_earliest = m_latest;
    if (!m_counts.isEmpty()) {
        QDateTime first = m_counts.constBegin().key();
        for (auto it = m_counts.constBegin(); it != m_counts.constEnd(); ++it)
            first = std::min(first, it.key());
        m_earliest = monthStart(first);
    }
    m_focused = startOfDay(openOn);
    setMonth(monthStart(m_focused));
}

GoToDateModel::~GoToDateModel() = default;

QDateTime GoToDateModel::startOfDay(const QDateTime& when) const
{
    if (!m_calendar)
        return when;
    const auto start = startOf(*m_calendar, static_cast<UDate>(when.toMSecsSinceEpoch()), false);
    return start ? moment(*start, m_calendarSpec.zone) : when;
}

QDateTime GoToDateModel::monthStart(const QDateTime& when) const
{
    if (!m_calendar)
        return when;
    const auto start = startOf(*m_calendar, static_cast<UDate>(when.toMSecsSinceEpoch()), true);
    return start ? moment(*start, m_calendarSpec.zone) : when;
}

std::optional<QDateTime> GoToDateModel::added(const QDateTime& when, UCalendarDateFields field, int amount) const
{
    if (!m_calendar)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    m_calendar->setTime(static_cast<UDate>(when.toMSecsSinceEpoch()), status);
    // A month later from the 31st is the target month's last day, as the calendar gives it.
    m_calendar->add(field, amount, status);
    const UDate result = m_calendar->getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return moment(result, m_calendarSpec.zone);
}

QString GoToDateModel::format(const icu::SimpleDateFormat* with, const QDateTime& when) const
{
    if (!with)
        return {};
    icu::UnicodeString out;
    with->format(static_cast<UDate>(when.toMSecsSinceEpoch()), out);
    return platform::text::fromIcu(out);
}

QStringList GoToDateModel::weekdayHeader() const
{
    return MonthGrid::weekdayHeader(m_calendarSpec);
}

QModelIndex GoToDateModel::indexOf(const QDateTime& day) const
{
    for (int row = 0; row < int(m_weeks.size()); ++row)
        for (int column = 0; column < 7; ++column)
            if (m_weeks[row][column] == day)
                return index(row, column);
    return {};
}

QString GoToDateModel::monthTitle() const
{
    return format(m_monthYear.get(), m_month);
}

QString GoToDateModel::monthHelp() const
{
    if (m_monthTotal == 0)
        return QStringLiteral("No meetings this month");
    return QStringLiteral("Show all of %1 (M)").arg(format(m_monthName.get(), m_month));
}

QString GoToDateModel::dayCaption(const QDateTime& day) const
{
    return format(m_dayName.get(), day) + meetingCountSuffix(count(day));
}

QString GoToDateModel::monthCaption() const
{
    return monthTitle() + meetingCountSuffix(m_monthTotal);
}

QString GoToDateModel::caption() const
{
    if (m_hoveringMonth)
        return monthCaption();
    return dayCaption(m_hovered.value_or(m_focused));
}

GoToDateModel::Outcome GoToDateModel::key(int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    // Ctrl stands for the Command key of the month steps.
    const bool command = modifiers.testFlag(Qt::ControlModifier);
    switch (key) {
    case Qt::Key_Left:
        return answered(command ? moveMonths(-1) : moveDays(-1));
    case Qt::Key_Right:
        return answered(command ? moveMonths(1) : moveDays(1));
    case Qt::Key_Up:
        return answered(moveDays(-7));
    case Qt::Key_Down:
        return answered(moveDays(7));
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        return pickDay(m_focused);
    default:
        break;
    }
    // The letters take Shift (or Caps Lock, which sets no modifier) and nothing else.
    if ((modifiers & ~Qt::ShiftModifier) != Qt::NoModifier)
        return answered(false);
    const QString letter = text.isEmpty() ? QString() : text.toLower();
    if (letter == u"t" || (letter.isEmpty() && key == Qt::Key_T)) {
        showToday();
        return answered(true);
    }
    if (letter == u"m" || (letter.isEmpty() && key == Qt::Key_M))
        return pickMonth();
    return answered(false);
}

GoToDateModel::Outcome GoToDateModel::pickDay(const QDateTime& day)
{
    if (count(day) <= 0 || !m_calendar)
        return {true, std::nullopt, true};
    return {true, MeetingDateFilter::dayContaining(day, *m_calendar), false};
}

GoToDateModel::Outcome GoToDateModel::pickMonth()
{
    if (m_monthTotal < 1 || !m_calendar)
        return {true, std::nullopt, true};
    return {true, MeetingDateFilter::monthContaining(m_month, *m_calendar), false};
}

void GoToDateModel::showToday()
{
    show(m_today);
}

void GoToDateModel::stepMonth(int months)
{
    const QDateTime candidate = monthStart(added(m_month, UCAL_MONTH, months).value_or(m_month));
    if (candidate < m_earliest || candidate > m_latest)
        return;
    setMonth(candidate);
}

bool GoToDateModel::moveDays(int days)
{
    const auto candidate = added(m_focused, UCAL_DATE, days);
    if (!candidate)
        return false;
    const QDateTime day = startOfDay(*candidate);
    const QDateTime month = monthStart(day);
    if (month >= m_earliest && month <= m_latest && day <= m_today)
        show(day);
    return true;
}

bool GoToDateModel::moveMonths(int months)
{
    const auto candidate = added(m_focused, UCAL_MONTH, months);
    if (!candidate)
        return false;
    const QDateTime month = monthStart(*candidate);
    if (month >= m_earliest && month <= m_latest)
        show(std::min(m_today, startOfDay(*candidate)));
    return true;
}

void GoToDateModel::enterDay(const QDateTime& day)
{
    if (m_hovered == day)
        return;
    m_hovered = day;
    emit changed();
}

void GoToDateModel::leaveDay(const QDateTime& day)
{
    // The next cell's enter may come before this one's leave: only the same day is cleared.
    if (m_hovered != day)
        return;
    m_hovered.reset();
    emit changed();
}

void GoToDateModel::setHoveringMonth(bool hovering)
{
    if (m_hoveringMonth == hovering)
        return;
    m_hoveringMonth = hovering;
    emit changed();
}

void GoToDateModel::show(const QDateTime& day)
{
    m_focused = startOfDay(day);
    setMonth(monthStart(m_focused));
}

void GoToDateModel::setMonth(const QDateTime& month)
{
    if (month == m_month && !m_weeks.empty()) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, 6));
        emit changed();
        return;
    }
    beginResetModel();
    m_month = month;
    m_weeks = MonthGrid::weeks(m_month, m_calendarSpec);
    const auto next = added(m_month, UCAL_MONTH, 1);
    m_monthTotal = 0;
    for (auto it = m_counts.constBegin(); it != m_counts.constEnd(); ++it)
        if (it.key() >= m_month && (!next || it.key() < *next))
            m_monthTotal += it.value();
    endResetModel();
    emit changed();
}

int GoToDateModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_weeks.size());
}

int GoToDateModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 7;
}

QVariant GoToDateModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_weeks.size()) || index.column() >= 7)
        return {};
    const MonthGrid::Cell& cell = m_weeks[index.row()][index.column()];
    if (!cell)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return format(m_dayNumber.get(), *cell);
    case Qt::AccessibleTextRole:
        return dayCaption(*cell);
    case DayRole:
        return *cell;
    case CountRole:
        return count(*cell);
    case IsTodayRole:
        return *cell == m_today;
    case IsFocusedRole:
        return *cell == m_focused;
    default:
        return {};
    }
}

Qt::ItemFlags GoToDateModel::flags(const QModelIndex& index) const
{
    const QDateTime day = data(index, DayRole).toDateTime();
    if (!day.isValid())
        return Qt::NoItemFlags;
    // Only a day with meetings can be picked. The focused day counts as enabled too: an item view marks
    // only enabled items selected, and the focused day is the selected one.
    return count(day) > 0 || day == m_focused ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::ItemIsSelectable;
}

} // namespace nalto::ui
