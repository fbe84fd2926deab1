// Find within a meeting as a plain value: the numbering over summary, On screen and transcript, the
// count line, stepping with wrap-around, the current match's spot, and where the current match goes
// when the meeting changes under it. One table of the cases the page must get right.

#include "nalto/ui/meeting/meeting_find.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

using namespace nalto::ui;
using Spot = SearchHighlight::Spot;

namespace {

FindTurn turn(qint64 row, double start, double end, const char* speaker, const char* text,
              AudioTrack track = AudioTrack::Remote)
{
    return {{1, row}, start, end, QString::fromUtf8(speaker), QString::fromUtf8(text), track};
}

// What the page does with the value, in order: compute for a query (current on the first match),
// step, recompute after a change (current moved).
struct Case {
    const char* name;
    FindSource source;
    const char* query;
    std::vector<int> steps = {};                // applied after the first computation
    std::optional<FindSource> changed = {};     // the meeting after a store change
    std::int64_t count = 0;                     // N at the end
    std::optional<std::int64_t> current = {};   // the current match at the end
    const char* line = "";                      // the count line at the end
    std::function<void(const MeetingFind&)> check = {};
    std::vector<int> stepsAfter = {};           // applied after the change
};

std::vector<Case> cases()
{
    FindSource twiceInOneBlock;
    twiceInOneBlock.summaryBlocks = {"Nothing here.", "The q plan and the q budget."};
    twiceInOneBlock.turns = {turn(1, 0, 4, "Speaker 1", "about q")};

    FindSource writing; // the summary is being written: it is not searched
    writing.turns = {turn(1, 0, 4, "Speaker 1", "nothing to see")};
    FindSource ready = writing;
    ready.summaryBlocks = {"Roadmap first.", "The roadmap and the roadmap again."};

    FindSource heading;
    heading.summaryBlocks = SearchHighlight::summaryBlocks(u"## Budget\n\nWe agreed on it.\n\n- Hire two");

    FindSource sameSpeaker;
    sameSpeaker.turns = {turn(7, 0, 2, "Ana", "we ship the road"), turn(8, 2.9, 5, "Ana", "map next week")};

    FindSource twoSpeakers;
    twoSpeakers.turns = {turn(7, 0, 2, "Ana", "we ship the road"), turn(8, 2.5, 5, "Ben", "map next week")};

    FindSource tooFarApart;
    tooFarApart.turns = {turn(7, 0, 2, "Ana", "we ship the road"), turn(8, 3.01, 5, "Ana", "map next week")};

    FindSource three;
    three.summaryBlocks = {"a plan"};
    three.onScreenLines = {"plan on slide", "no"};
    three.turns = {turn(1, 0, 1, "", "the plan", AudioTrack::Mic)};

    // Two labels, each with a match in every turn; renamed to one name, the turns join into one run
    // and the match across them disappears into fewer matches.
    FindSource beforeRename;
    beforeRename.turns = {turn(1, 0, 1, "Speaker 1", "plan plan"), turn(2, 1.5, 2, "Speaker 2", "plan"),
                          turn(3, 2.5, 3, "Speaker 1", "plan")};
    FindSource afterRename;
    afterRename.turns = {turn(1, 0, 1, "Ana", "plan")};

    FindSource onlyTranscript;
    onlyTranscript.turns = {turn(1, 0, 4, "Speaker 1", "the roadmap"), turn(2, 10, 14, "Speaker 2", "roadmap")};
    FindSource summaryArrives = onlyTranscript;
    summaryArrives.summaryBlocks = {"roadmap one", "roadmap two"};

    FindSource onScreenOnly; // summaries off and none stored
    onScreenOnly.onScreenLines = {"Q3 roadmap", "Hiring"};
    onScreenOnly.turns = {turn(1, 0, 4, "Speaker 1", "roadmap")};

    return {
        {"TwiceInASummaryBlockAndOnceInTheTranscript", twiceInOneBlock, "q", {}, {}, 3, 0, "1 of 3 for \u201Cq\u201D",
         [](const MeetingFind& f) {
             EXPECT_EQ(f.summary, (std::vector<std::int64_t>{1, 1}));
             EXPECT_EQ(currentSpot(0, FindArea::summary, f.summary, f.onScreen), (Spot{1, 0}));
             EXPECT_EQ(currentSpot(1, FindArea::summary, f.summary, f.onScreen), (Spot{1, 1}));
             EXPECT_EQ(currentSpot(2, FindArea::summary, f.summary, f.onScreen), std::nullopt);
             EXPECT_EQ(f.transcriptMatch(2), 0);
         }},
        {"NothingWhileWritingThenMatchesWithoutACurrentOne", writing, "roadmap", {}, ready, 3, std::nullopt,
         "3 matches for \u201Croadmap\u201D"},
        {"AfterTheSummaryTurnsReadyTheFirstStepGoesToTheFirstMatch", writing, "roadmap", {}, ready, 3, 0,
         "1 of 3 for \u201Croadmap\u201D", {}, {1}},
        {"NoMatchesAtAll", writing, "zebra", {1, -1}, {}, 0, std::nullopt, "No matches in this meeting"},
        {"AMatchInAHeadingOnlyCountsNothing", heading, "budget", {}, {}, 0, std::nullopt, "No matches in this meeting"},
        {"AcrossTwoTurnsOfOneSpeakerOnce", sameSpeaker, "road map", {}, {}, 1, 0, "1 of 1 for \u201Croad map\u201D",
         [](const MeetingFind& f) {
             ASSERT_EQ(f.matches.size(), 1u);
             EXPECT_EQ(f.matches[0].pieces.size(), 2u);
             EXPECT_EQ(f.targets, (std::vector<objectstore::PersistentId>{{1, 7}}));
             EXPECT_EQ(f.highlights.at({1, 7}), (std::vector<TranscriptHighlight>{{{12, 16}, 0}}));
             EXPECT_EQ(f.highlights.at({1, 8}), (std::vector<TranscriptHighlight>{{{0, 3}, 0}}));
         }},
        {"AcrossTwoSpeakersNone", twoSpeakers, "road map", {}, {}, 0, std::nullopt, "No matches in this meeting"},
        {"MoreThanASecondApartNone", tooFarApart, "road map", {}, {}, 0, std::nullopt, "No matches in this meeting"},
        {"NextOnTheLastGoesToTheFirst", three, "plan", {1, 1, 1}, {}, 3, 0, "1 of 3 for \u201Cplan\u201D"},
        {"PreviousOnTheFirstGoesToTheLast", three, "plan", {-1}, {}, 3, 2, "3 of 3 for \u201Cplan\u201D",
         [](const MeetingFind& f) {
             EXPECT_EQ(currentSpot(1, FindArea::onScreen, f.summary, f.onScreen), (Spot{0, 0}));
             EXPECT_EQ(currentSpot(1, FindArea::summary, f.summary, f.onScreen), std::nullopt);
             EXPECT_EQ(f.transcriptMatch(1), std::nullopt);
         }},
        {"ARenameKeepsTheTranscriptIndexClamped", beforeRename, "plan", {1, 1}, afterRename, 1, 0,
         "1 of 1 for \u201Cplan\u201D"},
        {"ARenameKeepsTheTranscriptIndex", beforeRename, "plan", {1}, beforeRename, 4, 1, "2 of 4 for \u201Cplan\u201D"},
        {"ASummaryReadyLaterKeepsTheMatchItWasOn", onlyTranscript, "roadmap", {1}, summaryArrives, 4, 3,
         "4 of 4 for \u201Croadmap\u201D"},
        {"SummariesOffOnScreenAndTranscriptOnly", onScreenOnly, "roadmap", {}, {}, 2, 0,
         "1 of 2 for \u201Croadmap\u201D",
         [](const MeetingFind& f) {
             EXPECT_TRUE(f.summary.empty());
             EXPECT_EQ(f.onScreen, (std::vector<std::int64_t>{0}));
         }},
        {"AnEmptyQueryFindsNothing", three, "", {1}, {}, 0, std::nullopt, "No matches in this meeting"},
    };
}

class MeetingFindCases : public ::testing::TestWithParam<Case> {};

TEST_P(MeetingFindCases, CountsStepsAndMoves)
{
    const Case& c = GetParam();
    const QString query = QString::fromUtf8(c.query);
    MeetingFind find = MeetingFind::of(c.source, query);
    std::optional<std::int64_t> current = find.isEmpty() ? std::nullopt : std::optional<std::int64_t>(0);
    for (int by : c.steps)
        current = MeetingSearch::step(current, by, find.count());
    if (c.changed) {
        MeetingFind after = MeetingFind::of(*c.changed, query);
        current = movedMatch(find, current, after);
        find = std::move(after);
    }
    for (int by : c.stepsAfter)
        current = MeetingSearch::step(current, by, find.count());
    EXPECT_EQ(find.count(), c.count);
    EXPECT_EQ(current, c.current);
    EXPECT_EQ(findCountText(find.count(), current, query).toStdString(), std::string(c.line));
    if (c.check)
        c.check(find);
}

INSTANTIATE_TEST_SUITE_P(Find, MeetingFindCases, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MeetingFind, AMovedSummaryMatchFollowsItsBlockAndOccurrence)
{
    FindSource before;
    before.summaryBlocks = {"plan", "plan and plan"};
    FindSource after;
    after.summaryBlocks = {"new plan first", "nothing", "plan", "plan and plan"};
    const MeetingFind old = MeetingFind::of(before, u"plan");
    // The third match is block 1's second; block 1 no longer matches: the start of the summary.
    EXPECT_EQ(movedMatch(old, 2, MeetingFind::of(after, u"plan")), 0);
    FindSource grown = before;
    grown.summaryBlocks[0] = "plan plan plan";
    EXPECT_EQ(movedMatch(old, 2, MeetingFind::of(grown, u"plan")), 4);
    // An On screen line that no longer matches goes to the start of the On screen part.
    FindSource lines;
    lines.summaryBlocks = {"plan"};
    lines.onScreenLines = {"x", "plan"};
    FindSource linesAfter = lines;
    linesAfter.onScreenLines = {"plan", "x"};
    EXPECT_EQ(movedMatch(MeetingFind::of(lines, u"plan"), 1, MeetingFind::of(linesAfter, u"plan")), 1);
}

// The current match's line and occurrence in the summary and On screen lists; a match past both lies
// in the transcript.
TEST(MeetingFind, TheCurrentSpotIsTheLineAndItsOccurrenceInItsOwnList)
{
    const std::vector<std::int64_t> summary{2, 2, 5};
    const std::vector<std::int64_t> onScreen{0, 4, 4};
    const struct {
        const char* name;
        std::optional<std::int64_t> current;
        std::vector<std::int64_t> summary;
        std::vector<std::int64_t> onScreen;
        std::optional<Spot> inSummary;
        std::optional<Spot> inOnScreen;
    } cases[] = {
        {"no current match", std::nullopt, summary, onScreen, std::nullopt, std::nullopt},
        {"the second entry of a line twice in the summary", 1, summary, {}, Spot{2, 1}, std::nullopt},
        {"the last summary entry", 2, summary, {}, Spot{5, 0}, std::nullopt},
        {"past the summary list", 3, summary, {}, std::nullopt, std::nullopt},
        {"the second entry of an On screen line", 5, summary, onScreen, std::nullopt, Spot{4, 1}},
        {"past both lists: the transcript's first", 6, summary, onScreen, std::nullopt, std::nullopt},
        {"an empty summary list makes 0 the first On screen match", 0, {}, onScreen, std::nullopt, Spot{0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(currentSpot(c.current, FindArea::summary, c.summary, c.onScreen), c.inSummary) << c.name;
        EXPECT_EQ(currentSpot(c.current, FindArea::onScreen, c.summary, c.onScreen), c.inOnScreen) << c.name;
    }
}

TEST(MeetingFind, TheCountLineKeepsThePercentSignsOfTheQuery)
{
    EXPECT_EQ(findCountText(12, 9, QStringLiteral("%1 %2")), QStringLiteral("10 of 12 for \u201C%1 %2\u201D"));
    EXPECT_EQ(findCountText(1, std::nullopt, QStringLiteral("50%")), QStringLiteral("1 match for \u201C50%\u201D"));
}

} // namespace
