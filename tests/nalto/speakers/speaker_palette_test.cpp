// Colour assigned of a transcript's speakers.
#include "nalto/speakers/person_names.h"
#include "nalto/speakers/speaker_palette.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The hashed start of a name, worked out by hand from the 64-bit FNV-1a constants.
int hashedStart(const QString& name, int n)
{
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const char c : personNameKey(name).toUtf8()) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    return int(h % std::uint64_t(n));
}

TEST(SpeakerPalette, EveryLabelGetsSlotZeroOfOne)
{
    const auto assigned = speakerPaletteSlots({"Ana", "Them", "Speaker 1", "Bo", "Ana"}, 1);
    EXPECT_EQ(assigned.size(), 4);
    for (auto it = assigned.cbegin(); it != assigned.cend(); ++it)
        EXPECT_EQ(it.value(), 0) << qPrintable(it.key());
}

TEST(SpeakerPalette, PeopleStartAtTheirHashAndProbeOn)
{
    const QString a = "Ana Kowalska";
    const int n = 8;
    const auto assigned = speakerPaletteSlots({a, a + " "}, n);
    EXPECT_EQ(assigned.value(a), hashedStart(a, n));
    EXPECT_EQ(assigned.value(a + " "), (hashedStart(a, n) + 1) % n) << "one key, the next free slot";
    EXPECT_EQ(hashedStart("hello", 1000), int(0xa430d84680aabd0bULL % 1000)) << "the standard FNV-1a 64 of \"hello\"";
}

TEST(SpeakerPalette, MorePeopleThanSlotsReuseTheirHashedStart)
{
    const QStringList people{"Ana", "Bo", "Cy", "Dee"};
    const auto assigned = speakerPaletteSlots(people, 3);
    EXPECT_EQ(assigned.value("Dee"), hashedStart("Dee", 3));
}

TEST(SpeakerPalette, PlaceholdersFillTheLowestFreeSlotsThenRotate)
{
    const int n = 4;
    const QString person = "Ana";
    const int taken = hashedStart(person, n);
    const auto assigned = speakerPaletteSlots({"Them", person, "Speaker 12", "Speaker 3", "Speaker 4", "Speaker 5"}, n);
    std::vector<int> free;
    for (int i = 0; i < n; ++i)
        if (i != taken)
            free.push_back(i);
    EXPECT_EQ(assigned.value(person), taken) << "people are placed first, whatever their order";
    EXPECT_EQ(assigned.value("Them"), free[0]);
    EXPECT_EQ(assigned.value("Speaker 12"), free[1]);
    EXPECT_EQ(assigned.value("Speaker 3"), free[2]);
    EXPECT_EQ(assigned.value("Speaker 4"), 0) << "all used: the rotating counter";
    EXPECT_EQ(assigned.value("Speaker 5"), 1);
}

TEST(SpeakerPalette, OnlyTheWholeGenericPatternIsAPlaceholder)
{
    struct Case {
        const char* label;
        bool person;
    };
    const int n = 64;
    for (const Case& c : std::vector<Case>{{"Speaker", true},
                                           {"speaker 2", true},
                                           {"Speaker 2a", true},
                                           {"Speaker  2", true},
                                           {"A Speaker 2", true},
                                           {"Speaker 2", false},
                                           {"Speaker 12", false},
                                           {"Them", false}}) {
        const auto assigned = speakerPaletteSlots({c.label}, n);
        EXPECT_EQ(assigned.value(c.label), c.person ? hashedStart(c.label, n) : 0) << c.label;
    }
}

TEST(SpeakerPalette, OneNameKeepsItsSlotAcrossMeetings)
{
    const auto first = speakerPaletteSlots({"Speaker 1", "Them", "Dana Lee"}, 6);
    const auto second = speakerPaletteSlots({"dana.lee", "Speaker 1", "Speaker 2", "Them"}, 6);
    EXPECT_EQ(first.value("Dana Lee"), hashedStart("Dana Lee", 6));
    EXPECT_EQ(first.value("Dana Lee"), second.value("dana.lee")) << "one person key, one slot";
}

TEST(SpeakerPalette, NoLabelsNoSlots)
{
    EXPECT_TRUE(speakerPaletteSlots({}, 5).isEmpty());
    EXPECT_EQ(speakerPaletteSlots({"Them"}, 0).value("Them"), 0) << "a count below 1 counts as 1";
}

} // namespace
