// Labelling stretches of the remote track with the diarizer's turns, and splitting a segment where
// the speaker changes.
#include "nalto/speakers/speaker_activity.h"
#include "nalto/speakers/speaker_spans.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

SpeakerTurn span(double start, double end, const char* speaker)
{
    return SpeakerTurn{start, end, QString::fromUtf8(speaker)};
}

TEST(DominantLabel, FollowsOverlapThenTheNearestSpanWithinTheSlack)
{
    struct Case {
        const char* what;
        std::vector<SpeakerTurn> spans;
        double start;
        double end;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases{
        {"overlap beats a nearer span", {span(0, 5, "A"), span(5.9, 6.0, "B")}, 5, 6, QString("B")},
        {"the larger total wins", {span(0, 5.4, "A"), span(5.4, 5.5, "B"), span(5.5, 6, "B")}, 5, 6, QString("B")},
        {"equal totals keep the label that overlapped first", {span(4, 5.5, "A"), span(5.5, 7, "B")}, 5, 6,
         QString("A")},
        {"touching is near at distance 0, not overlap", {span(0, 5, "A"), span(6.5, 7, "B")}, 5, 6, QString("A")},
        {"the nearer of two near spans", {span(0, 4.5, "A"), span(6.2, 7, "B")}, 5, 6, QString("B")},
        {"equal distances keep the earlier span", {span(0, 4.5, "A"), span(6.5, 7, "B")}, 5, 6, QString("A")},
        {"exactly the slack away is near", {span(0, 4, "A")}, 5, 6, QString("A")},
        {"nothing within the slack", {span(0, 3.9, "A"), span(7.1, 9, "B")}, 5, 6, std::nullopt},
        {"no spans", {}, 5, 6, std::nullopt},
        {"a span starting after end + slack stops the walk", {span(7.5, 9, "B"), span(5, 6, "A")}, 5, 6,
         std::nullopt},
        {"a long early span still counts", {span(0, 100, "A"), span(10, 11, "B"), span(20, 21, "B"), span(59.5, 60, "B")},
         60, 61, QString("A")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SpeakerActivity::dominantLabel(c.spans, c.start, c.end, 1.0), c.expected) << c.what;
        EXPECT_EQ(SpeakerSpans(c.spans).dominantLabel(c.start, c.end, 1.0), c.expected) << c.what;
    }
}

// The walk of every span from the first, as the rule reads; the prepared spans skip what cannot matter.
std::optional<QString> walkAll(const std::vector<SpeakerTurn>& spans, double start, double end, double slack)
{
    std::vector<std::pair<QString, double>> totals;
    std::optional<std::pair<QString, double>> nearest;
    for (const SpeakerTurn& s : spans) {
        if (s.start > end + slack)
            break;
        const double overlap = std::min(s.end, end) - std::max(s.start, start);
        if (overlap > 0) {
            auto it = std::find_if(totals.begin(), totals.end(), [&](const auto& t) { return t.first == s.speaker; });
            if (it == totals.end())
                totals.emplace_back(s.speaker, overlap);
            else
                it->second += overlap;
        } else if (const double d = std::max(s.start - end, start - s.end); d <= slack && (!nearest || d < nearest->second)) {
            nearest = std::pair{s.speaker, d};
        }
    }
    if (!totals.empty())
        return std::max_element(totals.begin(), totals.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
            ->first;
    return nearest ? std::optional(nearest->first) : std::nullopt;
}

TEST(DominantLabel, PreparedSpansAnswerAsTheFullWalkDoes)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> length(0.1, 8);
    std::uniform_real_distribution<double> gap(0, 4);
    std::uniform_int_distribution<int> who(0, 3);
    std::vector<SpeakerTurn> spans;
    double at = 0;
    for (int i = 0; i < 400; ++i) {
        at += gap(random);
        const double l = i % 50 == 0 ? 120 : length(random); // now and then one long turn reaches far ahead
        spans.push_back(SpeakerTurn{at, at + l, QStringLiteral("Speaker %1").arg(who(random))});
    }
    const SpeakerSpans prepared(spans);
    std::uniform_real_distribution<double> where(-5, at + 10);
    for (int i = 0; i < 3000; ++i) {
        const double start = where(random);
        const double end = start + length(random) / 4;
        for (const double slack : {0.0, 1.0})
            ASSERT_EQ(prepared.dominantLabel(start, end, slack), walkAll(spans, start, end, slack))
                << start << " " << end << " slack " << slack;
    }
}

TEST(DominantLabel, OddTimesNeverCrash)
{
    const std::vector<SpeakerTurn> spans{span(0, 5, "A"), span(nan, 7, "B"), span(6, inf, "C"), span(9, 8, "D")};
    for (const double start : {nan, inf, -inf, 3.0})
        for (const double end : {nan, inf, -inf, 2.0, 10.0})
            (void)SpeakerActivity::dominantLabel(spans, start, end, 1.0);
    const std::vector<SpeakerTurn> ordered{span(0, 5, "A"), span(6, inf, "C"), span(9, 8, "D")};
    EXPECT_EQ(SpeakerSpans(ordered).dominantLabel(9, 8, 1.0), QString("C")) << "a reversed range still meets spans";
}

TimedRun run(std::optional<double> start, std::optional<double> end, const char* text,
             std::optional<double> confidence = std::nullopt)
{
    return TimedRun{start, end, QString::fromUtf8(text), confidence};
}

RawSegment segmentOf(const std::vector<TimedRun>& runs, const char* speaker = "Speaker 1")
{
    RawSegment segment = *RawSegment::fromRuns(runs);
    segment.speaker = QString::fromUtf8(speaker);
    return segment;
}

using Pieces = std::vector<std::pair<QString, QString>>; // speaker, text

TEST(SplitBySpeaker, CutsWhereTheSpeakerChangesAndSnapsToSentenceEnds)
{
    struct Case {
        const char* what;
        std::vector<TimedRun> runs;
        std::vector<SpeakerTurn> spans;
        std::optional<Pieces> expected;
    };
    const std::vector<Case> cases{
        {"one word", {run(0, 1, "Hello"), run(1, 2, "there")}, {span(0, 1, "A"), span(1, 2, "B")}, std::nullopt},
        {"one label for all words", {run(0, 1, "Hello"), run(1, 2, " there")}, {span(0, 3, "A")}, std::nullopt},
        {"a change after a sentence end stays",
         {run(0, 1, "Yes."), run(1, 2, " Next"), run(2, 3, " one")},
         {span(0, 1, "A"), span(1, 3, "B")},
         Pieces{{"A", "Yes."}, {"B", "Next one"}}},
        {"a change inside a sentence moves forward to its end",
         {run(0, 0.4, "Yes."), run(0.5, 0.7, " I"), run(0.8, 1.0, " think"), run(1.1, 1.4, " so."), run(1.5, 2, " Next")},
         {span(0, 1.05, "A"), span(1.05, 3, "B")},
         Pieces{{"A", "Yes. I think so."}, {"B", "Next"}}},
        {"a change inside a sentence moves back to the sentence start",
         {run(0, 0.4, "Yes."), run(0.5, 0.7, " I"), run(0.8, 1.0, " think"), run(1.1, 1.4, " so"), run(3, 3.5, " now")},
         {span(0, 1.05, "A"), span(1.05, 4, "B")},
         Pieces{{"A", "Yes."}, {"B", "I think so now"}}},
        {"equal distance takes the smaller index",
         {run(0, 0.3, "Ok."), run(0.4, 0.6, " well"), run(0.7, 1.0, " fine."), run(1.1, 1.3, " Go")},
         {span(0, 0.65, "A"), span(0.65, 2, "B")},
         Pieces{{"A", "Ok."}, {"B", "well fine. Go"}}},
        {"no sentence end within 1 s keeps the change",
         {run(0, 0.4, "Yes."), run(2.0, 2.2, " I"), run(2.3, 2.5, " think"), run(4.0, 4.3, " so")},
         {span(0, 2.4, "A"), span(3.9, 5, "B")},
         Pieces{{"A", "Yes. I think"}, {"B", "so"}}},
        {"a word without a label takes its neighbours'",
         {run(0, 1, "one"), run(10, 11, " two"), run(20, 21, " three")},
         {span(0, 1, "A"), span(20, 21, "B")},
         Pieces{{"A", "one two"}, {"B", "three"}}},
        {"words split across runs stay whole",
         {run(0, 0.5, "Hel"), run(0.5, 1.5, "lo"), run(2, 3, " you")},
         {span(0, 0.9, "A"), span(0.9, 3, "B")},
         Pieces{{"A", "Hello"}, {"B", "you"}}},
        {"a word whose first run has no start",
         {run(0, 1, "Hello"), run(std::nullopt, 2, " there")},
         {span(0, 1, "A"), span(1, 2, "B")},
         std::nullopt},
        {"a later run without an end",
         {run(0, 1, "Hello"), run(1, 2, " the"), run(2, std::nullopt, "re")},
         {span(0, 1, "A"), span(1, 3, "B")},
         std::nullopt},
        {"a blank piece is dropped and one piece keeps the segment whole",
         {run(0, 1, "Hello"), run(1.5, 2, " ")},
         {span(0, 1, "A"), span(1.5, 2, "B")},
         std::nullopt},
    };
    for (const Case& c : cases) {
        const auto split = SpeakerActivity::splitBySpeaker(segmentOf(c.runs), c.spans, 1.0, 1.0);
        ASSERT_EQ(split.has_value(), c.expected.has_value()) << c.what;
        if (!split)
            continue;
        Pieces pieces;
        for (const RawSegment& piece : *split)
            pieces.emplace_back(piece.speaker.value_or("-"), piece.text);
        EXPECT_EQ(pieces, *c.expected) << c.what;
    }
}

TEST(SplitBySpeaker, BuildsEachPieceFromItsRuns)
{
    const std::vector<TimedRun> runs{run(1.0, 1.4, "Hel", 0.8), run(0.9, 1.5, "lo.", 0.6), run(2, 3, " Yes", 0.5),
                                     run(3, 3.5, " sure", std::nullopt)};
    const auto split = SpeakerActivity::splitBySpeaker(segmentOf(runs), {span(0, 1.6, "A"), span(1.9, 4, "B")}, 1.0, 1.0);
    ASSERT_TRUE(split);
    ASSERT_EQ(split->size(), 2u);
    const RawSegment& first = (*split)[0];
    EXPECT_EQ(first.start, 0.9) << "the earliest known start, even of a later run";
    EXPECT_EQ(first.end, 1.5);
    EXPECT_EQ(first.text, u"Hello.");
    EXPECT_NEAR(*first.confidence, 0.7, 1e-12);
    EXPECT_EQ(first.runs.size(), 2u);
    const RawSegment& second = (*split)[1];
    EXPECT_EQ(second.start, 2);
    EXPECT_EQ(second.end, 3.5);
    EXPECT_EQ(second.confidence, 0.5) << "a run without a confidence does not count";
    EXPECT_EQ(second.speaker, QString("B"));
}

TEST(SplitBySpeaker, OddTimesNeverCrash)
{
    const std::vector<TimedRun> runs{run(nan, 1, "a"), run(1, inf, " b."), run(5, 2, " c"), run(-inf, nan, " d")};
    const std::vector<SpeakerTurn> spans{span(0, 1, "A"), span(1, 2, "B"), span(nan, 3, "C")};
    RawSegment segment{0, 5, "a b. c d", QString("Them"), std::nullopt, runs};
    (void)SpeakerActivity::splitBySpeaker(segment, spans, 1.0, 1.0);
    (void)SpeakerActivity::splitBySpeaker(segment, spans, nan, inf);
}

} // namespace
