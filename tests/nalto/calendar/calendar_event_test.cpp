// The values derived from a calendar event: its join link, the platform it takes place on, the key
// of one occurrence and its overlap with a span.
#include "nalto/calendar/calendar_event.h"

#include <gtest/gtest.h>

namespace {

CalendarEvent withLinkText(const QString& text)
{
    CalendarEvent event;
    event.linkText = text;
    return event;
}

TEST(CalendarEvent, JoinLinkIsTheFirstHttpTokenTrimmedOfPunctuation)
{
    struct Case {
        QString text;
        std::optional<QString> link;
    };
    for (const Case& c : std::vector<Case>{
             {"Join: <https://zoom.us/j/123>", "https://zoom.us/j/123"},
             {"(https://meet.google.com/abc-defg-hij), see notes", "https://meet.google.com/abc-defg-hij"},
             {"https://example.com/a. more", "https://example.com/a."},
             {"HTTPS://EXAMPLE.COM/x", std::nullopt},
             {"first http://a.example/1 then https://b.example/2", "http://a.example/1"},
             {"no link here", std::nullopt},
         }) {
        const auto url = withLinkText(c.text).joinURL();
        EXPECT_EQ(url ? std::optional(url->toString(QUrl::FullyEncoded)) : std::nullopt, c.link) << qPrintable(c.text);
    }
}

// The join link decides the platform whatever the words around it say; only an event without one
// is read for an address on a service's host. Hosts match exactly: the service's or a subdomain.
TEST(CalendarEvent, PlatformIsTheJoinLinksOwnElseAnAddressOnAServicesHost)
{
    struct Case {
        const char* text;
        std::optional<Platform> platform;
        std::optional<Platform> joinPlatform;
    };
    const std::optional<Platform> none;
    for (const Case& c : std::vector<Case>{
             {"https://meet.google.com/abc", Platform::Meet, Platform::Meet},
             {"https://us02web.ZOOM.us/j/1", Platform::Zoom, Platform::Zoom},
             {"https://app.slack.com/huddle/T1/C2", Platform::SlackHuddle, Platform::SlackHuddle},
             {"https://acme.slack.com/huddle/T1/C2", Platform::SlackHuddle, Platform::SlackHuddle},
             {"https://slack.com/archives/C2", none, none},
             {"https://example.com/call", none, none},
             // The first link is the join link; a later one on another service changes nothing.
             {"https://meet.google.com/x and https://us02web.zoom.us/j/1", Platform::Meet, Platform::Meet},
             {"https://example.com/call, dial in on zoom.us/j/1 (Zoom)", none, none},
             // Look-alikes.
             {"https://zoom.us.evil.example/j/1 Zoom zoom.us", none, none},
             {"https://meet-google.com/abc-defg-hij Google Meet", none, none},
             {"https://notzoom.us/j/1", none, none},
             {"https://evil.example/zoom.us/j/1", none, none},
             {"https://meet.google.com.evil.example/x", none, none},
             // No join link: an address written without its scheme.
             {"Dial in: zoom.us/j/123.", Platform::Zoom, none},
             {"Room: <MEET.google.com/abc-defg-hij>", Platform::Meet, none},
             {"acme.slack.com/huddle/T1", Platform::SlackHuddle, none},
             {"zoom.us.evil.example/j/1", none, none},
             {"Zoom or Google Meet, we will see", none, none},
             {"questions to support@zoom.us", none, none},
         }) {
        SCOPED_TRACE(c.text);
        const CalendarEvent event = withLinkText(QString::fromUtf8(c.text));
        EXPECT_EQ(event.platform(), c.platform);
        EXPECT_EQ(event.joinPlatform(), c.joinPlatform);
    }
}

TEST(CalendarEvent, OccurrenceKeyAndOverlap)
{
    CalendarEvent event;
    event.identifier = "ABC";
    event.start = QDateTime::fromMSecsSinceEpoch(999'900, Qt::UTC);
    EXPECT_EQ(event.occurrenceID(), u"ABC@999");
    event.start = QDateTime::fromMSecsSinceEpoch(-5'500, Qt::UTC);
    EXPECT_EQ(event.occurrenceID(), u"ABC@-5");

    const QDateTime ten = QDateTime::fromSecsSinceEpoch(36'000, Qt::UTC);
    event.start = ten;
    event.end = ten.addSecs(3600);
    EXPECT_EQ(event.overlap(ten.addSecs(1800), ten.addSecs(7200)), 1800);
    EXPECT_EQ(event.overlap(ten.addSecs(3600), ten.addSecs(7200)), 0);
}

} // namespace

TEST(CalendarEvent, CleansAttendeeNamesAndGivesTheirHints)
{
    const struct {
        const char* text;
        std::optional<QString> name;
    } names[] = {
        {"  Anna  van der Berg \n", "Anna  van der Berg"},
        {"dana.lee2@example.com", "Dana Lee"},
        {"mary-jane+x_2.o@corp", "Mary Jane"},
        {"x.y@z", std::nullopt},
        {" \t\n", std::nullopt},
        {"\xC3\xA9LODIE.o\xC3\x9F@x", "\xC3\x89lodie O\xC3\x9F"},
    };
    for (const auto& n : names)
        EXPECT_EQ(CalendarEvent::cleanAttendeeName(QString::fromUtf8(n.text)), n.name) << n.text;

    EXPECT_EQ(CalendarEvent::attendeeNameHints({"Anna Schmidt", "anna", "Al Green", "bo.li@x", "", "Omar"}),
              (QStringList{"Anna Schmidt", "Anna", "Al Green", "Bo Li", "Omar"}));
}
