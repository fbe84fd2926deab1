// The Today page's model: the rows of the day, the user's action items, the join window and the
// last earlier recording of a meeting, over plain values in UTC.

#include "nalto/calendar/today_agenda.h"

#include <gtest/gtest.h>

namespace {

using TodayAgenda::Item;
using TodayAgenda::State;

const QTimeZone utc = QTimeZone::utc();

// A moment of 16 March 2026 (or a day around it) in UTC.
QDateTime at(int hour, int minute, int dayOffset = 0)
{
    return QDateTime(QDate(2026, 3, 16).addDays(dayOffset), QTime(hour, minute), utc);
}

CalendarEvent call(const QString& id, const QString& title, const QDateTime& start, int minutes, bool attendee = true)
{
    CalendarEvent event;
    event.identifier = id;
    event.title = title;
    event.start = start;
    event.end = start.addSecs(minutes * 60);
    if (attendee)
        event.attendees = {QStringLiteral("Dana Lee")};
    return event;
}

QUuid uuid(int n)
{
    return QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

CalendarEvent cancelled(CalendarEvent event)
{
    event.cancelled = true;
    return event;
}

AgendaSession session(int n, const QDateTime& started, std::optional<QDateTime> ended, SessionState state,
                      std::optional<QString> eventID = std::nullopt, std::optional<QDateTime> eventStart = std::nullopt)
{
    AgendaSession s;
    s.id = uuid(n);
    s.startedAt = started;
    s.endedAt = ended;
    s.state = state;
    s.calendarEventID = eventID;
    s.calendarEventStart = eventStart;
    return s;
}

const char* stateName(State state)
{
    switch (state) {
    case State::transcribing: return "transcribing";
    case State::processing: return "processing";
    case State::failed: return "failed";
    case State::transcribed: return "transcribed";
    case State::inProgress: return "inProgress";
    case State::next: return "next";
    case State::missed: return "missed";
    case State::later: return "later";
    case State::cancelled: return "cancelled";
    }
    return "?";
}

// "<title> <state> [n,…]" for a call's row, "#n <state>" for a lone recording's.
std::vector<std::string> describe(const std::vector<Item>& items)
{
    std::vector<std::string> rows;
    for (const Item& item : items) {
        std::string sessions;
        for (const AgendaSession& s : item.sessions)
            sessions += (sessions.empty() ? "" : ",") + std::to_string(s.id.toString(QUuid::WithoutBraces).right(2).toInt());
        if (item.event)
            rows.push_back(item.event->title.toStdString() + " " + stateName(item.state)
                           + (sessions.empty() ? "" : " [" + sessions + "]"));
        else
            rows.push_back("#" + sessions + " " + stateName(item.state));
    }
    return rows;
}

struct AgendaCase {
    const char* what;
    std::vector<CalendarEvent> events;
    std::vector<AgendaSession> sessions;
    QDateTime now;
    std::optional<int> recording; // the session under way
    std::vector<std::string> rows;
};

class Agenda : public ::testing::TestWithParam<AgendaCase> {};

TEST_P(Agenda, BuildsTheRowsOfTheDay)
{
    const AgendaCase& c = GetParam();
    const std::optional<QUuid> recording = c.recording ? std::optional<QUuid>(uuid(*c.recording)) : std::nullopt;
    EXPECT_EQ(describe(TodayAgenda::build(c.events, c.sessions, c.now, recording, utc)), c.rows);
}

const QString st = QStringLiteral("st");
using S = SessionState;

INSTANTIATE_TEST_SUITE_P(
    Cases, Agenda,
    ::testing::Values(
        AgendaCase{"linkedToAnEventThatIsNoCall",
                   {call("off", "Offsite", at(9, 0), 30, false)},
                   {session(1, at(9, 0), at(9, 30), S::done, QString("off"), at(9, 0))},
                   at(12, 0), {}, {"#1 transcribed"}},
        AgendaCase{"noEventIDNeverAttached",
                   {call(st, "Standup", at(11, 0), 30)},
                   {session(1, at(11, 2), at(11, 28), S::done)},
                   at(12, 0), {}, {"Standup missed", "#1 transcribed"}},
        AgendaCase{"twoRecordingsOneBusy",
                   {call(st, "Standup", at(11, 0), 30)},
                   {session(2, at(11, 12), std::nullopt, S::processing, st, at(11, 0)),
                    session(1, at(11, 0), at(11, 10), S::failed, st, at(11, 0))},
                   at(12, 0), {}, {"Standup processing [1,2]"}},
        AgendaCase{"twoRecordingsOneDone",
                   {call(st, "Standup", at(11, 0), 30)},
                   {session(1, at(11, 0), at(11, 10), S::failed, st, at(11, 0)),
                    session(2, at(11, 12), at(11, 30), S::done, st, at(11, 0))},
                   at(12, 0), {}, {"Standup transcribed [1,2]"}},
        AgendaCase{"twoRecordingsBothFailed",
                   {call(st, "Standup", at(11, 0), 30)},
                   {session(1, at(11, 0), at(11, 10), S::failed, st, at(11, 0)),
                    session(2, at(11, 12), at(11, 30), S::failed, st, at(11, 0))},
                   at(12, 0), {}, {"Standup failed [1,2]"}},
        AgendaCase{"underWay",
                   {call(st, "Standup", at(11, 50), 30)},
                   {session(1, at(11, 50), at(11, 55), S::done, st, at(11, 50)),
                    session(2, at(11, 56), std::nullopt, S::recording, st, at(11, 50))},
                   at(12, 0), 2, {"Standup transcribing [1,2]"}},
        AgendaCase{"repeatingByStoredStart",
                   {call("rep", "Daily", at(9, 0), 30), call("rep", "Daily", at(11, 0), 30)},
                   {session(1, at(8, 58), at(9, 20), S::done, QString("rep"), at(11, 0))},
                   at(12, 0), {}, {"Daily missed", "Daily transcribed [1]"}},
        AgendaCase{"plausibleEnded11MinutesBefore",
                   {call("rv", "Review", at(11, 0), 60)},
                   {session(1, at(10, 40), at(10, 49), S::done, QString("rv"))},
                   at(12, 0), {}, {"#1 transcribed", "Review missed"}},
        AgendaCase{"plausibleEnded9MinutesBefore",
                   {call("rv", "Review", at(11, 0), 60)},
                   {session(1, at(10, 40), at(10, 51), S::done, QString("rv"))},
                   at(12, 0), {}, {"Review transcribed [1]"}},
        AgendaCase{"runningBeforeTheCallStarts",
                   {call("rv", "Review", at(12, 3), 60)},
                   {session(1, at(11, 58), std::nullopt, S::recording, QString("rv"))},
                   at(12, 0), 1, {"#1 transcribing", "Review next"}},
        AgendaCase{"runningOnceTheCallStarted",
                   {call("rv", "Review", at(12, 3), 60)},
                   {session(1, at(11, 58), std::nullopt, S::recording, QString("rv"))},
                   at(12, 4), 1, {"Review transcribing [1]"}},
        AgendaCase{"startedIsInProgressNotNext",
                   {call("a", "A", at(11, 57), 30), call("b", "B", at(13, 0), 30)},
                   {}, at(12, 0), {}, {"A inProgress", "B next"}},
        AgendaCase{"equalFutureStartsOneNext",
                   {call("c1", "C1", at(13, 0), 30), call("c2", "C2", at(13, 0), 30)},
                   {}, at(12, 0), {}, {"C1 next", "C2 later"}},
        AgendaCase{"earliestComingHasARecording",
                   {call("d", "D", at(13, 0), 30), call("e", "E", at(14, 0), 30)},
                   {session(1, at(11, 55), std::nullopt, S::recording, QString("d"), at(13, 0))},
                   at(12, 0), {}, {"D processing [1]", "E later"}},
        AgendaCase{"endEqualToNowIsMissed",
                   {call("f", "F", at(11, 30), 30)}, {}, at(12, 0), {}, {"F missed"}},
        AgendaCase{"begunBeforeMidnightIsAbsent",
                   {}, {session(1, at(23, 50, -1), std::nullopt, S::recording)}, at(12, 0), 1, {}},
        // A cancelled call keeps its row, never under way, next or missed; the next call is the one after.
        AgendaCase{"cancelledIsNeverNext",
                   {cancelled(call("c", "Cancelled", at(13, 0), 30)), call("d", "D", at(14, 0), 30)},
                   {}, at(12, 0), {}, {"Cancelled cancelled", "D next"}},
        AgendaCase{"cancelledAtItsTime",
                   {cancelled(call("c", "Cancelled", at(11, 50), 30)), call("d", "D", at(11, 50), 30)},
                   {}, at(12, 0), {}, {"Cancelled cancelled", "D inProgress"}},
        AgendaCase{"cancelledAndOver",
                   {cancelled(call("c", "Cancelled", at(10, 0), 30))}, {}, at(12, 0), {}, {"Cancelled cancelled"}},
        AgendaCase{"cancelledThatWasNoCall",
                   {cancelled(call("c", "Cancelled", at(13, 0), 30, false))}, {}, at(12, 0), {}, {}},
        AgendaCase{"cancelledAndDeclined",
                   {[] {
                       CalendarEvent event = cancelled(call("c", "Cancelled", at(13, 0), 30));
                       event.declinedByUser = true;
                       return event;
                   }()},
                   {}, at(12, 0), {}, {}},
        // A recording linked before the cancellation stays with its call.
        AgendaCase{"cancelledWithARecording",
                   {cancelled(call("c", "Cancelled", at(11, 0), 30))},
                   {session(1, at(11, 0), at(11, 20), S::done, QString("c"), at(11, 0))},
                   at(12, 0), {}, {"Cancelled transcribed [1]"}},
        // One occurrence of a series cancelled, another moved: the moved one is next at its new time.
        AgendaCase{"cancelledAndMovedOccurrences",
                   {cancelled(call("rep", "Daily", at(13, 0), 15)), call("rep", "Daily (moved)", at(15, 0), 15)},
                   {}, at(12, 0), {}, {"Daily cancelled", "Daily (moved) next"}},
        AgendaCase{"loneRecordingAtACallsStartComesAfter",
                   {call("g", "G", at(10, 0), 30)},
                   {session(1, at(10, 0), at(10, 20), S::done, QString("elsewhere"))},
                   at(12, 0), {}, {"G missed", "#1 transcribed"}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(AgendaItem, IdStartAndRecordedDuration)
{
    const std::vector<Item> items = TodayAgenda::build(
        {call(st, "Standup", at(11, 0), 30)},
        {session(1, at(11, 0), at(11, 10), S::done, st, at(11, 0)), session(2, at(11, 12), std::nullopt, S::recording, st, at(11, 0)),
         session(3, at(9, 0), at(9, 30), S::done)},
        at(12, 0), std::nullopt, utc);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id(), "00000000-0000-0000-0000-000000000003");
    EXPECT_EQ(items[0].start(), at(9, 0));
    EXPECT_DOUBLE_EQ(items[0].recordedDuration(), 1800);
    EXPECT_EQ(items[1].id(), "st@" + QString::number(at(11, 0).toSecsSinceEpoch()));
    EXPECT_DOUBLE_EQ(items[1].recordedDuration(), 600) << "the running recording adds nothing";
}

TEST(NextCall, IsTheEarliestCallWhoseJoinWindowIsStillOpen)
{
    const auto linked = [](CalendarEvent e) {
        e.linkText = QStringLiteral("https://zoom.us/j/1");
        return e;
    };
    struct Case {
        const char* what;
        std::vector<CalendarEvent> events;
        std::optional<QString> next;
    };
    const std::vector<Case> cases{
        {"started 5 minutes ago with a link", {linked(call("a", "A", at(11, 55), 30)), call("b", "B", at(13, 0), 30)}, "a"},
        {"started 5 minutes ago without one", {call("a", "A", at(11, 55), 30), call("b", "B", at(13, 0), 30)}, "b"},
        {"link window over", {linked(call("a", "A", at(11, 50), 30)), call("b", "B", at(13, 0), 30)}, "b"},
        {"no call", {call("a", "A", at(13, 0), 30, false)}, std::nullopt},
        {"tomorrow", {call("a", "A", at(9, 0, 1), 30)}, std::nullopt},
        {"equal starts: the first in the list", {call("z", "Z", at(13, 0), 30), call("a", "A", at(13, 0), 30)}, "z"},
        {"the earliest, not the first", {call("z", "Z", at(14, 0), 30), call("a", "A", at(13, 0), 30)}, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<CalendarEvent> next = CalendarEvent::nextCall(c.events, at(12, 0), utc);
        EXPECT_EQ(next ? std::optional<QString>(next->identifier) : std::nullopt, c.next);
    }
}

TEST(NextCall, LeavesOutWhatIsNoCallOfToday)
{
    const auto lasting = [](CalendarEvent e, qint64 seconds) {
        e.end = e.start.addSecs(seconds);
        return e;
    };
    const auto declined = [](CalendarEvent e) {
        e.declinedByUser = true;
        return e;
    };
    const auto zoom = [](CalendarEvent e) {
        e.linkText = QStringLiteral("Zoom https://zoom.us/j/1");
        return e;
    };
    const CalendarEvent focus = call("f", "Focus", at(13, 0), 60, false);
    struct Case {
        const char* what;
        std::vector<CalendarEvent> events;
        QDateTime now;
        std::optional<QString> next;
    };
    const std::vector<Case> cases{
        {"no events", {}, at(12, 0), std::nullopt},
        {"only declined ones", {declined(call("a", "A", at(13, 0), 30))}, at(12, 0), std::nullopt},
        {"only cancelled ones", {cancelled(zoom(call("a", "A", at(13, 0), 30)))}, at(12, 0), std::nullopt},
        {"a cancelled one first", {cancelled(call("a", "A", at(12, 30), 30)), call("b", "B", at(13, 0), 30)}, at(12, 0), "b"},
        {"a focus block alone", {focus}, at(12, 0), std::nullopt},
        {"a focus block with an attendee", {call("f", "Focus", at(13, 0), 60)}, at(12, 0), "f"},
        {"a block whose text names Zoom", {zoom(focus)}, at(12, 0), "f"},
        {"four hours", {lasting(call("a", "A", at(13, 0), 0), 14400)}, at(12, 0), "a"},
        {"four hours and a second", {lasting(call("a", "A", at(13, 0), 0), 14401)}, at(12, 0), std::nullopt},
        {"begun yesterday, past midnight", {zoom(call("y", "Late", at(23, 55, -1), 60))}, at(0, 2), std::nullopt},
        {"equal starts", {call("b", "B", at(13, 0), 30), call("a", "A", at(13, 0), 45)}, at(12, 0), "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<CalendarEvent> next = CalendarEvent::nextCall(c.events, c.now, utc);
        EXPECT_EQ(next ? std::optional<QString>(next->identifier) : std::nullopt, c.next);
    }
}

TEST(NextCall, ItsStripChangesWhenTheJoinWindowOpensAndEnds)
{
    CalendarEvent linked = call("a", "A", at(10, 0), 30);
    linked.linkText = QStringLiteral("https://zoom.us/j/1");
    const CalendarEvent plain = call("b", "B", at(10, 0), 30);
    EXPECT_EQ(linked.joinWindowEnd(), at(10, 10));
    EXPECT_EQ(plain.joinWindowEnd(), at(10, 0));

    struct Case {
        const char* what;
        const CalendarEvent& event;
        QDateTime now;
        std::optional<QDateTime> change;
    };
    const std::vector<Case> cases{
        {"linked, before its window", linked, at(9, 49), at(9, 50)},
        {"linked, as its window opens", linked, at(9, 50), at(10, 10)},
        {"linked, under way", linked, at(10, 5), at(10, 10)},
        {"linked, window over", linked, at(10, 10), std::nullopt},
        {"plain, before", plain, at(9, 49), at(10, 0)},
        {"plain, at its start", plain, at(10, 0), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.event.nextJoinChange(c.now), c.change);
    }
}

// --- Action items

struct LinesCase {
    const char* what;
    QString summary;
    QStringList items;
};

class ActionLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(ActionLines, AreTheUsersOwnLinesOfTheFirstSection)
{
    EXPECT_EQ(TodayAgenda::myActionItems(GetParam().summary), GetParam().items);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ActionLines,
    ::testing::Values(
        LinesCase{"noHeading", "## Overview\n- @ME: Send notes\n", {}},
        LinesCase{"capitalI", "## Action Items\n- @ME: Send notes\n", {}},
        LinesCase{"plain", "## Overview\nText\n## Action items\n- @ME: Send notes\n", {"Send notes"}},
        LinesCase{"thirdLevelOpens", "### Action items\n- @ME: Send notes", {"Send notes"}},
        LinesCase{"textAfterHeading", "## Action items (draft)\n- @ME: Send notes", {"Send notes"}},
        LinesCase{"thirdLevelInsideDoesNotEnd", "## Action items\n### Later\n- @ME: One\n## Next\n- @ME: Two",
                  {"One"}},
        LinesCase{"onlyTheFirstSection", "## Action items\n- @ME: One\n## Notes\n## Action items\n- @ME: Two",
                  {"One"}},
        LinesCase{"spacesAround", "## Action items\n  * @ME :   Book the room  \n", {"Book the room"}},
        LinesCase{"notMine",
                  "## Action items\n-@ME: a\n- @me: b\n- @ME c\n1. @ME: d\n- @S1: e\n@ME: f\n- @ME:   \n- @ME:\tg\t",
                  {"g"}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(AgendaActions, NumberedPerSessionAndNamedAfterTheRow)
{
    AgendaSession first = session(1, at(11, 0), at(11, 10), S::done, st, at(11, 0));
    first.actions = {"Send notes", "Book room"};
    AgendaSession second = session(2, at(11, 12), at(11, 30), S::done, st, at(11, 0));
    second.actions = {"Call Dana"};
    const Item withCall{call(st, "Standup", at(11, 0), 30), {first, second}, State::transcribed};
    const std::vector<TodayAgenda::Action> actions = withCall.actions();
    ASSERT_EQ(actions.size(), 3u);
    const QString one = QStringLiteral("00000000-0000-0000-0000-000000000001");
    const QString two = QStringLiteral("00000000-0000-0000-0000-000000000002");
    EXPECT_EQ(actions[0], (TodayAgenda::Action{one + "-0", "Send notes", QString("Standup"), uuid(1)}));
    EXPECT_EQ(actions[1], (TodayAgenda::Action{one + "-1", "Book room", QString("Standup"), uuid(1)}));
    EXPECT_EQ(actions[2], (TodayAgenda::Action{two + "-0", "Call Dana", QString("Standup"), uuid(2)}));

    AgendaSession lone = session(3, at(9, 0), at(9, 30), S::done);
    lone.actions = {"Reply"};
    const Item withoutCall{std::nullopt, {lone}, State::transcribed};
    ASSERT_EQ(withoutCall.actions().size(), 1u);
    EXPECT_EQ(withoutCall.actions()[0].meeting, std::nullopt);
    EXPECT_EQ(TodayAgenda::actions({withCall, withoutCall}).size(), 4u);
}

TEST(JoinWindow, IsTenMinutesEitherSideOfTheStart)
{
    CalendarEvent event = call(st, "Standup", at(12, 0), 5);
    event.linkText = QStringLiteral("https://meet.google.com/abc-defg-hij");
    struct Case {
        const char* what;
        QDateTime now;
        bool linked;
        bool joinable;
    };
    for (const Case& c : {Case{"start − 600 s", at(11, 50), true, true},
                          Case{"start + 599.9 s", at(12, 0).addMSecs(599'900), true, true},
                          Case{"start + 600 s", at(12, 10), true, false},
                          Case{"after a five-minute call's end", at(12, 7), true, true},
                          Case{"before the window", at(11, 49).addSecs(59), true, false},
                          Case{"without a link", at(12, 0), false, false}}) {
        SCOPED_TRACE(c.what);
        CalendarEvent e = event;
        if (!c.linked)
            e.linkText.clear();
        EXPECT_EQ(TodayAgenda::isJoinable(e, c.now), c.joinable);
    }
    EXPECT_FALSE(TodayAgenda::isJoinable(cancelled(event), at(12, 0))) << "a cancelled call has nothing to join";
}

// --- Earlier recordings

CalendarEvent weekly()
{
    CalendarEvent event = call(QStringLiteral("wk"), QStringLiteral("Weekly Sync"), at(12, 0), 30);
    event.externalIdentifier = QStringLiteral("ext-1");
    event.attendees = {QStringLiteral("Dana Lee"), QStringLiteral("Al Berg")};
    return event;
}

AgendaSession earlier(int n, int daysBack, std::optional<QString> eventID, std::optional<QString> externalID = std::nullopt,
                      SessionState state = S::done)
{
    AgendaSession s = session(n, at(12, 0, -daysBack), at(12, 30, -daysBack), state, eventID, at(12, 0, -daysBack));
    s.calendarEventExternalID = externalID;
    s.calendarEventTitle = QStringLiteral("Weekly Sync");
    s.attendees = {QStringLiteral("dana.lee@example.com"), QStringLiteral("Al Berg")};
    return s;
}

struct LastTimeCase {
    const char* what;
    CalendarEvent event;
    std::vector<AgendaSession> candidates;
    QSet<QString> excluded;
    std::optional<int> found;
};

class LastTime : public ::testing::TestWithParam<LastTimeCase> {};

TEST_P(LastTime, FindsTheMostRecentEarlierRecording)
{
    const LastTimeCase& c = GetParam();
    const std::optional<AgendaSession> result = TodayAgenda::lastTime(c.event, c.candidates, c.excluded);
    EXPECT_EQ(result ? std::optional<QUuid>(result->id) : std::nullopt,
              c.found ? std::optional<QUuid>(uuid(*c.found)) : std::nullopt);
}

CalendarEvent renamed(const QString& title, QStringList attendees = {"Dana Lee", "Al Berg"})
{
    CalendarEvent event = weekly();
    event.identifier = QStringLiteral("today-only");
    event.externalIdentifier.reset();
    event.title = title;
    event.attendees = std::move(attendees);
    return event;
}

AgendaSession withPeople(AgendaSession s, QStringList people)
{
    s.attendees = std::move(people);
    return s;
}

AgendaSession titled(AgendaSession s, const QString& title)
{
    s.calendarEventTitle = title;
    return s;
}

AgendaSession anchored(AgendaSession s, const QDateTime& anchor)
{
    s.calendarEventStart = anchor;
    return s;
}

const QStringList four{"A One", "B Two", "C Three", "D Four"};
const QStringList tenWithTwo{"A One", "B Two", "E5", "F6", "G7", "H8", "I9", "J10", "K11", "L12"};
const QStringList tenWithOne{"A One", "X2", "E5", "F6", "G7", "H8", "I9", "J10", "K11", "L12"};
const QStringList six{"A One", "B Two", "C Three", "D Four", "M5", "N6"};
const QStringList sixWithTwo{"A One", "B Two", "P3", "Q4", "R5", "S6"};

INSTANTIATE_TEST_SUITE_P(
    Cases, LastTime,
    ::testing::Values(
        LastTimeCase{"externalBeatsNewerEventID", weekly(), {earlier(1, 1, QString("wk")), earlier(2, 7, QString("old"), QString("ext-1"))}, {}, 2},
        LastTimeCase{"failedNeverCounts", weekly(), {earlier(1, 7, QString("wk"), std::nullopt, S::failed)}, {}, std::nullopt},
        LastTimeCase{"anchorEqualToStartIsNotEarlier", weekly(), {anchored(earlier(1, 7, QString("wk")), at(12, 0))}, {}, std::nullopt},
        LastTimeCase{"laterTodayIsNotEarlier", weekly(), {anchored(earlier(1, 7, QString("wk")), at(12, 1))}, {}, std::nullopt},
        LastTimeCase{"equalAnchorsGiveTheFirst", weekly(), {earlier(3, 7, QString("wk")), earlier(1, 7, QString("wk")), earlier(2, 14, QString("wk"))}, {}, 3},
        LastTimeCase{"byEventIDAYearBack", weekly(), {earlier(1, 360, QString("wk"))}, {}, 1},
        LastTimeCase{"byTitle80Days", renamed("Weekly Sync"), {earlier(1, 80, QString("gone"))}, {}, 1},
        LastTimeCase{"byTitle100Days", renamed("Weekly Sync"), {earlier(1, 100, QString("gone"))}, {}, std::nullopt},
        LastTimeCase{"titleKeyFolds", renamed(QString::fromUtf8("  ＷＥＥＫＬＹ   s\u00FDnc ")), {earlier(1, 7, QString("gone"))}, {}, 1},
        LastTimeCase{"titleAnotherWord", renamed("Weekly Review"), {earlier(1, 7, QString("gone"))}, {}, std::nullopt},
        LastTimeCase{"oneEachSideSame", renamed("Weekly Sync", {"Dana Lee"}), {withPeople(earlier(1, 7, QString("gone")), {"dana.lee@example.com"})}, {}, 1},
        LastTimeCase{"oneAgainstTwo", renamed("Weekly Sync", {"Dana Lee"}), {earlier(1, 7, QString("gone"))}, {}, std::nullopt},
        LastTimeCase{"fourAndTenTwoShared", renamed("Weekly Sync", four), {withPeople(earlier(1, 7, QString("gone")), tenWithTwo)}, {}, 1},
        LastTimeCase{"fourAndTenOneShared", renamed("Weekly Sync", four), {withPeople(earlier(1, 7, QString("gone")), tenWithOne)}, {}, std::nullopt},
        LastTimeCase{"sixAndSixTwoShared", renamed("Weekly Sync", six), {withPeople(earlier(1, 7, QString("gone")), sixWithTwo)}, {}, std::nullopt},
        LastTimeCase{"tiedToAnotherOfTodaysEvents", renamed("Weekly Sync"), {earlier(1, 7, QString("other-today"))}, {"other-today"}, std::nullopt},
        LastTimeCase{"tiedToAnEventNotOnToday", renamed("Weekly Sync"), {earlier(1, 7, QString("other-day"))}, {"other-today"}, 1},
        LastTimeCase{"noUsableAttendees", renamed("Weekly Sync", {"...", "-"}), {earlier(1, 7, QString("gone"))}, {}, std::nullopt},
        LastTimeCase{"blankTitle", renamed("   "), {titled(earlier(1, 7, QString("gone")), "  ")}, {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(TitleKey, FoldsCaseAccentsWidthAndSpacing)
{
    EXPECT_EQ(TodayAgenda::titleKey(QString::fromUtf8("  Ｃａｆé\tPLANNING  ")), "cafe planning");
    EXPECT_EQ(TodayAgenda::titleKey(QStringLiteral(" \t ")), "");
}

} // namespace
