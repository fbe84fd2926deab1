#include "nalto/search/meeting_hits.h"
#include "nalto/model/merged_segment.h"

#include <gtest/gtest.h>

namespace M = MeetingSearch;

namespace {

MergedSegment turn(double start, QString speaker, QString text)
{
    MergedSegment segment;
    segment.start = start;
    segment.end = start + 2;
    segment.speaker = std::move(speaker);
    segment.text = std::move(text);
    return segment;
}

const std::vector<MergedSegment> turns = {
    turn(3, "Anna", "Hello all"),
    turn(7.5, "Jan", "We fly to ŁÓDŹ on Monday"),
    turn(12, "Anna", "Is Lodz far?"),
    turn(15, "Jan", "Not at all"),
};

} // namespace

TEST(MeetingHits, FindsTheFirstMatchingTurnAndCountsTurns)
{
    EXPECT_EQ(M::transcriptHit(turns, u"lodz"), (M::TranscriptHit{"Jan", 7.5, "We fly to ŁÓDŹ on Monday", 2}));
    EXPECT_EQ(M::transcriptHit(turns, u"ALL"), (M::TranscriptHit{"Anna", 3, "Hello all", 2}));
    EXPECT_EQ(M::transcriptHit(turns, u"berlin"), std::nullopt);
    // A query that folds to nothing matches no turn, even though every text "contains" it.
    EXPECT_EQ(M::transcriptHit(turns, u"\u0301"), std::nullopt);
    EXPECT_EQ(M::transcriptHit(std::vector<MergedSegment>{}, u"lodz"), std::nullopt);

    // A long turn gives a window of 90 characters around the match, cut on both sides.
    const QString longText = QString(100, u'a') + " budget " + QString(100, u'b');
    const auto hit = M::transcriptHit(std::vector{turn(0, "Anna", longText)}, u"budget");
    ASSERT_TRUE(hit);
    EXPECT_TRUE(hit->snippet.startsWith(u'\u2026') && hit->snippet.endsWith(u'\u2026')) << hit->snippet.toStdString();
    EXPECT_EQ(hit->snippet.size(), 92);
    EXPECT_TRUE(hit->snippet.contains(" budget "));
}

TEST(MeetingHits, CountsBlocksOfTheSummaryAndOnScreenNotes)
{
    const QString summary = "Intro about budget, budget and budget.\n\n## Decisions\n- Raise the budget\n- Hire\n"
                            "## Action items\n- Send the budget to Jan\n";
    const QString onScreen = "- [0:10] Slide shows 40 seats\n- [1:20] \u26A0 Budget slide says 12k, Jan said 10k";

    const auto hit = M::search(turns, summary, onScreen, u"budget");
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->transcript, std::nullopt);
    // The paragraph with three matches counts once.
    EXPECT_EQ(hit->summary, (M::SummaryHit{"Intro about budget, budget and budget.", 3}));
    // A warning line is searched and shown with its mark.
    EXPECT_EQ(hit->onScreen, (M::SummaryHit{"\u26A0 Budget slide says 12k, Jan said 10k", 1}));
    EXPECT_EQ(hit->countsText(), "3 in summary \u00B7 1 in On screen");

    EXPECT_EQ(M::search(turns, summary, onScreen, u"\u26A0 budget")->onScreen->count, 1);
    EXPECT_EQ(M::search(turns, std::nullopt, std::nullopt, u"budget"), std::nullopt);
    EXPECT_EQ(M::search(turns, summary, onScreen, u"berlin"), std::nullopt);
}

TEST(MeetingHits, CountsTextFollowsTheHits)
{
    const std::vector<MergedSegment> one = {turn(0, "Anna", "the budget"), turn(4, "Jan", "fine")};
    const struct {
        std::vector<MergedSegment> turns;
        std::optional<QString> summary;
        std::optional<QString> counts;
    } cases[] = {
        {one, std::nullopt, std::nullopt},
        {one, "## Decisions\n- Nothing", std::nullopt},
        {{turn(0, "Anna", "the budget"), turn(4, "Jan", "budget ok")}, std::nullopt, "2 in transcript"},
        {one, "## Decisions\n- Keep the budget", "1 in transcript \u00B7 1 in summary"},
    };
    for (const auto& c : cases) {
        const auto hit = M::search(c.turns, c.summary, std::nullopt, u"budget");
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->transcript->count, c.turns == one ? 1 : 2);
        EXPECT_EQ(hit->countsText(), c.counts);
    }
}
