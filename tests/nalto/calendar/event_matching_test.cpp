// Which event a recording belongs to, at its start and at its end, and which events are calls.

#include "nalto/calendar/calendar_event.h"

#include <gtest/gtest.h>

namespace {

QDateTime at(int hour, int minute, int second = 0, int day = 16)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute, second), Qt::UTC);
}

CalendarEvent event(const QString& id, const QDateTime& start, const QDateTime& end, QStringList attendees = {},
                    const QString& link = {})
{
    CalendarEvent e;
    e.identifier = id;
    e.title = id;
    e.start = start;
    e.end = end;
    e.attendees = std::move(attendees);
    e.linkText = link;
    return e;
}

const QStringList people{"Anna Lind"};
const QString zoomLink = "https://zoom.us/j/1";
const QString meetLink = "https://meet.google.com/abc-defg-hij";
// Links whose words name Zoom while they lead elsewhere.
const QString lookalikeLink = "https://zoom.us.evil.example/j/1 (Zoom)";
const QString meetNamingZoom = "https://meet.google.com/abc-defg-hij Zoom backup: zoom.us/j/1";

CalendarEvent cancelled(CalendarEvent e)
{
    e.cancelled = true;
    return e;
}

QString picked(const std::optional<CalendarEvent>& match)
{
    return match ? match->identifier : QStringLiteral("none");
}

