#include "nalto/calendar/month_grid.h"

#include "platform/clock/clock.h"

#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>

namespace MonthGrid {

namespace {

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QDateTime toDateTime(UDate millis, const QTimeZone& zone)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(millis), zone.isValid() ? zone : QTimeZone::utc());
}

} // namespace

std::unique_ptr<icu::Calendar> icuCalendar(const Calendar& calendar)
{
    const QByteArray zoneID = calendar.zone.isValid() ? calendar.zone.id() : QByteArray("UTC");
    icu::TimeZone* zone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneID.constData()));
    UErrorCode status = U_ZERO_ERROR;
    // The locale's calendar kind is not asked for: the grid is Gregorian.
    icu::Locale locale(calendar.locale.constData());
    locale.setKeywordValue("calendar", "gregorian", status);
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> made(icu::Calendar::createInstance(zone, locale, status));
    if (U_FAILURE(status) || !made)
        return nullptr;
    if (calendar.firstWeekday >= 1 && calendar.firstWeekday <= 7)
        made->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(calendar.firstWeekday));
    return made;
}

Calendar Calendar::current()
{
    Calendar calendar;
    calendar.zone = platform::clock::hostTimeZone();
    calendar.locale = icu::Locale::getDefault().getName();
    return calendar;
}

std::vector<Week> weeks(const QDateTime& moment, const Calendar& calendar)
{
    const std::unique_ptr<icu::Calendar> cal = icuCalendar(calendar);
    if (!cal)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    // The month's first moment: the first day of the moment's month, at the day's start.
    cal->setTime(static_cast<UDate>(moment.toMSecsSinceEpoch()), status);
    cal->set(UCAL_DAY_OF_MONTH, 1);
    cal->set(UCAL_HOUR_OF_DAY, 0);
    cal->set(UCAL_MINUTE, 0);
    cal->set(UCAL_SECOND, 0);
    cal->set(UCAL_MILLISECOND, 0);
    const UDate monthStart = cal->getTime(status);
    const int32_t dayCount = cal->getActualMaximum(UCAL_DAY_OF_MONTH, status) - cal->getActualMinimum(UCAL_DAY_OF_MONTH, status) + 1;
    const int32_t weekday = cal->get(UCAL_DAY_OF_WEEK, status);
    if (U_FAILURE(status))
        return {};
    const int leading = (weekday - cal->getFirstDayOfWeek() + 7) % 7;

    std::vector<Cell> cells(static_cast<size_t>(leading));
    for (int32_t offset = 0; offset < dayCount; ++offset) {
        UErrorCode dayStatus = U_ZERO_ERROR;
        cal->setTime(monthStart, dayStatus);
        cal->add(UCAL_DATE, offset, dayStatus);
        const UDate day = cal->getTime(dayStatus);
        cells.push_back(U_SUCCESS(dayStatus) ? Cell(toDateTime(day, calendar.zone)) : std::nullopt);
    }
    while (cells.size() % 7 != 0)
        cells.emplace_back();
    std::vector<Week> rows(cells.size() / 7);
    for (size_t i = 0; i < cells.size(); ++i)
        rows[i / 7][i % 7] = cells[i];
    return rows;
}

QStringList weekdayHeader(const Calendar& calendar)
{
    const std::unique_ptr<icu::Calendar> cal = icuCalendar(calendar);
    UErrorCode status = U_ZERO_ERROR;
    const icu::DateFormatSymbols symbols(icu::Locale(calendar.locale.constData()), status);
    if (U_FAILURE(status) || !cal)
        return {};
    int32_t count = 0;
    // ICU's list has an empty slot before Sunday (index 1 is UCAL_SUNDAY).
    const icu::UnicodeString* names =
        symbols.getWeekdays(count, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::NARROW);
    if (count < 8)
        return {};
    QStringList header;
    const int first = cal->getFirstDayOfWeek();
    for (int column = 0; column < 7; ++column)
        header << fromIcu(names[(first - 1 + column) % 7 + 1]);
    return header;
}

} // namespace MonthGrid
