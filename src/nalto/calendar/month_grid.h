#pragma once
// The month of the go-to-date popover: the weekday header and the weeks of a month as rows of seven
// day cells (a cell is a day's first moment, or empty before the first and after the last day).
// Columns follow the calendar's first weekday; days are counted with the calendar's own day
// arithmetic, so a clock change within the month moves no cell off its day. Pure; any thread.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include <unicode/calendar.h>

namespace MonthGrid {

// The user's calendar as the grid needs it: Gregorian, in a time zone, with a locale's names and a
// first weekday (1 Sunday … 7 Saturday; 0 takes the locale's own).
struct Calendar {
    QTimeZone zone;
    QByteArray locale = "en_US"; // an ICU locale name
    int firstWeekday = 0;

    // The user's calendar now: the host's zone and locale, the locale's first weekday.
    static Calendar current();
};

// The calendar as ICU's, for the day and month arithmetic the grid's users do; none when ICU cannot
// make one.
std::unique_ptr<icu::Calendar> icuCalendar(const Calendar& calendar);

using Cell = std::optional<QDateTime>;
using Week = std::array<Cell, 7>;

// The weeks of the month that holds `moment` in the calendar's zone; empty when the calendar cannot
// give the month.
std::vector<Week> weeks(const QDateTime& moment, const Calendar& calendar);

// The very short stand-alone weekday symbols of the calendar's locale, the first weekday's first.
QStringList weekdayHeader(const Calendar& calendar);

} // namespace MonthGrid
