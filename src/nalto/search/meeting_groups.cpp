#include "nalto/search/meeting_groups.h"

#include "nalto/search/meeting_date_filter.h"

#include <QHashFunctions>

#include <memory>

namespace MeetingGroups {
namespace {

using calendar_dates::fromUDate;
using calendar_dates::toUDate;

std::unique_ptr<icu::Calendar> at(const icu::Calendar& calendar, const QDateTime& moment)
{
    std::unique_ptr<icu::Calendar> c(calendar.clone());
    UErrorCode status = U_ZERO_ERROR;
    c->setTime(toUDate(moment), status);
    return c;
}

std::optional<QDateTime> timeOf(icu::Calendar& c)
{
    UErrorCode status = U_ZERO_ERROR;
    const UDate when = c.getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return fromUDate(when);
}

void toStartOfDay(icu::Calendar& c)
{
    c.set(UCAL_HOUR_OF_DAY, 0);
    c.set(UCAL_MINUTE, 0);
    c.set(UCAL_SECOND, 0);
    c.set(UCAL_MILLISECOND, 0);
}

QDateTime startOfDay(const icu::Calendar& calendar, const QDateTime& moment)
{
    auto c = at(calendar, moment);
    toStartOfDay(*c);
    return timeOf(*c).value_or(moment);
}

std::optional<QDateTime> adding(const icu::Calendar& calendar, const QDateTime& moment, UCalendarDateFields field, int amount)
{
    auto c = at(calendar, moment);
    UErrorCode status = U_ZERO_ERROR;
    c->add(field, amount, status);
    if (U_FAILURE(status))
        return std::nullopt;
    return timeOf(*c);
}

std::optional<QDateTime> startOfWeek(const icu::Calendar& calendar, const QDateTime& moment)
{
    auto c = at(calendar, moment);
    UErrorCode status = U_ZERO_ERROR;
    const int weekday = c->get(UCAL_DAY_OF_WEEK, status);
    const int back = (weekday - int(c->getFirstDayOfWeek(status)) + 7) % 7;
    toStartOfDay(*c);
    c->add(UCAL_DATE, -back, status);
    if (U_FAILURE(status))
        return std::nullopt;
    return timeOf(*c);
}

std::optional<QDateTime> startOfMonth(const icu::Calendar& calendar, const QDateTime& moment)
{
    auto c = at(calendar, moment);
    c->set(UCAL_DATE, 1);
    toStartOfDay(*c);
    return timeOf(*c);
}

bool sameField(const icu::Calendar& calendar, const QDateTime& a, const QDateTime& b, bool monthToo)
{
    auto ca = at(calendar, a);
    auto cb = at(calendar, b);
    UErrorCode status = U_ZERO_ERROR;
    bool same = ca->get(UCAL_ERA, status) == cb->get(UCAL_ERA, status) && ca->get(UCAL_YEAR, status) == cb->get(UCAL_YEAR, status);
    if (monthToo)
        same = same && ca->get(UCAL_MONTH, status) == cb->get(UCAL_MONTH, status);
    return same && U_SUCCESS(status);
}

} // namespace

std::size_t qHash(const ID& id, std::size_t seed)
{
    return qHashMulti(seed, int(id.kind), id.start);
}

ID id(const QDateTime& start, const QDateTime& now, const icu::Calendar& calendar)
{
    return Recency(now, calendar).of(start);
}

Recency::Recency(const QDateTime& now, const icu::Calendar& calendar) : m_calendar(calendar)
{
    m_today = startOfDay(calendar, now);
    m_yesterday = adding(calendar, m_today, UCAL_DATE, -1).value_or(m_today);
    m_week = startOfWeek(calendar, now).value_or(m_yesterday);
    m_lastWeek = adding(calendar, m_week, UCAL_WEEK_OF_YEAR, -1).value_or(m_week);
}

ID Recency::of(const QDateTime& start)
{
    if (start >= m_today)
        return {Kind::today, m_today};
    if (start >= m_yesterday)
        return {Kind::yesterday, m_yesterday};
    if (start >= m_week)
        return {Kind::thisWeek, m_week};
    if (start >= m_lastWeek)
        return {Kind::lastWeek, m_lastWeek};
    if (!m_month.isNull() && start >= m_month && start < m_nextMonth)
        return {Kind::month, m_month};
    const auto month = startOfMonth(m_calendar, start);
    if (!month)
        return {Kind::month, startOfDay(m_calendar, start)};
    // The month runs until the first instant of the next one.
    const auto next = adding(m_calendar, *month, UCAL_MONTH, 1);
    const auto nextStart = next ? startOfMonth(m_calendar, *next) : std::nullopt;
    if (nextStart && start >= *month && start < *nextStart) {
        m_month = *month;
        m_nextMonth = *nextStart;
    }
    return {Kind::month, *month};
}

ID dayID(const QDateTime& start, const icu::Calendar& calendar)
{
    return {Kind::day, startOfDay(calendar, start)};
}

QString title(const ID& section, const QDateTime& now, const icu::Calendar& calendar, const icu::Locale& locale)
{
    using calendar_dates::format;
    switch (section.kind) {
    case Kind::today: return QStringLiteral("Today");
    case Kind::yesterday: return QStringLiteral("Yesterday");
    case Kind::thisWeek: return QStringLiteral("Earlier this week");
    case Kind::lastWeek: return QStringLiteral("Last week");
    case Kind::month:
        if (sameField(calendar, section.start, now, true))
            return QStringLiteral("Earlier in ") + format(section.start, u"MMMM", calendar, locale);
        if (sameField(calendar, section.start, now, false))
            return format(section.start, u"MMMM", calendar, locale);
        return format(section.start, u"yMMMM", calendar, locale);
    case Kind::day: {
        const QDateTime todayStart = startOfDay(calendar, now);
        if (startOfDay(calendar, section.start) == todayStart)
            return QStringLiteral("Today");
        if (const auto yesterday = adding(calendar, todayStart, UCAL_DATE, -1);
            yesterday && startOfDay(calendar, section.start) == *yesterday)
            return QStringLiteral("Yesterday");
        return format(section.start, sameField(calendar, section.start, now, false) ? u"EEEEdMMMM" : u"yEEEEdMMMM",
                      calendar, locale);
    }
    }
    return {};
}

QString timeLabel(const QDateTime& start, Kind kind, const icu::Calendar& calendar, const icu::Locale& locale)
{
    using calendar_dates::format;
    const QString time = format(start, u"jm", calendar, locale);
    switch (kind) {
    case Kind::today:
    case Kind::yesterday:
    case Kind::day: return time;
    case Kind::thisWeek:
    case Kind::lastWeek: return format(start, u"EEEd", calendar, locale) + QStringLiteral(", ") + time;
    case Kind::month: return format(start, u"dMMM", calendar, locale) + QStringLiteral(", ") + time;
    }
    return time;
}

QSet<ID> openByDefault(const std::vector<ID>& sections, const QSet<ID>& keeping)
{
    QSet<ID> open;
    for (const ID& section : sections)
        if (keeping.contains(section))
            open.insert(section);
    if (!sections.empty())
        open.insert(sections.front());
    return open;
}

} // namespace MeetingGroups
