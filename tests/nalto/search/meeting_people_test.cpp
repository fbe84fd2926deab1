#include "nalto/search/meeting_people.h"

#include <gtest/gtest.h>

namespace G = MeetingGroups;

TEST(MeetingPeople, MergesSourcesIntoOneList)
{
    const struct {
        const char* what;
        QStringList attendees, participants;
        QMap<QString, QString> speakerNames;
        QStringList expected;
    } cases[] = {
        {"participants", {}, {"Anna Nowak", "Jan Kowalski"}, {}, {"Anna Nowak", "Jan Kowalski"}},
        {"the user and Me never", {}, {"Ana Li", "Me", "Bob Stone"}, {{"Speaker 1", "ana li"}}, {"Bob Stone"}},
        {"honorifics go", {}, {"Dr. Jane Smith", "Dr."}, {}, {"Jane Smith", "Dr."}},
        {"one full name for a first name", {"Jane Smith"}, {"Jane"}, {}, {"Jane Smith"}},
        {"two possible full names", {"Jane Smith", "Jane Doe"}, {"Jane"}, {}, {"Jane"}},
        {"generic and voice-marked speakers",
         {}, {}, {{"Speaker 3", "Speaker 3"}, {"Speaker 4", "Alice (voice 2)"}}, {"Alice"}},
        {"a renamed roster label gives way to its name",
         {}, {"Zoom User 7", "Bob Stone"}, {{"Zoom User 7", "Carol King"}}, {"Bob Stone", "Carol King"}},
        {"attendees only when nothing else", {"dana.lee@example.com", "Ed Wu"}, {}, {}, {"Dana Lee", "Ed Wu"}},
        {"duplicates once", {}, {"Bob Stone", "bob stone"}, {{"Speaker 1", "Bob Stone"}}, {"Bob Stone"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(G::people(c.attendees, c.participants, c.speakerNames, {"Ana Li"}), c.expected) << c.what;
}

TEST(MeetingPeople, WritesTheRowLine)
{
    const struct {
        QStringList participants;
        QMap<QString, QString> speakerNames;
        QStringList speakers;
        std::optional<QString> line;
    } cases[] = {
        {{"Anna Nowak", "Jan Kowalski"}, {}, {}, "with Anna and Jan"},
        {{"Anna Nowak", "Anna Kowalska"}, {}, {}, "with Anna Nowak and Anna Kowalska"},
        {{"A One", "B Two", "C Three", "D Four"}, {}, {}, "with 4 people"},
        {{"Bob Stone"}, {}, {}, "with Bob Stone"},
        {{"Bob Stone"}, {}, {"Speaker 1", "Speaker 2"}, "with 2 people"},
        {{}, {}, {"Speaker 1"}, "with 1 person"},
        {{"Bob Stone"}, {}, {"Speaker 1"}, "with Bob Stone"},
        {{}, {}, {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(G::peopleLine({}, c.participants, c.speakerNames, {"Ana Li"}, c.speakers), c.line)
            << c.participants.join(',').toStdString();
    EXPECT_EQ(G::nameWords(u"Dana.Lee@example.com"), (QStringList{"dana", "lee"}));
}
