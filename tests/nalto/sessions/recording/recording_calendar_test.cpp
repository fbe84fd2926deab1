// A recording's calendar link over calendars kept as iCalendar files and a real store file: the
// provisional link at the start, and what the final match after the call keeps, moves or clears.
#include "base/uuid_text.h"
#include "ics_files.h"
#include "log_capture.h"
#include "memory_calendar.h"
#include "task_wait.h"
#include "nalto/calendar/calendar_service.h"
#include "nalto/sessions/recording/recording_calendar.h"
#include "nalto/store/session_store.h"
#include "platform/calendar/ics_calendars.h"
#include "platform/defaults/user_defaults.h"
#include "store_fixture.h"

#include <QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>

namespace {

using testsupport::icsCalendar;
using testsupport::icsEvent;

QDateTime clock(int hour, int minute)
{
    return QDateTime(QDate(2026, 3, 16), QTime(hour, minute), Qt::UTC);
}

QByteArray call(const QByteArray& uid, const QByteArray& title, int hour, int minute, int minutes,
                const QByteArray& attendees = "ATTENDEE;CN=Anna Lind:mailto:anna@example.com\n"
                                              "ATTENDEE;CN=Bo Berg:mailto:bo@example.com\n")
{
    const QDateTime start = clock(hour, minute);
    return icsEvent(uid, "SUMMARY:" + title + "\nDTSTART:" + start.toString("yyyyMMdd'T'HHmmss'Z'").toLatin1()
                             + "\nDTEND:" + start.addSecs(minutes * 60).toString("yyyyMMdd'T'HHmmss'Z'").toLatin1()
                             + "\n" + attendees);
}

class RecordingCalendarTest : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        folder = testsupport::freshDir();
        defaults = std::make_unique<platform::UserDefaults>(QDir(testsupport::freshDir()).filePath("Nalto.conf"));
        platform::calendar::IcsOptions options;
        options.filesFolder = folder;
        options.cacheFolder = testsupport::freshDir();
        options.userAddresses = {QStringLiteral("me@example.com")};
        calendars = std::make_unique<platform::calendar::IcsCalendars>(options, QStringList{});
        service = std::make_unique<CalendarService>(
            *calendars, *defaults, [this](std::function<void(CalendarService::AccessReply)> answer) {
                ++questions;
                if (holdQuestion)
                    held = std::move(answer);
                else
                    answer(grant);
            });
        auto env = SessionStore::Environment::standard();
        env.now = [this] { return now; };
        store = std::make_unique<SessionStore>(context(), nullptr, env);
        linker = std::make_unique<RecordingCalendar>(
            *service, *store,
            RecordingCalendar::Environment{[this] { return matching; }, [this] { ++restarts; }, [this] { ++revision; }});
    }

    void events(const QByteArray& components)
    {
        ASSERT_TRUE(testsupport::writeFileReplacing(folder, "work.ics", icsCalendar(components)));
    }
    void access(const char* value) { defaults->set(CalendarService::accessKey, QString::fromLatin1(value)); }

    // A Zoom meeting (unless told otherwise) started at `start`, linked provisionally where the start
    // finds an event, once the start's read has answered.
    SessionStore::MeetingPtr started(const QDateTime& start, Platform platform = Platform::Zoom)
    {
        now = start;
        auto meeting = store->createSession(platform, TranscriptionLocale::automatic, QStringLiteral("Zoom"));
        EXPECT_TRUE(meeting.ok());
        linker->matchAtStart(*meeting);
        settle();
        return *meeting;
    }
    // Waits until the reads asked so far have answered: the store answers in order, so a read asked
    // now answers after them.
    void settle() { testsupport::answered(service->events(now, now)); }
    void ended(const SessionStore::MeetingPtr& meeting, const QDateTime& end)
    {
        ASSERT_TRUE(store->markProcessing(meeting, end).ok());
    }
    void finalMatch(const SessionStore::MeetingPtr& meeting) { QCoro::waitFor(linker->matchAfterCall(meeting)); }

    QString folder;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<platform::calendar::IcsCalendars> calendars;
    std::unique_ptr<CalendarService> service;
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<RecordingCalendar> linker;
    QDateTime now = clock(10, 0);
    bool matching = true;
    bool grant = true;
    bool holdQuestion = false; // the question stays open until the test answers `held`
    std::function<void(CalendarService::AccessReply)> held;
    int questions = 0;
    int restarts = 0;
    int revision = 0;
};

