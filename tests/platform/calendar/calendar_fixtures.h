#pragma once
// The calendar data that the tests of both calendar stores share: a weekly series with a left-out
// and a moved occurrence across Berlin's clock change, and the days to read it on.

#include "ics_files.h"

#include <QDateTime>
#include <QTimeZone>

#include <optional>
#include <utility>

namespace calendarfixtures {

inline QDateTime utc(int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute), Qt::UTC);
}

// Midnight to midnight in Berlin.
inline std::pair<QDateTime, QDateTime> berlinDay(int month, int day)
{
    const QTimeZone berlin("Europe/Berlin");
    const QDateTime from(QDate(2026, month, day), QTime(0, 0), berlin);
    return {from, from.addDays(1)};
}

// A zone that only the file's own VTIMEZONE knows: Central European time under Outlook's name.
inline const QByteArray outlookZone = R"(BEGIN:VTIMEZONE
TZID:W. Europe Standard Time
BEGIN:STANDARD
DTSTART:16011028T030000
RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10
TZOFFSETFROM:+0200
TZOFFSETTO:+0100
END:STANDARD
BEGIN:DAYLIGHT
DTSTART:16010325T020000
RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3
TZOFFSETFROM:+0100
TZOFFSETTO:+0200
END:DAYLIGHT
END:VTIMEZONE
)";

// Thursdays 09:00-09:30 from 12 March 2026, ten times; 26 March is left out. Berlin's clocks go
// forward on 29 March.
inline QByteArray weeklyMaster(const QByteArray& tzid)
{
    return testsupport::icsEvent("weekly-1", "DTSTART;TZID=" + tzid + ":20260312T090000\nDTEND;TZID=" + tzid
                                                 + ":20260312T093000\nSUMMARY:Weekly sync\n"
                                                   "RRULE:FREQ=WEEKLY;COUNT=10\nEXDATE;TZID=" + tzid
                                                 + ":20260326T090000\n"
                                                   "ORGANIZER;CN=Dana Lee:mailto:dana@example.com\n"
                                                   "ATTENDEE;CN=Anna Lind;PARTSTAT=ACCEPTED:mailto:anna@example.com\n"
                                                   "ATTENDEE;PARTSTAT=DECLINED:mailto:me@example.com\n");
}

// 9 April moves to Friday 14:00.
inline QByteArray weeklyMoved(const QByteArray& tzid)
{
    return testsupport::icsEvent("weekly-1", "RECURRENCE-ID;TZID=" + tzid + ":20260409T090000\nDTSTART;TZID=" + tzid
                                                 + ":20260410T140000\nDTEND;TZID=" + tzid
                                                 + ":20260410T143000\nSUMMARY:Weekly sync (moved)\n");
}

struct WeeklyDay {
    int month, day;
    std::optional<QDateTime> start; // of the one occurrence that day, none when there is none
    const char* title;
};

inline const WeeklyDay weeklyDays[] = {
    {3, 12, utc(3, 12, 8), "Weekly sync"},
    {3, 19, utc(3, 19, 8), "Weekly sync"},
    {3, 26, std::nullopt, nullptr},
    {4, 2, utc(4, 2, 7), "Weekly sync"}, // summer time: 09:00 is 07:00 UTC
    {4, 9, std::nullopt, nullptr},
    {4, 10, utc(4, 10, 12), "Weekly sync (moved)"},
    {4, 16, utc(4, 16, 7), "Weekly sync"},
};

} // namespace calendarfixtures
