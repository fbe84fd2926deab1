// The two tracks joined into turns, and unsure turns dropped.
#include "nalto/transcription/track_merge.h"

#include <gtest/gtest.h>

namespace {

constexpr AudioTrack mic = AudioTrack::Mic;
constexpr AudioTrack remote = AudioTrack::Remote;

RawSegment piece(double start, double end, const char* text, std::optional<QString> speaker = std::nullopt,
                 std::optional<double> confidence = std::nullopt)
{
    return RawSegment{start, end, QString::fromUtf8(text), std::move(speaker), confidence, {TimedRun{start, end, "x", {}}}};
}

MergedSegment turn(double start, double end, const char* speaker, const char* text, AudioTrack track,
                   std::optional<double> confidence = std::nullopt)
{
    return MergedSegment{start, end, QString::fromUtf8(speaker), QString::fromUtf8(text), track, confidence, {}};
}

TEST(TrackMerge, JoinsBothTracksIntoTurns)
{
    const struct {
        const char* what;
        std::vector<RawSegment> mic;
        std::vector<RawSegment> remote;
        std::vector<MergedSegment> turns;
    } cases[] = {
        {"nothing", {}, {}, {}},
        {"a blank piece disappears, a word with blanks around it is trimmed",
         {piece(0, 1, " \n "), piece(1, 2, "  word\n")},
         {},
         {turn(1, 2, "Me", "word", mic)}},
        {"a blank piece of the other track does not end a run",
         {piece(0, 1, "a"), piece(1.5, 2, "b")},
         {piece(1.2, 1.3, " ")},
         {turn(0, 2, "Me", "a b", mic)}},
        {"a gap of 0.5 s joins", {piece(0, 2, "one"), piece(2.5, 4, "two")}, {}, {turn(0, 4, "Me", "one two", mic)}},
        {"a gap of 1.1 s does not",
         {piece(0, 2, "one"), piece(3.1, 4, "two")},
         {},
         {turn(0, 2, "Me", "one", mic), turn(3.1, 4, "Me", "two", mic)}},
        {"a gap of exactly 1.0 s joins", {piece(0, 2, "one"), piece(3, 4, "two")}, {}, {turn(0, 4, "Me", "one two", mic)}},
        {"mic first on equal starts",
         {piece(5, 6, "mine")},
         {piece(5, 6, "theirs")},
         {turn(5, 6, "Me", "mine", mic), turn(5, 6, "Them", "theirs", remote)}},
        {"sorted by start across tracks",
         {piece(3, 4, "late")},
         {piece(0, 1, "early")},
         {turn(0, 1, "Them", "early", remote), turn(3, 4, "Me", "late", mic)}},
        {"equal starts on one track keep their order",
         {},
         {piece(1, 2, "first", "Speaker 1"), piece(1, 2, "second", "Speaker 2")},
         {turn(1, 2, "Speaker 1", "first", remote), turn(1, 2, "Speaker 2", "second", remote)}},
        {"a piece inside the turn never shrinks its end",
         {},
         {piece(1, 10, "long"), piece(2, 3, "inside")},
         {turn(1, 10, "Them", "long inside", remote)}},
        {"two voices never join, however close",
         {},
         {piece(0, 1, "a", "Speaker 1"), piece(1, 2, "b", "Speaker 2")},
         {turn(0, 1, "Speaker 1", "a", remote), turn(1, 2, "Speaker 2", "b", remote)}},
        {"a turn of the other track in between ends a run for good",
         {piece(0, 1, "a"), piece(1.4, 2, "c")},
         {piece(1.2, 1.3, "b")},
         {turn(0, 1, "Me", "a", mic), turn(1.2, 1.3, "Them", "b", remote), turn(1.4, 2, "Me", "c", mic)}},
        {"the same label on both tracks does not join",
         {piece(0, 1, "a", "Dana")},
         {piece(1, 2, "b", "Dana")},
         {turn(0, 1, "Dana", "a", mic), turn(1, 2, "Dana", "b", remote)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mergeTracks(c.mic, c.remote, 1.0), c.turns) << c.what;
}

TEST(TrackMerge, WeighsTheJoinedConfidenceByWords)
{
    const struct {
        const char* what;
        std::optional<double> turn;
        std::optional<double> piece;
        std::optional<double> joined;
    } cases[] = {
        {"both", 0.9, 0.6, 0.8},
        {"the turn has none", std::nullopt, 0.7, 0.7},
        {"the piece has none", 0.9, std::nullopt, 0.9},
        {"neither", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::vector<MergedSegment> turns =
            mergeTracks({piece(0, 1, "two words", std::nullopt, c.turn), piece(1.5, 2, "one", std::nullopt, c.piece)}, {}, 1.0);
        ASSERT_EQ(turns.size(), 1u) << c.what;
        ASSERT_EQ(turns[0].confidence.has_value(), c.joined.has_value()) << c.what;
        if (c.joined) {
            EXPECT_DOUBLE_EQ(*turns[0].confidence, *c.joined) << c.what;
        }
    }
}

TEST(TrackMerge, DropsTurnsBelowTheLowestConfidence)
{
    const std::vector<MergedSegment> turns{turn(0, 1, "Me", "a", mic, 0.19), turn(1, 2, "Me", "b", mic, 0.2),
                                           turn(2, 3, "Them", "c", remote), turn(3, 4, "Them", "d", remote, 0.0),
                                           turn(4, 5, "Them", "e", remote, 0.95)};
    EXPECT_EQ(dropLowConfidence(turns), (std::vector<MergedSegment>{turns[1], turns[2], turns[4]}));
    EXPECT_TRUE(dropLowConfidence({}).empty());
}

} // namespace
