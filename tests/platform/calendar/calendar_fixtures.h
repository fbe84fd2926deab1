#pragma once
// The calendar data that the tests of both calendar stores share: a weekly series with a left-out
// and a moved occurrence across Berlin's clock change, and the days to read it on; and a week of
// events whose status, answers and links the stores hand on as written.

#include "platform/calendar/calendar_store.h"

#include "ics_files.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// --- Status, answers and links, in the week of 4 May 2026 (UTC)

// A daily stand-up on Meet, 4 to 6 May at 08:00, whose 5 May is cancelled and 6 May moved to 13:00;
// a planning series cancelled as a whole (4 and 11 May at 12:00); and events whose title and notes
// name one service while their link leads to another host, a look-alike among them.
inline QByteArray statusWeek()
{
    const QByteArray people = "ORGANIZER;CN=Dana Lee:mailto:dana@example.com\n"
                              "ATTENDEE;CN=Anna Lind;PARTSTAT=ACCEPTED:mailto:anna@example.com\n"
                              "ATTENDEE;CN=Bo Berg;PARTSTAT=DECLINED:mailto:bo@example.com\n"
                              "ATTENDEE;CN=Cleo Park:mailto:cleo@example.com\n"
                              "ATTENDEE;CN=Me;PARTSTAT=ACCEPTED:mailto:me@example.com\n";
    const QByteArray meet = "URL:https://meet.google.com/abc-defg-hij\n";
    return testsupport::icsEvent("standup-1", "DTSTART:20260504T080000Z\nDTEND:20260504T081500Z\nSUMMARY:Standup\n"
                                              "STATUS:CONFIRMED\nRRULE:FREQ=DAILY;COUNT=3\n"
                                                  + meet + people)
           + testsupport::icsEvent("standup-1", "RECURRENCE-ID:20260505T080000Z\nDTSTART:20260505T080000Z\n"
                                                "DTEND:20260505T081500Z\nSUMMARY:Standup\nSTATUS:CANCELLED\n"
                                                    + meet + people)
           + testsupport::icsEvent("standup-1", "RECURRENCE-ID:20260506T080000Z\nDTSTART:20260506T130000Z\n"
                                                "DTEND:20260506T131500Z\nSUMMARY:Standup (moved)\nSTATUS:CONFIRMED\n"
                                                    + meet + people)
           + testsupport::icsEvent("planning-1", "DTSTART:20260504T120000Z\nDTEND:20260504T130000Z\nSUMMARY:Planning\n"
                                                 "STATUS:CANCELLED\nRRULE:FREQ=WEEKLY;COUNT=2\n"
                                                 "ATTENDEE;CN=Anna Lind:mailto:anna@example.com\n")
           + testsupport::icsEvent("lookalike-1", "DTSTART:20260504T150000Z\nDTEND:20260504T153000Z\n"
                                                  "SUMMARY:Zoom catch-up\nURL:https://zoom.us.evil.example/j/1\n"
                                                  "DESCRIPTION:Join on zoom.us as always\n")
           + testsupport::icsEvent("dashed-1", "DTSTART:20260505T150000Z\nDTEND:20260505T153000Z\n"
                                               "SUMMARY:Google Meet review\nURL:https://meet-google.com/abc-defg-hij\n"
                                               "ATTENDEE;CN=Anna Lind:mailto:anna@example.com\n")
           + testsupport::icsEvent("zoom-words-1", "DTSTART:20260506T150000Z\nDTEND:20260506T153000Z\n"
                                                   "SUMMARY:Zoom sync\nDESCRIPTION:Old room: https://zoom.us/j/123\n"
                                                   "CONFERENCE;VALUE=URI:https://meet.google.com/xyz-abcd-efg\n");
}

// One occurrence as a store gives it: its UID, start, title, status, link and who declined.
struct StatusOccurrence {
    QString uid;
    QDateTime start;
    QString title;
    std::optional<platform::calendar::EventStatus> status;
    QStringList declined;
    std::optional<QString> url;
};

