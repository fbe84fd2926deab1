#include "nalto/ui/kit/today_texts.h"

#include "../dashboard/today_items.h"

#include <gtest/gtest.h>

using namespace nalto::ui;
using namespace todaytest;
using State = TodayAgenda::State;

namespace {

const QDateTime now(QDate(2026, 3, 10), QTime(9, 50), Qt::UTC);

struct StartsInCase {
    qint64 secondsAhead;
    const char* expected;
};

class StartsIn : public ::testing::TestWithParam<StartsInCase> {};

TEST_P(StartsIn, CountsWholeMinutesRoundedUp)
{
    EXPECT_EQ(startsInText(now.addSecs(GetParam().secondsAhead), now), QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Starts, StartsIn,
                         ::testing::Values(StartsInCase{-600, "Starting now"}, StartsInCase{0, "Starting now"},
                                           StartsInCase{60, "Starting now"}, StartsInCase{61, "In 2 min"},
                                           StartsInCase{90, "In 2 min"}, StartsInCase{300, "In 5 min"},
                                           StartsInCase{59 * 60, "In 59 min"}, StartsInCase{3600, "In 1 h 0 min"},
                                           StartsInCase{75 * 60, "In 1 h 15 min"},
                                           StartsInCase{120 * 60, "In 2 h 0 min"}));

TEST(TimeOfDay, FollowsTheLocalesShortTimeStyle)
{
    const QDateTime morning(QDate(2026, 3, 10), QTime(9, 41), Qt::LocalTime);
    EXPECT_EQ(timeOfDayText(morning, icu::Locale("de_DE")), QStringLiteral("09:41"));
    const QString english = timeOfDayText(morning, icu::Locale("en_US"));
    EXPECT_TRUE(english.startsWith(QStringLiteral("9:41"))) << qPrintable(english);
    EXPECT_TRUE(english.endsWith(QStringLiteral("AM"))) << qPrintable(english);
}

TEST(JoinParts, LeavesOutAbsentAndEmptyParts)
{
    const QString dot = QStringLiteral(" \u00B7 ");
    EXPECT_EQ(joinParts({QStringLiteral("45 min"), std::nullopt, QString(), QStringLiteral("4 people")}, dot),
              QStringLiteral("45 min \u00B7 4 people"));
    EXPECT_EQ(joinParts({std::nullopt, QString()}, dot), QString());
    EXPECT_EQ(joinParts({QStringLiteral("9:41 AM"), QStringLiteral("Standup")}, QStringLiteral(", ")),
              QStringLiteral("9:41 AM, Standup"));
}

const QString zoomLink = QStringLiteral("https://example.zoom.us/j/123");
const QString meetLink = QStringLiteral("https://meet.google.com/abc-defg-hij");
const QStringList three = {QStringLiteral("Anna"), QStringLiteral("Ben"), QStringLiteral("Cleo")};

AgendaSession withAttendees(AgendaSession session, QStringList attendees)
{
    session.attendees = std::move(attendees);
    return session;
}

struct StatusCase {
    const char* name;
    TodayAgenda::Item item;
    const char* expected;
};

class Status : public ::testing::TestWithParam<StatusCase> {};

// `now` is 9:50.
TEST_P(Status, ReadsAsTheRowsStateSays)
{
    EXPECT_EQ(statusText(GetParam().item, now), QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    States, Status,
    ::testing::Values(
        StatusCase{"Transcribing", item(State::transcribing, call("Sync", at(9, 30), 30, three),
                                         {recording(1, at(9, 31), std::nullopt, SessionState::recording)}),
                   "Transcribing"},
        StatusCase{"Processing", item(State::processing, call("Sync", at(9, 0), 30, three),
                                      {recording(1, at(9, 0), 30, SessionState::processing)}),
                   "Finishing transcript\u2026"},
        StatusCase{"Failed", item(State::failed, std::nullopt, {recording(1, at(8, 0), 20, SessionState::failed)}),
                   "Transcription failed"},
        StatusCase{"TranscribedWithHeadCountOfTheCall",
                   item(State::transcribed, call("Sync", at(8, 0), 60, three), {recording(1, at(8, 0), 45)}),
                   "45 min \u00B7 4 people"},
        StatusCase{"TranscribedTwiceCountsTheRecordings",
                   item(State::transcribed, call("Sync", at(8, 0), 60, three),
                        {recording(1, at(8, 0), 30), recording(2, at(8, 35), 15)}),
                   "45 min \u00B7 2 recordings \u00B7 4 people"},
        StatusCase{"TranscribedTakesTheHeadCountOfTheFirstRecording",
                   item(State::transcribed, call("Sync", at(8, 0), 60),
                        {withAttendees(recording(1, at(8, 0), 45), {QStringLiteral("Anna"), QStringLiteral("Ben")}),
                         withAttendees(recording(2, at(8, 50), 5), three)}),
                   "50 min \u00B7 2 recordings \u00B7 3 people"},
        StatusCase{"TranscribedWithoutPeople", item(State::transcribed, std::nullopt, {recording(1, at(7, 0), 45)}),
                   "45 min"},
        StatusCase{"InProgressNamesTheService", item(State::inProgress, call("Sync", at(9, 45), 30, three, zoomLink)),
                   "Now \u00B7 Zoom \u00B7 4 people"},
        StatusCase{"NextCountsDown", item(State::next, call("Review", at(10, 5), 30, {}, meetLink)),
                   "In 15 min \u00B7 Google Meet"},
        StatusCase{"NextStartingNow", item(State::next, call("Review", at(9, 51), 30, {}, QStringLiteral("Room 4"))),
                   "Starting now"},
        StatusCase{"Missed", item(State::missed, call("Standup", at(9, 0), 15, three)), "Not transcribed"},
        StatusCase{"LaterWithNothingToSay", item(State::later, call("Focus", at(14, 0), 60, {}, QStringLiteral("Room 4"))),
                   "No link"},
        StatusCase{"LaterWithPeople",
                   item(State::later, call("Lunch", at(12, 0), 60, {QStringLiteral("Anna"), QStringLiteral("Ben")},
                                           QStringLiteral("Room 4"))),
                   "3 people"},
        // What the status names is where the link leads: a service by its host, any other host as it is.
        // The title and notes never name it.
        StatusCase{"LaterNamesTheHostOfAnotherLink",
                   item(State::later, call("Call", at(15, 0), 30, {}, QStringLiteral("Zoom, room 4 https://example.org/x"))),
                   "example.org"},
        StatusCase{"NextNamesALookAlikeByItsHost",
                   item(State::next, call("Zoom sync", at(10, 5), 30, {}, QStringLiteral("https://zoom.us.evil.example/j/1 Zoom"))),
                   "In 15 min \u00B7 zoom.us.evil.example"},
        StatusCase{"InProgressNamesTheLinkNotTheTitle",
                   item(State::inProgress, call("Zoom sync", at(9, 45), 30, three,
                                                QStringLiteral("https://meet.google.com/abc-defg-hij backup: zoom.us/j/1"))),
                   "Now \u00B7 Google Meet \u00B7 4 people"},
        StatusCase{"LaterWithAnAddressButNoLink",
                   item(State::later, call("Call", at(15, 0), 30, {}, QStringLiteral("Room 4 or zoom.us/j/1"))), "No link"},
        StatusCase{"CancelledSaysSoWhateverItHas",
                   item(State::cancelled, cancelled(call("Review", at(10, 0), 30, three))), "Cancelled"}),
    [](const auto& info) { return std::string(info.param.name); });

AgendaSession titled(AgendaSession session, const QString& title, std::optional<QString> eventTitle = std::nullopt)
{
    session.title = title;
    session.calendarEventTitle = std::move(eventTitle);
    return session;
}

struct TitleCase {
    const char* name;
    TodayAgenda::Item item;
    const char* expected;
};

class ItemTitles : public ::testing::TestWithParam<TitleCase> {};

// The meeting's own title first (what the rest of the app calls it), the calendar's only for a meeting
// without one, and "Untitled call" only when neither has a title.
TEST_P(ItemTitles, TakeTheMeetingsOwnTitleFirst)
{
    EXPECT_EQ(itemTitle(GetParam().item), QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Titles, ItemTitles,
    ::testing::Values(
        TitleCase{"CallWithoutRecording", item(State::later, call("Weekly sync", at(11, 0))), "Weekly sync"},
        TitleCase{"RenamedRecordingOfACall",
                  item(State::transcribed, call("Weekly sync", at(8, 0)),
                       {titled(recording(1, at(8, 0), 30), QStringLiteral("Budget review"), QStringLiteral("Weekly sync"))}),
                  "Budget review"},
        TitleCase{"RecordingOfACallWithoutATitle",
                  item(State::transcribed, call("Weekly sync", at(8, 0)), {recording(1, at(8, 0), 30)}), "Weekly sync"},
        TitleCase{"NamedRecordingOfNoCall",
                  item(State::transcribed, std::nullopt, {titled(recording(2, at(7, 0), 30), QStringLiteral("Zoom meeting"))}),
                  "Zoom meeting"},
        TitleCase{"RecordingWithOnlyItsStoredEventTitle",
                  item(State::transcribed, std::nullopt,
                       {titled(recording(3, at(7, 0), 30), QString(), QStringLiteral("Board prep"))}),
                  "Board prep"},
        TitleCase{"BlankTitleIsNoTitle",
                  item(State::failed, std::nullopt,
                       {titled(recording(4, at(7, 0), 30), QStringLiteral("  "), QStringLiteral("Board prep"))}),
                  "Board prep"},
        TitleCase{"NeitherHasATitle", item(State::transcribed, std::nullopt, {recording(5, at(8, 0), 45)}),
                  "Untitled call"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ItemTitle, TakesTheCallThenTheRecordingsEventThenUntitled)
{
    EXPECT_EQ(itemTitle(item(State::later, call("Weekly sync", at(11, 0)))), QStringLiteral("Weekly sync"));
    AgendaSession titled = recording(1, at(7, 0), 30);
    titled.calendarEventTitle = QStringLiteral("Board prep");
    EXPECT_EQ(itemTitle(item(State::transcribed, std::nullopt, {titled})), QStringLiteral("Board prep"));
    const TodayAgenda::Item untitled = item(State::transcribed, std::nullopt, {recording(2, at(8, 0), 45)});
    EXPECT_EQ(itemTitle(untitled), QStringLiteral("Untitled call"));
    EXPECT_FALSE(showsJoin(untitled, at(8, 0)));
    EXPECT_FALSE(showsTranscribe(untitled, at(8, 0), false, false));
    EXPECT_EQ(rowAccessibilityLabel(untitled, now, icu::Locale("de_DE")),
              timeOfDayText(at(8, 0), icu::Locale("de_DE")) + QStringLiteral(", Untitled call, 45 min"));
}

TEST(RowButtons, OfferJoiningTenMinutesAroundTheStart)
{
    const TodayAgenda::Item next = item(State::next, call("Review", at(10, 0), 30, three));
    EXPECT_TRUE(showsJoin(next, at(9, 50)));
    EXPECT_TRUE(showsTranscribe(next, at(9, 50), false, false));
    EXPECT_FALSE(showsJoin(next, at(9, 49)));
    EXPECT_FALSE(showsTranscribe(next, at(9, 49), false, false));
    // Automatic start on, or a recording under way: "Join" only.
    EXPECT_FALSE(showsTranscribe(next, at(9, 50), true, false));
    EXPECT_FALSE(showsTranscribe(next, at(9, 50), false, true));
    // Only a call under way or next; and only with a join link.
    EXPECT_FALSE(showsJoin(item(State::later, call("Review", at(10, 0))), at(9, 50)));
    EXPECT_FALSE(showsJoin(item(State::next, call("Review", at(10, 0), 30, {}, QStringLiteral("Room 4"))), at(9, 50)));
    EXPECT_TRUE(showsJoin(item(State::inProgress, call("Sync", at(9, 45))), at(9, 50)));
    // A cancelled call offers neither, in the join window too.
    const TodayAgenda::Item called = item(State::cancelled, cancelled(call("Review", at(10, 0), 30, three)));
    EXPECT_FALSE(showsJoin(called, at(9, 50)));
    EXPECT_FALSE(showsTranscribe(called, at(9, 50), false, false));
}

// Who declined is no one on the call: "N people" counts the others who were invited and the user.
TEST(PeopleCount, LeavesOutWhoDeclined)
{
    platform::calendar::StoreEvent stored;
    stored.identifier = QStringLiteral("cal/sync");
    stored.title = QStringLiteral("Sync");
    stored.start = at(9, 45);
    stored.end = at(10, 15);
    stored.url = meetLink;
    const auto person = [](const char* name, bool declined, bool me = false) {
        platform::calendar::Participant who;
        who.name = QString::fromUtf8(name);
        who.declined = declined;
        who.isCurrentUser = me;
        return who;
    };
    stored.attendees = QList<platform::calendar::Participant>{person("Anna", false), person("Ben", true),
                                                              person("Cleo", false), person("Me", false, true)};
    const std::optional<CalendarEvent> event = CalendarEvent::from(stored);
    ASSERT_TRUE(event);
    EXPECT_EQ(statusText(item(State::inProgress, event), now), QStringLiteral("Now \u00B7 Google Meet \u00B7 3 people"));

    // Everyone else declined: the user alone is no head count.
    stored.attendees = QList<platform::calendar::Participant>{person("Ben", true), person("Me", false, true)};
    EXPECT_EQ(statusText(item(State::inProgress, CalendarEvent::from(stored)), now),
              QStringLiteral("Now \u00B7 Google Meet"));
}

TEST(Tally, CountsCallsRecordingsAndRecordedTime)
{
    const std::vector<TodayAgenda::Item> day = {
        item(State::transcribed, call("Sync", at(8, 0), 60, three), {recording(1, at(8, 0), 30)}),
        item(State::missed, call("Standup", at(9, 0), 15, three)),
        item(State::transcribed, std::nullopt, {recording(2, at(9, 20), 15)}),
    };
    EXPECT_EQ(tallyText(day), QStringLiteral("2 calls \u00B7 2 transcribed \u00B7 45 min"));
    EXPECT_EQ(tallyText({item(State::missed, call("Standup", at(9, 0)))}), QStringLiteral("1 call"));
    EXPECT_EQ(tallyText({item(State::missed, call("Standup", at(9, 0))),
                         item(State::cancelled, cancelled(call("Review", at(10, 0))))}),
              QStringLiteral("1 call"))
        << "a cancelled call is no call";
    EXPECT_EQ(tallyText({}), QString());
}

struct TallyCase {
    const char* name;
    std::vector<TodayAgenda::Item> day;
    const char* expected;
};

class Tallies : public ::testing::TestWithParam<TallyCase> {};

// Only finished recordings are transcribed, and only their time counts.
TEST_P(Tallies, CountOnlyFinishedRecordingsAsTranscribed)
{
    EXPECT_EQ(tallyText(GetParam().day), QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Tally, Tallies,
    ::testing::Values(
        TallyCase{"FailedRecordingOfNoCall",
                  {item(State::failed, std::nullopt, {recording(1, at(8, 0), 30, SessionState::failed)})}, ""},
        TallyCase{"FailedRecordingOfACall",
                  {item(State::failed, call("Sync", at(8, 0), 60), {recording(1, at(8, 0), 30, SessionState::failed)})},
                  "1 call"},
        TallyCase{"FinishedBesideFailed",
                  {item(State::transcribed, std::nullopt, {recording(1, at(8, 0), 30)}),
                   item(State::failed, std::nullopt, {recording(2, at(9, 0), 20, SessionState::failed)})},
                  "1 transcribed \u00B7 30 min"},
        TallyCase{"CallWithAFinishedAndAFailedRecording",
                  {item(State::transcribed, call("Sync", at(8, 0), 60),
                        {recording(1, at(8, 0), 10, SessionState::failed), recording(2, at(8, 15), 30)})},
                  "1 call \u00B7 1 transcribed \u00B7 30 min"},
        TallyCase{"StillRecording",
                  {item(State::transcribing, std::nullopt,
                        {recording(3, at(9, 30), std::nullopt, SessionState::recording)})},
                  ""},
        TallyCase{"BeingFinished",
                  {item(State::processing, std::nullopt, {recording(4, at(9, 0), 20, SessionState::processing)})},
                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ActionTexts, NameTheMeetingOrSayItHasNoTitle)
{
    const TodayAgenda::Action titled{QStringLiteral("x-0"), QStringLiteral("send the deck"), QStringLiteral("Sync"), uuid(1)};
    const TodayAgenda::Action untitled{QStringLiteral("x-1"), QStringLiteral("call Ben"), std::nullopt, uuid(2)};
    EXPECT_EQ(actionMeetingText(titled), QStringLiteral("Sync"));
    EXPECT_EQ(actionToolTip(titled), QStringLiteral("Open Sync"));
    EXPECT_EQ(actionAccessibilityLabel(titled, true), QStringLiteral("send the deck, from Sync"));
    EXPECT_EQ(actionMeetingText(untitled), QStringLiteral("Untitled call"));
    EXPECT_EQ(actionToolTip(untitled), QStringLiteral("Open the meeting"));
    EXPECT_EQ(actionAccessibilityLabel(untitled, true), QStringLiteral("call Ben, from an untitled call"));
    EXPECT_EQ(actionAccessibilityLabel(untitled, false), QStringLiteral("call Ben"));
}

} // namespace
