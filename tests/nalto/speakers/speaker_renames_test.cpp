// Renames applied to turns and neighbouring turns of one speaker joined again.
#include "nalto/speakers/speaker_renames.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

MergedSegment turn(double start, double end, const QString& speaker, const QString& text,
                   AudioTrack track = AudioTrack::Remote, std::optional<double> confidence = std::nullopt)
{
    return MergedSegment{start, end, speaker, text, track, confidence, {}};
}

TEST(SpeakerRenames, ApplyRenamesOnBothTracksAndKeepsEverythingElse)
{
    const std::vector<MergedSegment> turns{turn(0, 1, "Me", "a", AudioTrack::Mic), turn(1, 2, "Speaker 1", "b"),
                                           turn(2, 3, "Speaker 2", "c")};
    EXPECT_EQ(SpeakerRenames::apply({}, turns), turns);
    const auto renamed = SpeakerRenames::apply({{"Speaker 1", "Ana"}, {"Me", "Me myself"}}, turns);
    ASSERT_EQ(renamed.size(), 3u);
    EXPECT_EQ(renamed[0].speaker, u"Me myself");
    EXPECT_EQ(renamed[1].speaker, u"Ana");
    EXPECT_EQ(renamed[2].speaker, u"Speaker 2");
    EXPECT_EQ(renamed[1].text, u"b");
}

TEST(SpeakerRenames, JoinsTurnsOfOneSpeakerAndTrackWithinTheGap)
{
    struct Case {
        const char* what;
        std::vector<MergedSegment> turns;
        std::size_t expected;
    };
    for (const Case& c : std::vector<Case>{
             {"0.8 s apart", {turn(0, 1, "A", "x"), turn(1.8, 3, "A", "y")}, 1},
             {"1.0 s apart", {turn(0, 1, "A", "x"), turn(2.0, 3, "A", "y")}, 1},
             {"1.01 s apart", {turn(0, 1, "A", "x"), turn(2.01, 3, "A", "y")}, 2},
             {"1.2 s apart", {turn(0, 1, "A", "x"), turn(2.2, 3, "A", "y")}, 2},
             {"overlap", {turn(0, 5, "A", "x"), turn(2, 3, "A", "y")}, 1},
             {"other speaker", {turn(0, 1, "A", "x"), turn(1.1, 3, "B", "y")}, 2},
             {"other track", {turn(0, 1, "A", "x", AudioTrack::Mic), turn(1.1, 3, "A", "y")}, 2},
             {"two labels renamed alike", SpeakerRenames::apply({{"Speaker 1", "Ana"}, {"Speaker 2", "Ana"}},
                                                                {turn(0, 1, "Speaker 1", "x"), turn(1.5, 3, "Speaker 2", "y")}),
              1},
         })
    {
        EXPECT_EQ(SpeakerRenames::merged(c.turns, 1.0).size(), c.expected) << c.what;
        EXPECT_EQ(SpeakerRenames::mergedStarts(c.turns, 1.0).size(), c.expected) << c.what;
    }

    const auto joined = SpeakerRenames::merged({turn(0, 5, "A", "first"), turn(2, 3, "A", "second")}, 1.0);
    EXPECT_EQ(joined.front().text, u"first second");
    EXPECT_EQ(joined.front().start, 0);
    EXPECT_EQ(joined.front().end, 5) << "the end never moves backwards";
}

// Where each joined turn begins, told from the times, tracks and speakers alone: a turn within the gap
// of the later end of the ones joined so far joins them, though it is past the gap of the last one's end.
TEST(SpeakerRenames, MergedStartsAreWhereEachJoinedTurnBegins)
{
    const std::vector<MergedSegment> turns{
        turn(0, 5, "A", "long"),         turn(2, 3, "A", "inside"),    turn(5.5, 6, "A", "after the longer end"),
        turn(6.5, 7, "B", "other"),      turn(7.2, 8, "B", ""),        turn(8.5, 9, "B", "mine", AudioTrack::Mic),
        turn(12, 13, "B", "mine again", AudioTrack::Mic), turn(13.5, 14, "B", "remote again")};
    EXPECT_EQ(SpeakerRenames::mergedStarts(turns, 1.0), (std::vector<std::size_t>{0, 3, 5, 6, 7}));
    const auto joined = SpeakerRenames::merged(turns, 1.0);
    ASSERT_EQ(joined.size(), 5u);
    EXPECT_EQ(joined[0].text, u"long inside after the longer end");
    EXPECT_EQ(joined[1].text, u"other ");
    EXPECT_TRUE(SpeakerRenames::mergedStarts({}, 1.0).empty());
}