TEST_F(RecordingCalendarTest, ALinkMadeAtTheStartIsKeptByTheFinalMatchWithoutASecondLine)
{
    events(call("sync", "Weekly sync", 10, 0, 30));
    access("granted");
    LogCapture log;
    auto meeting = started(clock(10, 2));
    EXPECT_EQ(meeting->calendarEventTitle(), QStringLiteral("Weekly sync"));
    EXPECT_EQ(meeting->title(), QStringLiteral("Weekly sync"));
    EXPECT_TRUE(linker->provisional().contains(meeting->id()));
    EXPECT_FALSE(meeting->calendarLinkChosenAt());

    ended(meeting, clock(10, 28));
    finalMatch(meeting);
    EXPECT_EQ(meeting->calendarEventTitle(), QStringLiteral("Weekly sync"));
    EXPECT_FALSE(linker->provisional().contains(meeting->id()));
    EXPECT_EQ(revision, 1) << "the start's link only";
    EXPECT_EQ(restarts, 1);
    const QString id = brisko::uuidText(meeting->id());
    // The journal shows the meeting's id and the count, never the event's title.
    EXPECT_EQ(log.messages(), QStringList{"Session " + id + " started during \"<private>\" with 2 attendees"});
}

TEST_F(RecordingCalendarTest, TheFinalMatchMovesALinkToTheEventTheCallOverlappedMost)
{
    events(call("short", "Stand-up", 10, 0, 15) + call("review", "Design review", 10, 15, 90));
    access("granted");
    auto meeting = started(clock(10, 1));
    ASSERT_EQ(meeting->calendarEventTitle(), QStringLiteral("Stand-up"));

    LogCapture log;
    ended(meeting, clock(11, 40));
    finalMatch(meeting);
    EXPECT_EQ(meeting->calendarEventTitle(), QStringLiteral("Design review"));
    EXPECT_EQ(meeting->title(), QStringLiteral("Design review"));
    EXPECT_EQ(revision, 2) << "the start's link, then the move";
    EXPECT_EQ(log.messages(),
              QStringList{QStringLiteral("Session ") + brisko::uuidText(meeting->id()) + QStringLiteral(" matched \"<private>\" with 2 attendees")});
}

TEST_F(RecordingCalendarTest, AProvisionalLinkIsClearedWhenNothingMatchesTheWholeCall)
{
    events(call("sync", "Weekly sync", 10, 0, 15));
    access("granted");
    auto meeting = started(clock(10, 5));
    ASSERT_EQ(meeting->calendarEventTitle(), QStringLiteral("Weekly sync"));
    const qint64 changesBefore = store->changes();

    LogCapture log;
    // Three hours past an event of 15 minutes: not a quarter of the recording.
    ended(meeting, clock(13, 5));
    finalMatch(meeting);
    EXPECT_FALSE(meeting->calendarEventID());
    EXPECT_FALSE(meeting->calendarEventTitle());
    EXPECT_TRUE(meeting->attendeeNames().isEmpty());
    EXPECT_EQ(revision, 2) << "the start's link, then its withdrawal";
    EXPECT_GT(store->changes(), changesBefore);
    EXPECT_EQ(log.messages(), QStringList{"No calendar event matched session " + brisko::uuidText(meeting->id())});
}

