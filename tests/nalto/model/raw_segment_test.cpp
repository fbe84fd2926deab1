// Timed runs cut at pauses, runs joined into one segment, and the word-weighted confidence.
#include "nalto/model/raw_segment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TimedRun run(std::optional<double> start, std::optional<double> end, const char* text,
             std::optional<double> confidence = std::nullopt)
{
    return TimedRun{start, end, QString::fromUtf8(text), confidence};
}

// A segment's start, end, text and how many runs it kept.
struct Cut {
    double start;
    double end;
    const char* text;
    size_t runs;
};

TEST(RawSegment, SplitsRunsAtPausesLongerThanTheGap)
{
    const std::optional<double> none;
    const struct {
        const char* what;
        std::vector<TimedRun> runs;
        std::vector<Cut> segments;
    } cases[] = {
        {"no runs", {}, {}},
        {"a pause of 0.7 s", {run(0.0, 0.5, "one"), run(1.2, 1.6, " two")}, {{0.0, 1.6, "one two", 2}}},
        {"a pause of 0.9 s", {run(0.0, 0.5, "one"), run(1.4, 1.6, " two")}, {{0.0, 0.5, "one", 1}, {1.4, 1.6, "two", 1}}},
        {"a pause of exactly the gap", {run(0.0, 0.5, "one"), run(1.3, 1.6, " two")}, {{0.0, 1.6, "one two", 2}}},
        {"an overlapping run ending earlier does not shrink the end",
         {run(0.0, 2.0, "one"), run(1.0, 1.5, " two")},
         {{0.0, 2.0, "one two", 2}}},
        {"the pause is measured from the segment's end, not the last run's",
         {run(0.0, 3.0, "one"), run(1.0, 1.5, " two"), run(3.5, 4.0, " three")},
         {{0.0, 4.0, "one two three", 3}}},
        {"leading blanks joined as they come, then trimmed",
         {run(0.0, 0.3, " Hello"), run(0.3, 0.6, ",  big"), run(0.6, 0.9, " world\n")},
         {{0.0, 0.9, "Hello,  big world", 3}}},
        {"blank runs give no segment", {run(0.0, 0.5, "  "), run(0.6, 0.9, "\n\t")}, {}},
        {"a blank segment between pauses is dropped",
         {run(0.0, 0.5, "one"), run(2.0, 2.5, " "), run(4.0, 4.5, " two")},
         {{0.0, 0.5, "one", 1}, {4.0, 4.5, "two", 1}}},
        {"untimed runs span the fallback range and keep no runs",
         {run(none, none, "one"), run(none, none, " two")},
         {{10.0, 12.0, "one two", 0}}},
        {"an untimed run joins the segment under way, which keeps no runs",
         {run(0.0, 0.5, "one"), run(none, none, " two"), run(0.6, 0.9, " three")},
         {{0.0, 0.9, "one two three", 0}}},
        {"a timed run after an untimed start grows the fallback end only when later",
         {run(none, none, "one"), run(11.0, 13.0, " two")},
         {{10.0, 13.0, "one two", 0}}},
        {"an untimed start is split from a timed run after a pause",
         {run(none, none, "one"), run(13.0, 13.5, " two")},
         {{10.0, 12.0, "one", 0}, {13.0, 13.5, "two", 1}}},
        {"a start without an end is untimed", {run(0.0, none, "one")}, {{10.0, 12.0, "one", 0}}},
        {"an infinite end is untimed", {run(0.0, inf, "one")}, {{10.0, 12.0, "one", 0}}},
        {"a NaN start is untimed", {run(nan, 1.0, "one")}, {{10.0, 12.0, "one", 0}}},
        {"an end before the start becomes the start", {run(5.0, 4.0, "one")}, {{5.0, 5.0, "one", 1}}},
    };
    for (const auto& c : cases) {
        const std::vector<RawSegment> segments = RawSegment::splitAtPauses(c.runs, 10.0, 12.0, 0.8);
        ASSERT_EQ(segments.size(), c.segments.size()) << c.what;
        for (size_t i = 0; i < segments.size(); ++i) {
            EXPECT_EQ(segments[i].start, c.segments[i].start) << c.what;
            EXPECT_EQ(segments[i].end, c.segments[i].end) << c.what;
            EXPECT_EQ(segments[i].text, QString::fromUtf8(c.segments[i].text)) << c.what;
            EXPECT_EQ(segments[i].runs.size(), c.segments[i].runs) << c.what;
            EXPECT_EQ(segments[i].speaker, std::nullopt) << c.what;
        }
    }
}

TEST(RawSegment, ASplitSegmentKeepsItsOwnRunsAndTheirConfidence)
{
    const std::vector<TimedRun> runs{run(0.0, 0.4, "two words", 0.9), run(0.4, 0.5, " one", 0.3),
                                     run(2.0, 2.5, " later", 0.5)};
    const std::vector<RawSegment> segments = RawSegment::splitAtPauses(runs, 0, 3, 0.8);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].runs, std::vector<TimedRun>(runs.begin(), runs.begin() + 2));
    EXPECT_DOUBLE_EQ(*segments[0].confidence, 0.7);
    EXPECT_EQ(segments[1].runs, std::vector<TimedRun>{runs[2]});
    EXPECT_EQ(segments[1].confidence, 0.5);
    // An untimed run drops the runs but not their confidence.
    const std::vector<RawSegment> untimed =
        RawSegment::splitAtPauses({run(std::nullopt, std::nullopt, "a b", 0.9), run(0.2, 0.3, " c", 0.3)}, 0, 1, 0.8);
    ASSERT_EQ(untimed.size(), 1u);
    EXPECT_TRUE(untimed[0].runs.empty());
    EXPECT_DOUBLE_EQ(*untimed[0].confidence, 0.7);
}