inline StatusOccurrence occurrenceOf(const platform::calendar::StoreEvent& event)
{
    QStringList declined;
    for (const platform::calendar::Participant& who : event.attendees.value_or(QList<platform::calendar::Participant>{}))
        if (who.declined)
            declined.append(who.name.value_or(who.url.value_or(QString())));
    return {event.externalIdentifier.value_or(QString()), event.start.value_or(QDateTime()),
            event.title.value_or(QString()), event.status, declined, event.url};
}

// "standup-1 08:00 Standup cancelled declined: Bo Berg https://…", for lists that print well.
inline QString describe(const StatusOccurrence& o)
{
    using platform::calendar::EventStatus;
    const QString status = !o.status                           ? QStringLiteral("-")
                           : *o.status == EventStatus::cancelled ? QStringLiteral("cancelled")
                           : *o.status == EventStatus::confirmed ? QStringLiteral("confirmed")
                                                                 : QStringLiteral("tentative");
    return o.uid + u' ' + o.start.toUTC().toString(QStringLiteral("MM-dd HH:mm")) + u' ' + o.title + u' ' + status
           + (o.declined.isEmpty() ? QString() : QStringLiteral(" declined: ") + o.declined.join(QStringLiteral(", ")))
           + u' ' + o.url.value_or(QStringLiteral("(no link)"));
}

// The occurrences a store gives for a span, described, by start.
inline std::vector<std::string> described(QList<platform::calendar::StoreEvent> events)
{
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.start.value_or(QDateTime()) < b.start.value_or(QDateTime()); });
    std::vector<std::string> lines;
    for (const platform::calendar::StoreEvent& event : events)
        lines.push_back(describe(occurrenceOf(event)).toStdString());
    return lines;
}

struct StatusDay {
    int day; // of May 2026, read from midnight to midnight UTC
    std::vector<StatusOccurrence> occurrences; // by start

    std::vector<std::string> described() const
    {
        std::vector<std::string> lines;
        for (const StatusOccurrence& o : occurrences)
            lines.push_back(describe(o).toStdString());
        return lines;
    }
};

inline std::vector<StatusDay> statusDays()
{
    using platform::calendar::EventStatus;
    const QStringList bo{"Bo Berg"};
    const QString meet = QStringLiteral("https://meet.google.com/abc-defg-hij");
    const auto may = [](int day, int hour) { return QDateTime(QDate(2026, 5, day), QTime(hour, 0), Qt::UTC); };
    return {
        {4,
         {{"standup-1", may(4, 8), "Standup", EventStatus::confirmed, bo, meet},
          {"planning-1", may(4, 12), "Planning", EventStatus::cancelled, {}, std::nullopt},
          {"lookalike-1", may(4, 15), "Zoom catch-up", std::nullopt, {}, "https://zoom.us.evil.example/j/1"}}},
        {5,
         {{"standup-1", may(5, 8), "Standup", EventStatus::cancelled, bo, meet},
          {"dashed-1", may(5, 15), "Google Meet review", std::nullopt, {}, "https://meet-google.com/abc-defg-hij"}}},
        {6,
         {{"standup-1", may(6, 13), "Standup (moved)", EventStatus::confirmed, bo, meet},
          {"zoom-words-1", may(6, 15), "Zoom sync", std::nullopt, {}, "https://meet.google.com/xyz-abcd-efg"}}},
        {8, {}},
        {11, {{"planning-1", may(11, 12), "Planning", EventStatus::cancelled, {}, std::nullopt}}},
    };
}

inline std::pair<QDateTime, QDateTime> mayDay(int day)
{
    const QDateTime from(QDate(2026, 5, day), QTime(0, 0), Qt::UTC);
    return {from, from.addDays(1)};
}

} // namespace calendarfixtures