// Links the final match must leave as they are, and meetings it does not look at.
TEST_F(RecordingCalendarTest, TheFinalMatchLeavesAUsersChoiceAConfirmedLinkAndAnOpenMeetingAlone)
{
    events(call("sync", "Weekly sync", 10, 0, 30) + call("other", "Other call", 10, 5, 25));
    access("granted");

    struct Case {
        const char* name;
        std::function<void(const SessionStore::MeetingPtr&)> arrange;
        std::optional<QString> expected;
    };
    CalendarEvent other;
    other.identifier = QStringLiteral("other");
    other.title = QStringLiteral("Other call");
    other.start = clock(10, 5);
    other.end = clock(10, 30);
    const std::vector<Case> cases{
        {"chosen by the user while recording",
         [&](const SessionStore::MeetingPtr& m) {
             ASSERT_TRUE(store->edits().setCalendarEvent(other, m, true).ok());
             ended(m, clock(10, 29));
         },
         QStringLiteral("Other call")},
        {"chose no event",
         [&](const SessionStore::MeetingPtr& m) {
             store->edits().clearCalendarEvent(m);
             m->setCalendarLinkChosenAt(clock(10, 10));
             ended(m, clock(10, 29));
         },
         std::nullopt},
        {"confirmed earlier, processed again",
         [&](const SessionStore::MeetingPtr& m) {
             ended(m, clock(10, 29));
             finalMatch(m);
             ASSERT_TRUE(store->edits().setCalendarEvent(other, m, false).ok());
         },
         QStringLiteral("Other call")},
        {"no end", [](const SessionStore::MeetingPtr&) {}, QStringLiteral("Weekly sync")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto meeting = started(clock(10, 1));
        c.arrange(meeting);
        const int before = revision;
        questions = 0;
        finalMatch(meeting);
        EXPECT_EQ(meeting->calendarEventTitle(), c.expected);
        EXPECT_EQ(revision, before);
        EXPECT_EQ(questions, 0);
    }
}

TEST_F(RecordingCalendarTest, WithMatchingOffNeitherPassRunsButTheProvisionalEntryGoes)
{
    events(call("sync", "Weekly sync", 10, 0, 30));
    access("granted");
    auto linked = started(clock(10, 1));
    ASSERT_TRUE(linker->provisional().contains(linked->id()));

    matching = false;
    auto unlinked = started(clock(10, 3));
    EXPECT_FALSE(unlinked->calendarEventID());
    ended(linked, clock(10, 50));
    ended(unlinked, clock(10, 28));
    finalMatch(linked);
    finalMatch(unlinked);
    EXPECT_FALSE(linker->provisional().contains(linked->id()));
    EXPECT_EQ(linked->calendarEventTitle(), QStringLiteral("Weekly sync"));
    EXPECT_FALSE(unlinked->calendarEventID());
    EXPECT_EQ(restarts, 0);
    EXPECT_EQ(revision, 1) << "the first start's link only";
}

// A daily sync whose first occurrence is cancelled and whose second moved to the afternoon, and a
// planning series cancelled as a whole: a recording at a cancelled time is linked to nothing, neither
// at its start nor after it; one at the moved occurrence's new time is linked to it.
TEST_F(RecordingCalendarTest, ACancelledEventIsNeverLinkedAndAMovedOccurrenceIsAtItsNewTime)
{
    const QByteArray people = "ATTENDEE;CN=Anna Lind:mailto:anna@example.com\n";
    events(icsEvent("daily", "SUMMARY:Daily sync\nDTSTART:20260316T100000Z\nDTEND:20260316T103000Z\n"
                             "RRULE:FREQ=DAILY;COUNT=3\n" + people)
           + icsEvent("daily", "RECURRENCE-ID:20260316T100000Z\nSUMMARY:Daily sync\nDTSTART:20260316T100000Z\n"
                               "DTEND:20260316T103000Z\nSTATUS:CANCELLED\n" + people)
           + icsEvent("daily", "RECURRENCE-ID:20260317T100000Z\nSUMMARY:Daily sync (moved)\n"
                               "DTSTART:20260317T140000Z\nDTEND:20260317T143000Z\n" + people)
           + icsEvent("planning", "SUMMARY:Planning\nDTSTART:20260316T110000Z\nDTEND:20260316T120000Z\n"
                                  "STATUS:CANCELLED\nRRULE:FREQ=WEEKLY;COUNT=4\n" + people));
    access("granted");
    struct Case {
        const char* what;
        QDateTime start, end;
        std::optional<QString> linked;
        std::optional<QDateTime> occurrence;
    };
    const QDateTime tomorrow = clock(0, 0).addDays(1);
    const std::vector<Case> cases{
        {"the cancelled occurrence", clock(10, 1), clock(10, 29), std::nullopt, std::nullopt},
        {"the cancelled series", clock(11, 0), clock(11, 55), std::nullopt, std::nullopt},
        {"the moved occurrence's old time", tomorrow.addSecs(10 * 3600 + 60), tomorrow.addSecs(10 * 3600 + 29 * 60),
         std::nullopt, std::nullopt},
        {"the moved occurrence's new time", tomorrow.addSecs(14 * 3600 + 60), tomorrow.addSecs(14 * 3600 + 29 * 60),
         QStringLiteral("Daily sync (moved)"), tomorrow.addSecs(14 * 3600)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto meeting = started(c.start);
        EXPECT_EQ(meeting->calendarEventTitle(), c.linked) << "at the start";
        ended(meeting, c.end);
        finalMatch(meeting);
        EXPECT_EQ(meeting->calendarEventTitle(), c.linked) << "after the call";
        EXPECT_EQ(meeting->calendarEventStart(), c.occurrence);
    }
}

// An event whose title and notes name Zoom while its link leads elsewhere: the recording of an unknown
// platform linked to it stays unknown, keeps the link the event really has, and takes as attendees
// only those who did not decline.
TEST_F(RecordingCalendarTest, TheLinkNotTheWordsGivesTheMeetingItsPlatformAndWhoDeclinedIsNoAttendee)
{
    const QByteArray people = "ATTENDEE;CN=Anna Lind;PARTSTAT=ACCEPTED:mailto:anna@example.com\n"
                              "ATTENDEE;CN=Bo Berg;PARTSTAT=DECLINED:mailto:bo@example.com\n"
                              "ATTENDEE;CN=Me;PARTSTAT=ACCEPTED:mailto:me@example.com\n";
    events(icsEvent("lookalike", "SUMMARY:Zoom catch-up\nDTSTART:20260316T100000Z\nDTEND:20260316T103000Z\n"
                                 "URL:https://zoom.us.evil.example/j/1\nDESCRIPTION:Zoom as always: zoom.us/j/1\n" + people)
           + icsEvent("meet", "SUMMARY:Zoom review\nDTSTART:20260316T140000Z\nDTEND:20260316T143000Z\n"
                            "URL:https://meet.google.com/abc-defg-hij\n" + people));
    access("granted");
    struct Case {
        const char* what;
        QDateTime start;
        Platform platform;
        QString link;
    };
    for (const Case& c : {Case{"a look-alike host", clock(10, 1), Platform::Unknown, "https://zoom.us.evil.example/j/1"},
                          Case{"Meet's own host", clock(14, 1), Platform::Meet, "https://meet.google.com/abc-defg-hij"}}) {
        SCOPED_TRACE(c.what);
        auto meeting = started(c.start, Platform::Unknown);
        ASSERT_TRUE(meeting->calendarEventID());
        EXPECT_EQ(meeting->platform(), c.platform);
        EXPECT_EQ(meeting->calendarEventLink(), c.link);
        EXPECT_EQ(meeting->attendeeNames(), QStringList{QStringLiteral("Anna Lind")});
        ended(meeting, c.start.addSecs(25 * 60));
        finalMatch(meeting);
        EXPECT_EQ(meeting->platform(), c.platform);
    }
}

// The start reads the grant and asks nothing; the final match asks, and is refused or granted: a grant
// matches the meeting then.
TEST_F(RecordingCalendarTest, TheStartNeverAsksForAccessTheFinalMatchDoes)
{
    events(call("sync", "Weekly sync", 10, 0, 30));
    for (bool answer : {false, true}) {
        SCOPED_TRACE(answer);
        defaults->remove(CalendarService::accessKey);
        grant = answer;
        questions = 0;
        auto meeting = started(clock(10, 1));
        EXPECT_FALSE(meeting->calendarEventID());
        EXPECT_EQ(questions, 0);
        ended(meeting, clock(10, 29));
        finalMatch(meeting);
        EXPECT_EQ(questions, 1);
        if (answer) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return meeting->calendarEventID().has_value(); }, 20000));
        }
        settle();
        EXPECT_EQ(meeting->calendarEventTitle(), answer ? std::optional(QStringLiteral("Weekly sync")) : std::nullopt);
        EXPECT_EQ(restarts, answer ? 1 : 0);
        EXPECT_TRUE(linker->awaitingAccess().isEmpty());
        restarts = 0;
    }
}

