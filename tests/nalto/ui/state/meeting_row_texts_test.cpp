// The meeting list's row and header texts over meetings kept in a real store file: the status
// indicator with its tooltip and spoken state, the detail, search and counts lines, the people label
// after a reprocess, the match reason, the tooltip and the accessibility labels.

#include "nalto/ui/kit/count_texts.h"
#include "nalto/ui/state/meeting_row_texts.h"
#include "nalto/model/time_format.h"
#include "nalto/store/meeting_session.h"

#include "meeting_library.h"
#include "test_env.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <unicode/timezone.h>

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

using namespace nalto::ui;
using MeetingSearch::Hit;
using MeetingSearch::SummaryHit;
using MeetingSearch::TranscriptHit;
using Kind = MeetingGroups::Kind;

namespace {

const QDateTime start(QDate(2026, 3, 24), QTime(14, 5), QTimeZone("America/New_York"));

QJsonObject turn(double at, const char* track, const char* speaker)
{
    return QJsonObject{{"start", at}, {"end", at + 2}, {"track", track}, {"speaker", speaker}, {"text", "Hello there."}};
}

class RowTexts : public ::testing::Test {
protected:
    RowTexts()
    {
        UErrorCode status = U_ZERO_ERROR;
        calendar.reset(icu::Calendar::createInstance(icu::TimeZone::createTimeZone("America/New_York"), locale, status));
        library = mcptest::MeetingLibrary::open(testsupport::freshDir() + QStringLiteral("/default.store"));
    }

    // Adds one meeting of the description (key, title and start filled in) and returns it.
    std::shared_ptr<MeetingSession> add(QJsonObject m)
    {
        const QString key = QStringLiteral("m%1").arg(++added);
        m.insert("key", key);
        if (!m.contains("title"))
            m.insert("title", "Weekly sync");
        m.insert("start", start.toUTC().toString(Qt::ISODate));
        library->add(QJsonObject{{"meetings", QJsonArray{m}}});
        return library->meeting(library->id(key));
    }

    RowContext context() const
    {
        return RowContext{*calendar, locale, {QStringLiteral("Mia User")}, library->store().changes()};
    }

