// The values derived from a calendar event: its join link, the platform its text names, the key of
// one occurrence and its overlap with a span.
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

TEST(CalendarEvent, PlatformComesFromTheLinkTextInAFixedOrder)
{
    EXPECT_EQ(withLinkText("https://meet.google.com/x and https://us02web.ZOOM.us/j/1").platform(), Platform::Zoom);
    EXPECT_EQ(withLinkText("https://meet.google.com/abc").platform(), Platform::Meet);
    EXPECT_EQ(withLinkText("https://app.slack.com/huddle/T1/C2").platform(), Platform::SlackHuddle);
    EXPECT_EQ(withLinkText("https://example.com/call").platform(), std::nullopt);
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