// The final match never waits for the user. While the question is open it returns with no link; when
// the user grants access, the meetings it left waiting are matched and saved as they are then: not one
// deleted or linked by the user meanwhile. A refusal, or matching turned off, leaves them all unlinked;
// a question that could not be put decides nothing, and they wait for the next answer.
TEST_F(RecordingCalendarTest, TheFinalMatchDoesNotWaitForTheQuestionAndAGrantMatchesWhatWaited)
{
    events(call("sync", "Weekly sync", 10, 0, 30) + call("review", "Design review", 11, 0, 30));
    struct Case {
        const char* what;
        std::function<void()> answer;
        bool matching;
        bool linked;        // the untouched meetings got their events
        bool stillWaiting;  // they wait for another answer
    };
    const std::vector<Case> cases{
        {"granted", [&] { held(true); }, true, true, false},
        {"refused", [&] { held(false); }, true, false, false},
        {"granted with matching turned off meanwhile", [&] { held(true); }, false, false, false},
        {"not asked", [&] { held(brisko::fail(CalendarAccessError{QStringLiteral("No display.")})); }, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        defaults->remove(CalendarService::accessKey);
        holdQuestion = true;
        matching = true;
        questions = 0;
        revision = 0;
        auto sync = started(clock(10, 1));
        auto review = started(clock(11, 2));
        auto deleted = started(clock(10, 3));
        auto chosen = started(clock(11, 4));
        for (const auto& [meeting, end] : {std::pair{sync, clock(10, 29)}, std::pair{review, clock(11, 28)},
                                           std::pair{deleted, clock(10, 27)}, std::pair{chosen, clock(11, 26)}}) {
            ended(meeting, end);
            finalMatch(meeting); // returns although the question is open
            EXPECT_FALSE(meeting->calendarEventID());
        }
        EXPECT_EQ(questions, 1) << "one question for all";
        EXPECT_EQ(linker->awaitingAccess(), (QSet<QUuid>{sync->id(), review->id(), deleted->id(), chosen->id()}));
        ASSERT_TRUE(store->edits().deleteSession(deleted).ok());
        chosen->setCalendarLinkChosenAt(clock(12, 0));
        ASSERT_TRUE(store->save().ok());

        matching = c.matching;
        c.answer();
        if (c.linked) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return sync->calendarEventID() && review->calendarEventID(); }, 20000));
        }
        settle();
        EXPECT_EQ(sync->calendarEventTitle(), c.linked ? std::optional(QStringLiteral("Weekly sync")) : std::nullopt);
        EXPECT_EQ(review->calendarEventTitle(), c.linked ? std::optional(QStringLiteral("Design review")) : std::nullopt);
        EXPECT_FALSE(chosen->calendarEventID());
        EXPECT_EQ(revision, c.linked ? 2 : 0);
        EXPECT_FALSE(context().hasChanges()) << "what was matched is saved";
        EXPECT_EQ(linker->awaitingAccess().isEmpty(), !c.stillWaiting);
        if (c.stillWaiting) {
            // The next final match asks again, and its answer serves the meetings that waited.
            auto later = started(clock(10, 5));
            ended(later, clock(10, 25));
            finalMatch(later);
            EXPECT_EQ(questions, 2);
            held(true);
            ASSERT_TRUE(QTest::qWaitFor([&] { return sync->calendarEventID() && later->calendarEventID(); }, 20000));
            EXPECT_FALSE(chosen->calendarEventID());
            EXPECT_TRUE(linker->awaitingAccess().isEmpty());
        }
    }
}