TEST(SpeakerRenames, JoinedConfidenceIsWeightedByWords)
{
    const QString ten = QStringLiteral("w ").repeated(10).trimmed();
    const QString thirty = QStringLiteral("w ").repeated(30).trimmed();
    auto joined = SpeakerRenames::merged({turn(0, 1, "A", ten, AudioTrack::Remote, 0.9),
                                          turn(1, 2, "A", thirty, AudioTrack::Remote, 0.5)}, 1.0);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_NEAR(*joined.front().confidence, 0.6, 1e-12);

    joined = SpeakerRenames::merged({turn(0, 1, "A", "x"), turn(1, 2, "A", "y", AudioTrack::Remote, 0.7)}, 1.0);
    EXPECT_EQ(joined.front().confidence, 0.7);
}

TEST(SpeakerRenames, ListsRemoteSpeakersUnderTheirNames)
{
    const std::vector<MergedSegment> turns{
        turn(0, 4, "Me", "a", AudioTrack::Mic), turn(1, 3, "Speaker 1", "b"), turn(3, 4, "Speaker 3", "c"),
        turn(4, 9, "Speaker 2", "d"), turn(9, 10, "Speaker 1", "e"), turn(12, 11, "Speaker 3", "backwards"),
        turn(13, 14, "Me", "f", AudioTrack::Mic)};
    const auto list = SpeakerRenames::speakers(turns, {{"Speaker 1", "Ana"}, {"Speaker 2", "Ana"}, {"Me", "Bo"}});
    const std::vector<SpeakerRenames::Speaker> expected{
        {{"Speaker 1", "Speaker 2"}, "Ana", 8, 3},
        {{"Speaker 3"}, "Speaker 3", 1, 2},
    };
    EXPECT_EQ(list, expected);
    EXPECT_TRUE(SpeakerRenames::speakers({turn(0, 4, "Me", "a", AudioTrack::Mic)}, {}).empty());
}

TEST(SpeakerRenames, SamplesTheStartOfEachLabelsLongestTurn)
{
    const std::vector<MergedSegment> turns{
        turn(0, 2, "Speaker 1", "a"),  turn(10, 15.2, "Speaker 1", "b"), turn(20, 25.2, "Speaker 1", "c"),
        turn(30, 60, "Speaker 2", "d"), turn(0, 100, "Me", "e", AudioTrack::Mic), turn(70, 65, "Speaker 3", "f"),
        turn(80, 80, "Speaker 3", "g")};
    const auto ranges = SpeakerRenames::sampleRanges(turns, 8.0);
    EXPECT_EQ(ranges.size(), 2);
    EXPECT_EQ(ranges.value("Speaker 1"), SpeakerRenames::SampleRange(10, 15.2)) << "the whole turn, the earliest of equals";
    EXPECT_EQ(ranges.value("Speaker 2"), SpeakerRenames::SampleRange(30, 38)) << "the first 8 s";
    EXPECT_FALSE(ranges.contains("Speaker 3")) << "no turn of any length";
    EXPECT_FALSE(ranges.contains("Me"));
    EXPECT_TRUE(SpeakerRenames::sampleRanges({turn(0, 4, "Me", "a", AudioTrack::Mic)}, 8.0).isEmpty());

    const auto longest = SpeakerRenames::longestTurn({"Speaker 1", "Speaker 3"}, turns);
    ASSERT_TRUE(longest);
    EXPECT_EQ(longest->text, u"b");
    EXPECT_FALSE(SpeakerRenames::longestTurn({"Speaker 3", "Me"}, turns)) << "a reversed turn is never chosen";
}

TEST(SpeakerRenames, OddTimesCountAsNoLength)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::vector<MergedSegment> turns{turn(nan, 3, "A", "a"), turn(0, nan, "A", "b"), turn(0, inf, "A", "c"),
                                           turn(-inf, 2, "A", "d"), turn(5, 4, "A", "e"), turn(0, 1, "B", "f")};
    const auto list = SpeakerRenames::speakers(turns, {});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].talkTime, 0);
    EXPECT_EQ(list[0].turns, 5);
    EXPECT_FALSE(SpeakerRenames::sampleRanges(turns, 8).contains("A"));
    EXPECT_EQ(SpeakerRenames::longestTurn({"A", "B"}, turns)->text, u"f");
    EXPECT_EQ(SpeakerRenames::merged(turns, 1.0).size(), 2u);
    EXPECT_EQ(SpeakerRenames::mergedStarts(turns, 1.0), (std::vector<std::size_t>{0, 5}));
}

TEST(SpeakerRenames, UnionDropsEmptyIntervalsAndJoinsTouchingOnes)
{
    using ClusterNamer::Interval;
    const std::vector<Interval> joined =
        SpeakerRenames::unionOf({{10, 12}, {0, 5}, {5, 6}, {3, 4}, {8, 8}, {9, 7}, {11, 20}, {30, 31}});
    EXPECT_EQ(joined, (std::vector<Interval>{{0, 6}, {10, 20}, {30, 31}}));
}

} // namespace
