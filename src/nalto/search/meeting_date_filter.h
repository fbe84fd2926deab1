#pragma once
// The dashboard list narrowed to one calendar day or one month. The numbers are always Gregorian
// years, months and days in the user's time zone, whatever calendar the user chose; only the label
// follows the user's calendar and locale.

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

#include <unicode/calendar.h>
#include <unicode/locid.h>

struct MeetingDateFilter {
    enum class Kind { day, month };
    Kind kind = Kind::day;
    std::int64_t year = 0;
    std::int64_t month = 0; // 1 to 12
    std::int64_t day = 0;   // from 1; 0 for a month filter

    static MeetingDateFilter dayOf(std::int64_t year, std::int64_t month, std::int64_t day);
    static MeetingDateFilter monthOf(std::int64_t year, std::int64_t month);
    bool operator==(const MeetingDateFilter&) const = default;

    // Whether the moment falls in the filter's day or month.
    bool matches(const QDateTime& moment, const icu::Calendar& calendar) const;
    // The first instant of the day or month, or none when the calendar cannot form it.
    std::optional<QDateTime> startDate(const icu::Calendar& calendar) const;
    // "Tuesday, March 4" (with the year when not now's), "March 2024"; empty without a start.
    QString label(const QDateTime& now, const icu::Calendar& calendar, const icu::Locale& locale) const;

    static MeetingDateFilter monthContaining(const QDateTime& containing, const icu::Calendar& calendar);
    static MeetingDateFilter dayContaining(const QDateTime& containing, const icu::Calendar& calendar);
};

std::size_t qHash(const MeetingDateFilter& filter, std::size_t seed = 0);

// Dates in ICU's terms, shared by the list helpers.
namespace calendar_dates {
UDate toUDate(const QDateTime& moment);
QDateTime fromUDate(UDate when);
// The moment formatted with the locale's best pattern for a skeleton ("MMMM", "EEEEdMMMM", "jm").
QString format(const QDateTime& moment, const char16_t* skeleton, const icu::Calendar& calendar,
               const icu::Locale& locale);
} // namespace calendar_dates