TEST(RawSegment, WeighsConfidenceByWords)
{
    const struct {
        const char* what;
        std::vector<TimedRun> runs;
        std::optional<double> confidence;
    } cases[] = {
        {"no runs", {}, std::nullopt},
        {"2 × 0.9 and 1 × 0.3", {run(0, 1, "two words", 0.9), run(1, 2, " one", 0.3)}, 0.7},
        {"a run without confidence changes nothing",
         {run(0, 1, "two words", 0.9), run(1, 2, " many more words here"), run(2, 3, " one", 0.3)},
         0.7},
        {"no run with a confidence", {run(0, 1, "a"), run(1, 2, " b")}, std::nullopt},
        {"a run of blanks counts for nothing", {run(0, 1, "  ", 0.1), run(1, 2, " word", 0.8)}, 0.8},
        {"only blanks", {run(0, 1, " \n", 0.5)}, std::nullopt},
        {"words split at any white space", {run(0, 1, "a\u00A0b\tc", 0.2), run(1, 2, " d", 0.6)}, 0.3},
    };
    for (const auto& c : cases) {
        const std::optional<double> got = RawSegment::weightedConfidence(c.runs);
        ASSERT_EQ(got.has_value(), c.confidence.has_value()) << c.what;
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.confidence) << c.what;
        }
    }
}

TEST(RawSegment, JoinsRunsIntoOneSegment)
{
    const std::optional<double> none;
    const struct {
        const char* what;
        std::vector<TimedRun> runs;
        std::optional<Cut> segment;
    } cases[] = {
        {"no runs", {}, std::nullopt},
        {"only blanks", {run(0, 1, " "), run(1, 2, "\n")}, std::nullopt},
        {"no run has a start", {run(none, 1, "a"), run(none, 2, " b")}, std::nullopt},
        {"no run has an end", {run(0, none, "a"), run(1, none, " b")}, std::nullopt},
        {"out of order: the earliest start and the latest end",
         {run(3, 4, " c"), run(1, 2, " a"), run(2, 5, " b")},
         Cut{1, 5, "c a b", 3}},
        {"start and end from different runs, the untimed ones kept",
         {run(2, none, "a"), run(none, none, " b"), run(none, 6, " c")},
         Cut{2, 6, "a b c", 3}},
        {"an end before the start becomes the start", {run(5, none, "a"), run(none, 3, " b")}, Cut{5, 5, "a b", 2}},
    };
    for (const auto& c : cases) {
        const std::optional<RawSegment> got = RawSegment::fromRuns(c.runs);
        ASSERT_EQ(got.has_value(), c.segment.has_value()) << c.what;
        if (!got)
            continue;
        EXPECT_EQ(got->start, c.segment->start) << c.what;
        EXPECT_EQ(got->end, c.segment->end) << c.what;
        EXPECT_EQ(got->text, QString::fromUtf8(c.segment->text)) << c.what;
        EXPECT_EQ(got->runs, c.runs) << c.what;
        EXPECT_EQ(got->speaker, std::nullopt) << c.what;
    }
    const std::optional<RawSegment> weighed = RawSegment::fromRuns({run(0, 1, "two words", 0.9), run(1, 2, " one", 0.3)});
    ASSERT_TRUE(weighed);
    EXPECT_DOUBLE_EQ(*weighed->confidence, 0.7);
    // Joining takes times as they are, unlike the split.
    const std::optional<RawSegment> infinite = RawSegment::fromRuns({run(0, inf, "a")});
    ASSERT_TRUE(infinite);
    EXPECT_EQ(infinite->end, inf);
}

TEST(RawSegment, EqualOnlyWhenAllSixFieldsAre)
{
    const RawSegment base{1, 2, "text", std::nullopt, 0.5, {run(1, 2, "text", 0.5)}};
    EXPECT_EQ(base, base);
    const struct {
        const char* what;
        void (*change)(RawSegment&);
    } changes[] = {
        {"start", [](RawSegment& s) { s.start = 1.5; }},
        {"end", [](RawSegment& s) { s.end = 3; }},
        {"text", [](RawSegment& s) { s.text = "Text"; }},
        {"a speaker where there was none", [](RawSegment& s) { s.speaker = "Them"; }},
        {"an empty speaker where there was none", [](RawSegment& s) { s.speaker = ""; }},
        {"no confidence", [](RawSegment& s) { s.confidence.reset(); }},
        {"another confidence", [](RawSegment& s) { s.confidence = 0.6; }},
        {"a run's confidence", [](RawSegment& s) { s.runs[0].confidence = 0.6; }},
        {"a run's missing start", [](RawSegment& s) { s.runs[0].start.reset(); }},
        {"a run's text", [](RawSegment& s) { s.runs[0].text = " text"; }},
        {"no runs", [](RawSegment& s) { s.runs.clear(); }},
        {"a NaN start", [](RawSegment& s) { s.start = nan; }},
    };
    for (const auto& c : changes) {
        RawSegment changed = base;
        c.change(changed);
        EXPECT_NE(changed, base) << c.what;
    }
    RawSegment named = base;
    named.speaker = "Them";
    RawSegment alsoNamed = base;
    alsoNamed.speaker = "Them";
    EXPECT_EQ(named, alsoNamed);
}

} // namespace
