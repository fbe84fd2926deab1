// Renames applied to turns and neighbouring turns of one speaker joined again.
#include "nalto/speakers/speaker_renames.h"

#include <gtest/gtest.h>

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
             {"1.2 s apart", {turn(0, 1, "A", "x"), turn(2.2, 3, "A", "y")}, 2},
             {"overlap", {turn(0, 5, "A", "x"), turn(2, 3, "A", "y")}, 1},
             {"other speaker", {turn(0, 1, "A", "x"), turn(1.1, 3, "B", "y")}, 2},
             {"other track", {turn(0, 1, "A", "x", AudioTrack::Mic), turn(1.1, 3, "A", "y")}, 2},
         })
        EXPECT_EQ(SpeakerRenames::merged(c.turns, 1.0).size(), c.expected) << c.what;

    const auto joined = SpeakerRenames::merged({turn(0, 5, "A", "first"), turn(2, 3, "A", "second")}, 1.0);
    EXPECT_EQ(joined.front().text, u"first second");
    EXPECT_EQ(joined.front().start, 0);
    EXPECT_EQ(joined.front().end, 5) << "the end never moves backwards";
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

} // namespace