    icu::Locale locale{"en_US"};
    std::unique_ptr<icu::Calendar> calendar;
    std::unique_ptr<mcptest::MeetingLibrary> library;
    int added = 0;
};

struct StatusCase {
    const char* name;
    const char* state;
    bool summaryError;
    std::function<MeetingWork(const QUuid&)> work;
    RowIndicator indicator;
    std::optional<QString> tooltip;
    std::optional<QString> spoken;
};

// On battery with a model in use and nothing recording: the holds count.
MeetingWork held(const QUuid& id, bool summary)
{
    MeetingWork work;
    work.summaryModelInUse = true;
    (summary ? work.summaryQueue : work.onScreenQueue) = {QUuid::createUuid(), id};
    (summary ? work.summaryHeldOnBattery : work.onScreenHeldOnBattery) = {id};
    return work;
}

const std::vector<StatusCase> statusCases = {
    {"recording", "recording", false, {}, RowIndicator::recording, std::nullopt, "transcribing"},
    {"processing", "processing", false, {}, RowIndicator::spinner, "Finishing transcript", "finishing transcript"},
    {"summarizing", "done", true, [](const QUuid& id) { return MeetingWork{.summarizingID = id}; },
     RowIndicator::spinner, "Writing the summary", "writing the summary"},
    {"reading", "done", false, [](const QUuid& id) { return MeetingWork{.readingID = id}; }, RowIndicator::spinner,
     "Reading the files for On screen", std::nullopt},
    {"summaryHeld", "done", false, [](const QUuid& id) { return held(id, true); }, RowIndicator::hourglass,
     "Summary waits until this computer is plugged in", "summary waits for power"},
    {"summaryHeldWhileRecording", "done", false,
     [](const QUuid& id) {
         MeetingWork work = held(id, true);
         work.recording = true;
         return work;
     },
     RowIndicator::hourglass, "Summary waiting its turn", "summary waiting"},
    {"summaryWaitingWithoutModel", "done", false,
     [](const QUuid& id) {
         MeetingWork work = held(id, true);
         work.summaryModelInUse = false;
         return work;
     },
     RowIndicator::hourglass, "Summary waiting its turn", "summary waiting"},
    {"onScreenHeld", "done", false, [](const QUuid& id) { return held(id, false); }, RowIndicator::hourglass,
     "On screen waits until this computer is plugged in", std::nullopt},
    {"onScreenWaitingAfterAFailedSummary", "done", true,
     [](const QUuid& id) { return MeetingWork{.onScreenQueue = {id}}; }, RowIndicator::hourglass,
     "On screen waiting its turn", "summary failed"},
    {"summaryFailed", "done", true, {}, RowIndicator::summaryFailed, "The summary could not be written", "summary failed"},
    {"done", "done", false, {}, RowIndicator::none, std::nullopt, std::nullopt},
    {"failed", "failed", false, {}, RowIndicator::failed, std::nullopt, "failed"},
    {"unknownState", "archived", false, {}, RowIndicator::failed, std::nullopt, "failed"},
};

class Status : public RowTexts, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(Status, IndicatorTooltipAndSpokenStateFollowTheWorkAfterTheCall)
{
    const StatusCase& c = GetParam();
    QJsonObject description{{"state", c.state}, {"seconds", 600}};
    if (c.summaryError)
        description.insert("summaryError", "The model stopped.");
    const auto meeting = add(description);
    const MeetingWork work = c.work ? c.work(meeting->id()) : MeetingWork{};
    EXPECT_EQ(rowStatus(*meeting, work), (RowStatus{c.indicator, c.tooltip, c.spoken}));
    const QString spoken = accessibilityText(*meeting, std::nullopt, {}, work, context());
    if (c.spoken)
        EXPECT_TRUE(spoken.endsWith(QStringLiteral(", ") + *c.spoken)) << spoken.toStdString();
}

INSTANTIATE_TEST_SUITE_P(RowTexts, Status, ::testing::ValuesIn(statusCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RowTexts, DetailLineJoinsTimeLengthAndPeopleOrTheApp)
{
    const auto recording = add({{"state", "recording"}, {"platform", "zoom"}});
    const auto unknown = add({{"platform", "unknown"}, {"seconds", 1800}});
    const auto invited = add({{"platform", "meet"}, {"seconds", 4000}, {"attendees", QJsonArray{"Ana Lima", "Mia User"}}});
    const QString length = formatDuration(1800);

    EXPECT_EQ(detailLine(*recording, Kind::today, context()), "2:05\u202fPM · Zoom");
    EXPECT_EQ(detailLine(*unknown, Kind::day, context()), "2:05\u202fPM · " + length);
    EXPECT_EQ(detailLine(*invited, Kind::thisWeek, context()),
              "24 Tue, 2:05\u202fPM · 1 h 6 min · with Ana Lima");
    EXPECT_EQ(helpText(*unknown, context()), "Meeting");
    EXPECT_EQ(helpText(*invited, context()), "Google Meet\nWith Ana Lima");
}

TEST_F(RowTexts, TheHeardVoicesOfAReprocessedMeetingChangeThePeopleLineAtOnce)
{
    const auto meeting = add({{"seconds", 600},
                              {"turns", QJsonArray{turn(0, "mic", "Me"), turn(3, "remote", "Speaker 1"),
                                                   turn(6, "remote", "Speaker 2"), turn(9, "remote", "Speaker 3")}}});
    EXPECT_EQ(peopleLabel(*meeting, context()), "with 3 people");

    std::vector<MergedSegment> two;
    for (const char* speaker : {"Speaker 1", "Speaker 2", "Speaker 1"}) {
        MergedSegment segment;
        segment.start = double(two.size() * 3);
        segment.end = segment.start + 2;
        segment.speaker = QString::fromLatin1(speaker);
        segment.text = QStringLiteral("Hello.");
        two.push_back(segment);
    }
    ASSERT_TRUE(library->store().reprocess(meeting, two, TranscriptionLocale::enUS, std::nullopt).ok());
    EXPECT_EQ(meeting->stateRaw(), "done");
    EXPECT_EQ(peopleLabel(*meeting, context()), "with 2 people");
    EXPECT_EQ(remoteSpeakerLabels(*meeting, library->store().changes()), (QStringList{"Speaker 1", "Speaker 2"}));

    // An unfinished meeting has heard nobody yet.
    const auto processing = add({{"state", "processing"}, {"turns", QJsonArray{turn(0, "remote", "Speaker 1")}}});
    EXPECT_TRUE(remoteSpeakerLabels(*processing, library->store().changes()).isEmpty());
}

TEST_F(RowTexts, SearchAndCountsLinesShowTheFirstPartFoundAndCountsFromTwo)
{
    const Hit both{TranscriptHit{"Ana", 12, "the roadmap", 2}, SummaryHit{"roadmap first", 1}, std::nullopt};
    EXPECT_EQ(searchLine(both), (LabeledText{"Ana", "the roadmap"}));
    EXPECT_EQ(both.countsText(), "2 in transcript · 1 in summary");
    const Hit summaryOnly{std::nullopt, SummaryHit{"roadmap", 1}, std::nullopt};
    EXPECT_EQ(searchLine(summaryOnly), (LabeledText{"Summary", "roadmap"}));
    EXPECT_FALSE(summaryOnly.countsText());
    EXPECT_EQ(searchLine(Hit{std::nullopt, std::nullopt, SummaryHit{"slide", 3}}), (LabeledText{"On screen", "slide"}));
    EXPECT_FALSE(searchLine(Hit{}));
}

struct ReasonCase {
    const char* query;
    std::optional<LabeledText> reason;
};

TEST_F(RowTexts, TheMatchReasonNamesTheFirstFieldThatHoldsTheQuery)
{
    const auto meeting = add({{"title", "Roadmap review"},
                              {"seconds", 600},
                              {"calendar", QJsonObject{{"title", "Quarterly planning"},
                                                       {"start", start.toUTC().toString(Qt::ISODate)},
                                                       {"end", start.addSecs(600).toUTC().toString(Qt::ISODate)}}},
                              {"attendees", QJsonArray{"Ana Lima", "J\u00fcrgen M\u00fcller"}},
                              {"participants", QJsonArray{"Bo Chen"}},
                              {"speakerNames", QJsonObject{{"Speaker 2", "Zed"}, {"Speaker 1", "Yara Ng"}}},
                              {"attachments", QJsonArray{QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                                                     {"name", "Numbers.xlsx"}, {"type", "public.data"},
                                                                     {"kind", "other"}, {"bytes", 10},
                                                                     {"addedAt", start.toUTC().toString(Qt::ISODate)}}}}});
    const std::vector<ReasonCase> cases = {
        {"roadmap", std::nullopt},                              // the title shows it
        {"planning", LabeledText{"Event", "Quarterly planning"}},
        {"  MULLER ", LabeledText{"Invited", "J\u00fcrgen M\u00fcller"}}, // trimmed and folded
        {"ng", LabeledText{"Event", "Quarterly planning"}},        // "planning" comes first
        {"yara", LabeledText{"Speaker", "Yara Ng"}},
        {"chen", LabeledText{"In the call", "Bo Chen"}},
        {".xlsx", LabeledText{"File", "Numbers.xlsx"}},
        {"   ", std::nullopt},
        {"nobody", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matchReason(*meeting, QString::fromUtf8(c.query)), c.reason) << c.query;

    const QString spoken = accessibilityText(*meeting, std::nullopt, QStringLiteral("ana"), {}, context());
    EXPECT_EQ(spoken, "Roadmap review, Tuesday, March 24, 2026 at 2:05\u202fPM, " + formatDuration(600) +
                          ", with 3 people, has attachments, found in Invited: Ana Lima");
}

TEST_F(RowTexts, AccessibilityLabelsOfRowsAndHeaders)
{
    const auto meeting = add({{"platform", "slackHuddle"}, {"seconds", 60}});
    const Hit hit{TranscriptHit{"Ana", 1, "hi", 1}, SummaryHit{"hi", 1}, std::nullopt};
    EXPECT_EQ(accessibilityText(*meeting, hit, QStringLiteral("hi"), {}, context()),
              "Weekly sync, Tuesday, March 24, 2026 at 2:05\u202fPM, 1 min, Slack huddle, 1 in transcript · 1 in summary");
    const auto recording = add({{"state", "recording"}});
    EXPECT_EQ(accessibilityText(*recording, std::nullopt, {}, {}, context()),
              "Weekly sync, Tuesday, March 24, 2026 at 2:05\u202fPM, Meeting, transcribing");

    EXPECT_EQ(processingCountText(0), std::nullopt);
    EXPECT_EQ(processingCountText(1), "Finishing 1 transcript");
    EXPECT_EQ(processingCountText(4), "Finishing 4 transcripts");
    EXPECT_EQ(headerAccessibilityText("Today", 1), "Today, 1 meeting");
    EXPECT_EQ(headerAccessibilityText("Last week", 3), "Last week, 3 meetings");
    EXPECT_EQ(headerAccessibilityValue(true), "expanded");
    EXPECT_EQ(headerAccessibilityValue(false), "collapsed");
    EXPECT_EQ(headerAccessibilityValue(std::nullopt), "");
}

} // namespace
