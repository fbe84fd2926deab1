#include "nalto/search/meeting_groups.h"

#include "nalto/search/meeting_date_filter.h"

#include <QHashFunctions>

#include <memory>

namespace nalto::search::MeetingGroups {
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
    const QDateTime todayStart = startOfDay(calendar, now);
    if (start >= todayStart)
        return {Kind::today, todayStart};
    const QDateTime yesterdayStart = adding(calendar, todayStart, UCAL_DATE, -1).value_or(todayStart);
    if (start >= yesterdayStart)
        return {Kind::yesterday, yesterdayStart};
    const QDateTime weekStart = startOfWeek(calendar, now).value_or(yesterdayStart);
    if (start >= weekStart)
        return {Kind::thisWeek, weekStart};
    const QDateTime lastWeekStart = adding(calendar, weekStart, UCAL_WEEK_OF_YEAR, -1).value_or(weekStart);
    if (start >= lastWeekStart)
        return {Kind::lastWeek, lastWeekStart};
    return {Kind::month, startOfMonth(calendar, start).value_or(startOfDay(calendar, start))};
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

} // namespace nalto::search::MeetingGroups