TEST(EventMatching, BestMatch)
{
    struct Case {
        const char* what;
        QDateTime start, end;
        Platform platform;
        std::vector<CalendarEvent> events;
        QString expected;
    };
    const CalendarEvent halfEvent = event("half", at(10, 0), at(11, 30));
    CalendarEvent declined = event("declined", at(10, 0), at(11, 0), people);
    declined.declinedByUser = true;
    const std::vector<Case> cases{
        {"4200 beats 1800 - 600 - 600", at(10, 0), at(11, 0), Platform::Zoom,
         {event("meet", at(10, 30), at(11, 30), {}, meetLink), event("zoom", at(10, 0), at(11, 0), people, zoomLink)},
         "zoom"},
        // 2700 - 600 = 2100 on a known platform loses to 2400; 2700 on an unknown one wins.
        {"the quarters: no attendees on a known platform", at(10, 5), at(10, 50), Platform::Zoom,
         {halfEvent, event("people", at(10, 5), at(10, 45), people)}, "people"},
        {"the quarters: no attendees on an unknown platform", at(10, 5), at(10, 50), Platform::Unknown,
         {halfEvent, event("people", at(10, 5), at(10, 45), people)}, "half"},
        {"the quarters alone", at(10, 5), at(10, 50), Platform::Zoom, {halfEvent}, "half"},
        {"the short event: 90 minutes, whole recording", at(10, 0), at(10, 20), Platform::Unknown,
         {event("short", at(9, 0), at(10, 30), people)}, "short"},
        {"one second longer is no candidate", at(10, 0), at(10, 20), Platform::Unknown,
         {event("short", at(9, 0), at(10, 30, 1), people)}, "none"},
        {"the short event needs attendees or the platform", at(10, 0), at(10, 20), Platform::Zoom,
         {event("bare", at(9, 0), at(10, 30))}, "none"},
        {"the short event by its platform", at(10, 0), at(10, 20), Platform::Zoom,
         {event("zoom", at(9, 0), at(10, 30), {}, zoomLink)}, "zoom"},
        {"longer than 4 hours", at(10, 0), at(11, 0), Platform::Unknown,
         {event("long", at(8, 0), at(12, 0, 1), people)}, "none"},
        {"exactly 4 hours", at(10, 0), at(11, 0), Platform::Unknown, {event("long", at(8, 0), at(12, 0), people)}, "long"},
        {"an end not after the start", at(10, 0), at(11, 0), Platform::Unknown,
         {event("backwards", at(10, 30), at(10, 30), people)}, "none"},
        {"touching only", at(10, 0), at(11, 0), Platform::Unknown, {event("after", at(11, 0), at(11, 30), people)}, "none"},
        {"a recording that does not move forward", at(10, 0), at(10, 0), Platform::Unknown,
         {event("any", at(9, 0), at(11, 0), people)}, "none"},
        {"equal scores: the earlier in the list", at(10, 0), at(11, 0), Platform::Unknown,
         {event("first", at(10, 0), at(11, 0), people), event("second", at(10, 0), at(11, 0), people)}, "first"},
        {"declining is not looked at", at(10, 0), at(11, 0), Platform::Unknown, {declined}, "declined"},
        {"a cancelled event", at(10, 0), at(11, 0), Platform::Zoom,
         {cancelled(event("cancelled", at(10, 0), at(11, 0), people, zoomLink))}, "none"},
        {"a cancelled event, then one that overlaps less", at(10, 0), at(11, 0), Platform::Unknown,
         {cancelled(event("cancelled", at(10, 0), at(11, 0), people)), event("later", at(10, 30), at(11, 30), people)},
         "later"},
        // The short event by its platform: the link's, never the words'.
        {"the short event with a look-alike link", at(10, 0), at(10, 20), Platform::Zoom,
         {event("lookalike", at(9, 0), at(10, 30), {}, lookalikeLink)}, "none"},
        // 3600 - 600 for the link's Meet against 3000 + 600 for Zoom.
        {"the platform term takes the link's platform", at(10, 0), at(11, 0), Platform::Zoom,
         {event("meet", at(10, 0), at(11, 0), people, meetNamingZoom), event("zoom", at(10, 10), at(11, 0), people, zoomLink)},
         "zoom"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(picked(CalendarEvent::bestMatch(c.start, c.end, c.platform, c.events)), c.expected) << c.what;
}

TEST(EventMatching, ProvisionalMatch)
{
    struct Case {
        const char* what;
        QDateTime startedAt;
        Platform platform;
        std::vector<CalendarEvent> events;
        QString expected;
    };
    CalendarEvent declined = event("declined", at(10, 0), at(10, 30), people);
    declined.declinedByUser = true;
    const std::vector<Case> cases{
        {"-120 loses to 600 - 180", at(10, 2), Platform::Meet,
         {event("people", at(10, 0), at(10, 30), people), event("meet", at(10, 5), at(10, 35), {}, meetLink)}, "meet"},
        {"a start 601 s later is not eligible", at(10, 0), Platform::Unknown,
         {event("late", at(10, 10, 1), at(10, 40), people)}, "none"},
        {"a start exactly 600 s later is", at(10, 0), Platform::Unknown, {event("late", at(10, 10), at(10, 40), people)}, "late"},
        {"an event that ended at the start", at(10, 0), Platform::Unknown, {event("over", at(9, 30), at(10, 0), people)}, "none"},
        {"a declined event", at(10, 0), Platform::Unknown, {declined}, "none"},
        {"a cancelled event", at(10, 0), Platform::Meet, {cancelled(event("cancelled", at(10, 0), at(10, 30), people, meetLink))},
         "none"},
        {"a cancelled occurrence, then the nearest other", at(10, 0), Platform::Unknown,
         {cancelled(event("cancelled", at(10, 0), at(10, 30), people)), event("other", at(10, 8), at(10, 30), people)},
         "other"},
        {"no attendees, the platform only in the words", at(10, 0), Platform::Zoom,
         {event("words", at(10, 0), at(10, 30), {}, meetNamingZoom)}, "none"},
        {"no attendees and no platform", at(10, 0), Platform::Unknown, {event("bare", at(10, 0), at(10, 30))}, "none"},
        {"no attendees and another platform", at(10, 0), Platform::Zoom,
         {event("meet", at(10, 0), at(10, 30), {}, meetLink)}, "none"},
        {"longer than 4 hours", at(10, 0), Platform::Unknown, {event("long", at(8, 0), at(12, 0, 1), people)}, "none"},
        {"the nearer start wins", at(10, 0), Platform::Unknown,
         {event("earlier", at(9, 50), at(10, 30), people), event("nearer", at(10, 5), at(10, 30), people)}, "nearer"},
        {"equal scores: the earlier in the list", at(10, 0), Platform::Unknown,
         {event("before", at(9, 55), at(10, 30), people), event("after", at(10, 5), at(10, 30), people)}, "before"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(picked(CalendarEvent::provisionalMatch(c.startedAt, c.platform, c.events)), c.expected) << c.what;
}

TEST(EventMatching, IsCall)
{
    const QTimeZone berlin("Europe/Berlin");
    const QDateTime today = at(12, 0);
    struct Case {
        const char* what;
        CalendarEvent event;
        bool call;
    };
    CalendarEvent declined = event("declined", at(10, 0), at(10, 30), people);
    declined.declinedByUser = true;
    const std::vector<Case> cases{
        {"today with attendees", event("a", at(10, 0), at(10, 30), people), true},
        {"declined", declined, false},
        {"4 hours and a second", event("a", at(10, 0), at(14, 0, 1), people), false},
        {"exactly 4 hours", event("a", at(10, 0), at(14, 0), people), true},
        {"tomorrow", event("a", at(10, 0, 0, 17), at(10, 30, 0, 17), people), false},
        {"no attendees, a platform", event("a", at(10, 0), at(10, 30), {}, zoomLink), true},
        {"no attendees, no platform", event("a", at(10, 0), at(10, 30), {}, "https://example.com"), false},
        {"no attendees, a look-alike link", event("a", at(10, 0), at(10, 30), {}, lookalikeLink), false},
        {"cancelled", cancelled(event("a", at(10, 0), at(10, 30), people, zoomLink)), false},
        // 23:30 UTC on the 15th is 00:30 on the 16th in Berlin: the day is the zone's.
        {"the day in the given zone", event("a", at(23, 30, 0, 15), at(23, 45, 0, 15), people), true},
        {"before midnight in the zone", event("a", at(22, 30, 0, 15), at(22, 45, 0, 15), people), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.event.isCall(today, berlin), c.call) << c.what;
}

} // namespace
