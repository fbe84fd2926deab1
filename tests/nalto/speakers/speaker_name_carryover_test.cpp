// Names the user gave to old speaker labels, moved to the new labels of a transcript made again.
#include "nalto/speakers/speaker_name_carry_over.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Names = SpeakerRenames::RenameMap;

MergedSegment turn(const QString& speaker, double start, double end, AudioTrack track = AudioTrack::Remote)
{
    return MergedSegment{start, end, speaker, QStringLiteral("words"), track, std::nullopt, {}};
}

MergedSegment mic(const QString& speaker, double start, double end)
{
    return turn(speaker, start, end, AudioTrack::Mic);
}

TEST(SpeakerNameCarryOver, MovesNamesByOverlap)
{
    struct Case {
        const char* what;
        std::vector<MergedSegment> old;
        Names names;
        std::vector<MergedSegment> fresh;
        Names carried;
        QStringList notCarried;
    };
    const std::vector<MergedSegment> anaFirstTen{turn("S1", 0, 10)};
    const Names ana{{"S1", "Ana"}};
    for (const Case& c : std::vector<Case>{
             {"exactly half of the speaking time carries", anaFirstTen, ana,
              {turn("X", 6, 10), turn("X", 20, 24)}, {{"X", "Ana"}}, {}},
             {"just under half does not", anaFirstTen, ana,
              {turn("X", 6, 10), turn("X", 20, 24.001)}, {}, {"Ana"}},
             {"speech only where no named speech lay gets no name", anaFirstTen, ana,
              {turn("X", 10, 30)}, {}, {"Ana"}},
             {"the largest overlap wins", {turn("S1", 0, 3), turn("S2", 3, 10)}, {{"S1", "Ana"}, {"S2", "Bob"}},
              {turn("X", 0, 10)}, {{"X", "Bob"}}, {"Ana"}},
             {"one name goes to two labels", anaFirstTen, ana,
              {turn("X", 0, 4), turn("Y", 5, 9), turn("Z", 12, 20)}, {{"X", "Ana"}, {"Y", "Ana"}}, {}},
             {"an old label without a name contributes nothing, even where it overlaps",
              {turn("S1", 0, 3), turn("S2", 0, 10)}, ana,
              {turn("X", 0, 6), turn("Y", 4, 10)}, {{"X", "Ana"}}, {}},
             // Counted, the mic turn of "Me" would outweigh Ana, and X's mic speech would halve its share.
             {"old mic turns give no name", {turn("S1", 0, 1), mic("Me", 0, 10)}, {{"S1", "Ana"}, {"Me", "Lea"}},
              {turn("X", 0, 2)}, {{"X", "Ana"}}, {"Lea"}},
             {"new mic turns neither receive a name nor add speaking time", anaFirstTen, ana,
              {mic("S1", 0, 10), turn("X", 0, 2), mic("X", 10, 20)}, {{"X", "Ana"}}, {}},
             // Added as it is, the reversed turn would leave no speaking time; as its absolute length,
             // a quarter overlap.
             {"a turn ending before it starts adds no speaking time", anaFirstTen, ana,
              {turn("X", 0, 2), turn("X", 10, 4)}, {{"X", "Ana"}}, {}},
             {"a label whose only turn runs backwards gets no name", anaFirstTen, ana,
              {turn("X", 6, 2)}, {}, {"Ana"}},
             {"no names: nothing carried, nothing listed", anaFirstTen, {},
              {turn("X", 0, 10)}, {}, {}},
             {"names but no named remote turn: every name once, in text order",
              {mic("S1", 0, 10), turn("S9", 0, 10)}, {{"S1", "Bob"}, {"S2", "Ana"}, {"S3", "Bob"}},
              {turn("X", 0, 10)}, {}, {"Ana", "Bob"}},
             {"names not carried come once, in text order", {turn("S1", 0, 10), turn("S2", 20, 30), turn("S3", 40, 50)},
              {{"S1", "Cem"}, {"S2", "Ana"}, {"S3", "Ana"}, {"S4", "Bob"}},
              {turn("X", 0, 10)}, {{"X", "Cem"}}, {"Ana", "Bob"}},
         }) {
        const SpeakerNameCarryOver result =
            carryOverSpeakerNames(c.old, c.names, c.fresh, speakerNameCarryOverThreshold);
        EXPECT_EQ(result.carried, c.carried) << c.what;
        EXPECT_EQ(result.notCarried, c.notCarried) << c.what;
    }
}

// A label that overlaps two names equally takes the first in text order (UTF-16 code units, so an
// upper-case letter before any lower-case one), whatever order the turns and labels come in.
TEST(SpeakerNameCarryOver, ATieGivesTheSameNameOnEveryRun)
{
    struct Case {
        const char* what;
        QString first;
        QString second;
    };
    for (const Case& c : std::vector<Case>{{"Ana before Bob", "Ana", "Bob"}, {"Bob before ana", "Bob", "ana"}}) {
        std::vector<MergedSegment> old{turn("S1", 0, 5), turn("S2", 5, 10)};
        // Both label orders: the earlier label's name first, then the later one's.
        for (const Names& names : {Names{{"S1", c.first}, {"S2", c.second}}, Names{{"S1", c.second}, {"S2", c.first}}}) {
            for (int run = 0; run < 2; ++run) {
                const auto result = carryOverSpeakerNames(old, names, {turn("X", 0, 10)}, 0.5);
                EXPECT_EQ(result.carried, (Names{{"X", c.first}})) << c.what;
                EXPECT_EQ(result.notCarried, QStringList{c.second}) << c.what;
                std::reverse(old.begin(), old.end());
            }
        }
    }
}

} // namespace
