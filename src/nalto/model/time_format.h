#pragma once
// The app's one way of writing times: clock offsets, lengths of time, and day labels relative to
// today. Pure functions, safe on any thread.

#include <QDateTime>
#include <QString>

#include <unicode/calendar.h>
#include <unicode/locid.h>

// "%02d:%02d" below an hour, "%d:%02d:%02d" from an hour on; negative offsets read 00:00.
QString formatClock(double seconds);

// "42 s", "3 min", "1 h", "2 h 5 min"; the unit texts are fixed, not localised.
QString formatDuration(double seconds);

// The date in the locale's abbreviated style and the time in its short style, in the host's zone:
// "Mar 4, 2026, 3:05 PM" in en_US.
QString formatAbbreviatedDateTime(const QDateTime& moment, const icu::Locale& locale);

// The day, the abbreviated month and the year in the locale's order (ICU's "yMMMd" skeleton), in the
// host's zone: "Mar 4, 2026" in en_US, "04.03.2026" or "4. März 2026" as de_DE has it.
QString formatAbbreviatedDate(const QDateTime& moment, const icu::Locale& locale);

// "Today 14:05", "Yesterday 9:30 AM", "Tuesday 10:00", or a date ("12 Mar, 10:00", with the year
// when it is not now's year). Days are calendar days in the calendar's time zone.
QString formatDayAndTime(const QDateTime& moment, const QDateTime& now, const icu::Calendar& calendar,
                         const icu::Locale& locale);