// The start of a recording never waits for the calendar: with the read held on the store's worker,
// the start returns at once with no link, and the link is saved when the read answers, as the meeting
// is by then: not when it was deleted or linked by the user meanwhile, and not when its final match
// has begun, which decides alone.
TEST_F(RecordingCalendarTest, TheStartDoesNotWaitForTheCalendarAndItsAnswerMeetsTheMeetingAsItIsThen)
{
    access("granted");
    platform::calendar::StoreEvent sync;
    sync.identifier = QStringLiteral("gated/sync");
    sync.externalIdentifier = QStringLiteral("sync");
    sync.title = QStringLiteral("Weekly sync");
    sync.start = clock(10, 0);
    sync.end = clock(10, 30);
    sync.attendees = QList<platform::calendar::Participant>{{QStringLiteral("Anna Lind"), QStringLiteral("mailto:anna@example.com")}};

    struct Case {
        const char* what;
        std::function<void(const SessionStore::MeetingPtr&, RecordingCalendar&)> meanwhile;
        std::optional<QString> linked;
        bool provisional;
    };
    std::optional<QCoro::Task<>> finalTask;
    const std::vector<Case> cases{
        {"nothing happened", [](const SessionStore::MeetingPtr&, RecordingCalendar&) {}, QStringLiteral("Weekly sync"), true},
        {"the meeting was deleted",
         [&](const SessionStore::MeetingPtr& m, RecordingCalendar&) { ASSERT_TRUE(store->edits().deleteSession(m).ok()); },
         std::nullopt, false},
        {"the user chose no event",
         [&](const SessionStore::MeetingPtr& m, RecordingCalendar&) {
             store->edits().clearCalendarEvent(m);
             m->setCalendarLinkChosenAt(clock(10, 5));
         },
         std::nullopt, false},
        {"the call ended and its final match began",
         [&](const SessionStore::MeetingPtr& m, RecordingCalendar& links) {
             ended(m, clock(10, 29));
             finalTask.emplace(links.matchAfterCall(m));
         },
         QStringLiteral("Weekly sync"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::GatedCalendar gated;
        gated.list = {sync};
        CalendarService gatedService(gated, *defaults, [](std::function<void(bool)> answer) { answer(true); });
        int changes = 0;
        RecordingCalendar links(gatedService, *store,
                                RecordingCalendar::Environment{[] { return true; }, [] {}, [&] { ++changes; }});
        QSignalSpy provisionalChanged(&links, &RecordingCalendar::provisionalChanged);

        now = clock(10, 2);
        auto created = store->createSession(Platform::Zoom, TranscriptionLocale::automatic, QStringLiteral("Zoom"));
        ASSERT_TRUE(created.ok());
        const SessionStore::MeetingPtr meeting = *created;
        links.matchAtStart(meeting);
        EXPECT_FALSE(meeting->calendarEventID()) << "nothing is linked before the calendar answers";
        ASSERT_TRUE(QTest::qWaitFor([&] { return gated.readWaiting(); }, 20000));
        EXPECT_EQ(gated.asked, 1);
        c.meanwhile(meeting, links);

        gated.open();
        if (finalTask) {
            EXPECT_TRUE(testsupport::finish(std::move(*finalTask)));
            finalTask.reset();
        }
        // A read asked now answers after the start's.
        testsupport::answered(gatedService.events(now, now));
        EXPECT_EQ(meeting->calendarEventTitle(), c.linked);
        EXPECT_EQ(links.provisional().contains(meeting->id()), c.provisional);
        EXPECT_EQ(provisionalChanged.count(), c.provisional ? 1 : 0);
        EXPECT_EQ(changes, c.linked ? 1 : 0);
    }
}

} // namespace
