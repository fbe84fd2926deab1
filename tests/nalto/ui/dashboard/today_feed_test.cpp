// The Today page's feed over a real store file and calendars kept as iCalendar files: the agenda's
// copies made again exactly when what they depend on moves, the Today calendar following the setting,
// the access and the day, and the filling-in of old meetings' event UIDs.

#include "nalto/calendar/calendar_service.h"
#include "nalto/calendar/today_calendar.h"
#include "nalto/ui/dashboard/today_feed.h"
#include "nalto/mcp/tool_dispatch.h"
#include "nalto/store/session_store.h"
#include "platform/calendar/ics_calendars.h"
#include "platform/defaults/user_defaults.h"

#include "../../store/store_fixture.h"
#include "../state/fake_recorder.h"
#include "ics_files.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "memory_calendar.h"
#include "queued_work.h"
#include "test_env.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace nalto::ui;

namespace {

const QDateTime noon(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);

QDateTime onDay(int hour, int minute, int dayOffset = 0)
{
    return QDateTime(QDate(2026, 3, 10).addDays(dayOffset), QTime(hour, minute), Qt::UTC);
}

class Feed : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        container = open({.busyTimeoutMs = 50}); // a locked file fails a save at once
        ASSERT_NE(container, nullptr);
        ASSERT_TRUE(testsupport::writeFileReplacing(
            folder, "work.ics",
            testsupport::icsCalendar(
                testsupport::icsEvent("standup-uid", "SUMMARY:Standup\nDTSTART:20260310T090000Z\nDTEND:20260310T091500Z\n") +
                testsupport::icsEvent("review-uid", "SUMMARY:Review\nDTSTART:20260210T140000Z\nDTEND:20260210T150000Z\n"))));
        platform::calendar::IcsOptions options;
        options.filesFolder = folder;
        options.cacheFolder = testsupport::freshDir();
        files = std::make_unique<platform::calendar::IcsCalendars>(options, QStringList{});
        for (const auto& event : testsupport::readEvents(*files, onDay(0, 0, -60), onDay(0, 0, 1)))
            identifiers.insert(event.externalIdentifier.value_or(QString()), event.identifier);
        ASSERT_EQ(identifiers.size(), 2);

        defaults.set(CalendarService::accessKey, QStringLiteral("granted"));
        service = std::make_unique<CalendarService>(*files, defaults, [](auto answer) { answer(true); });
        calendar = std::make_unique<TodayCalendar>(*service, clock);
        sessions = std::make_unique<SessionStore>(context());
        feed = std::make_unique<TodayFeed>(
            TodayFeed::Sources{*sessions, *calendar, recorder, [this] { return userName; }, [] { return QTimeZone::utc(); }},
            TodayFeed::Follow{*service, clock, [this] { return matching; }, &backfillStarted});
    }

    std::shared_ptr<MeetingSession> meetingAt(const QDateTime& start, const QString& state = QStringLiteral("done"))
    {
        auto meeting = std::make_shared<MeetingSession>(QUuid::createUuid(), Platform::Zoom, start,
                                                        TranscriptionLocale::enUS, QStringLiteral("Call"));
        context().insert(meeting);
        meeting->setEndedAt(start.addSecs(1800));
        meeting->setStateRaw(state);
        return meeting;
    }

    std::shared_ptr<MeetingSession> linkedAt(const QDateTime& start, const QString& uid)
    {
        auto meeting = meetingAt(start);
        meeting->setCalendarEventID(identifiers.value(uid, uid));
        return meeting;
    }

    void follow()
    {
        feed->followCalendar();
        ASSERT_TRUE(QTest::qWaitFor([&] { return calendar->isAvailable() == matching; }));
        testsupport::runQueuedWork();
    }

    // Runs the event loop until the backfill's line is logged.
    QStringList backfillLines(LogCapture& log)
    {
        (void)QTest::qWaitFor([&] { return !log.messages().filter("External ID").isEmpty(); }, 5000);
        testsupport::runQueuedWork();
        return log.messages().filter("External ID");
    }

    QString folder = testsupport::freshDir();
    QHash<QString, QString> identifiers; // event identifier by UID
    platform::UserDefaults defaults{testsupport::freshDir() + QStringLiteral("/Nalto.conf")};
    testsupport::ManualClock clock{noon};
    FakeRecorder recorder;
    QString userName = QStringLiteral("Mia");
    bool matching = true;
    bool backfillStarted = false;
    std::unique_ptr<platform::calendar::IcsCalendars> files;
    std::unique_ptr<CalendarService> service;
    std::unique_ptr<TodayCalendar> calendar;
    std::unique_ptr<SessionStore> sessions;
    std::unique_ptr<TodayFeed> feed;
};

TEST_F(Feed, EachMoveOfWhatTheCopiesDependOnRebuildsThemOnce)
{
    auto first = meetingAt(onDay(9, 0));
    first->setSummaryMarkdown("## Overview\nPlans.\n\n## Action items\n- @ME: send the deck\n");
    ASSERT_TRUE(sessions->save().ok());
    feed->agenda(noon);
    feed->agenda(noon);
    ASSERT_EQ(feed->rebuilds(), 1) << "an unchanged key builds once";
    ASSERT_EQ(feed->sessions().size(), 1u);
    EXPECT_EQ(feed->sessions()[0].actions, QStringList{"send the deck"});

    objectstore::Container& files = *container;
    ToolDispatch tools(*sessions, files, nullptr,
                                   {[] { return QStringLiteral("Mia"); }, [] { return QTimeZone::utc(); }, [] { return QStringList(); },
                                    [](const QStringList&) {}, [] { return true; }, [] { return false; }});
    std::shared_ptr<MeetingSession> added;
    const struct {
        const char* what;
        std::function<void()> change;
    } moves[] = {
        {"the user's name", [&] { userName = QStringLiteral("Mia Wong"); }},
        {"a meeting added while it records", [&] {
             added = meetingAt(onDay(11, 0), QStringLiteral("recording"));
             ASSERT_TRUE(sessions->save().ok());
         }},
        {"a meeting deleted", [&] {
             context().deleteRecord(added);
             ASSERT_TRUE(sessions->save().ok());
         }},
        {"the recorder's revision", [&] { recorder.bumpRevision(); }},
        {"a summary rewritten by an AI app", [&] {
             const QJsonObject call{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"},
                                    {"params", QJsonObject{{"name", "update_summary"},
                                                           {"arguments", QJsonObject{{"id", first->id().toString(QUuid::WithoutBraces)},
                                                                                     {"summary", "## Overview\nPlans changed.\n\n## Action items\nNone."}}}}}};
             QByteArray reply;
             tools.respond(QJsonDocument(call).toJson(QJsonDocument::Compact), [&](const QByteArray& line) { reply = line; });
             ASSERT_TRUE(QTest::qWaitFor([&] { return !reply.isEmpty(); }));
             ASSERT_FALSE(reply.contains("\"isError\":true")) << reply.constData();
         }},
    };
    int expected = 1;
    for (const auto& move : moves) {
        SCOPED_TRACE(move.what);
        move.change();
        feed->agenda(noon);
        feed->agenda(noon);
        EXPECT_EQ(feed->rebuilds(), ++expected);
    }
    ASSERT_EQ(feed->sessions().size(), 1u);
    EXPECT_TRUE(feed->sessions()[0].actions.isEmpty()) << "the AI app's summary has no action of the user's";

    // The next day.
    feed->agenda(noon.addDays(1));
    EXPECT_EQ(feed->rebuilds(), ++expected);
    EXPECT_TRUE(feed->sessions().empty());
}

TEST_F(Feed, TodayStartsAtMidnight)
{
    const auto beforeMidnight = meetingAt(onDay(23, 50, -1)); // runs past midnight, begun yesterday
    const auto atMidnight = meetingAt(onDay(0, 0));
    ASSERT_TRUE(sessions->save().ok());
    feed->agenda(noon);
    ASSERT_EQ(feed->sessions().size(), 1u);
    EXPECT_EQ(feed->sessions()[0].id, atMidnight->id());
}

TEST_F(Feed, TheCalendarFollowsTheSettingTheAccessAndTheDay)
{
    follow();
    ASSERT_EQ(calendar->events().size(), 1);
    EXPECT_EQ(calendar->events()[0].title, "Standup");

    // The first value is followed; moves after it follow again.
    matching = false;
    feed->followChanges();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !calendar->isAvailable(); }));
    EXPECT_TRUE(calendar->events().isEmpty());

    matching = true;
    defaults.set(CalendarService::accessKey, QStringLiteral("denied"));
    feed->followChanges();
    testsupport::runQueuedWork();
    EXPECT_FALSE(calendar->isAvailable());

    defaults.set(CalendarService::accessKey, QStringLiteral("granted"));
    feed->followChanges();
    ASSERT_TRUE(QTest::qWaitFor([&] { return calendar->events().size() == 1; }));

    clock.advanceTo(noon.addDays(1));
    feed->followChanges();
    ASSERT_TRUE(QTest::qWaitFor([&] { return calendar->events().isEmpty(); })) << "no standup the next day";
}

TEST_F(Feed, TheLastTimeLooksAYearBackAtLinkedMeetings)
{
    const auto linked = linkedAt(onDay(9, 0, -7), "standup-uid");
    meetingAt(onDay(9, 0, -6)); // not linked
    linkedAt(onDay(9, 0, -366), "standup-uid"); // too old
    ASSERT_TRUE(sessions->save().ok());
    follow();
    const auto last = feed->lastTime(calendar->events()[0]);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->id, linked->id());
    EXPECT_TRUE(last->actions.isEmpty());
}

TEST_F(Feed, TheBackfillFillsTheMissingUIDsOnceAndSavesOnce)
{
    const auto standup = linkedAt(onDay(9, 0, -7), "standup-uid");
    const auto review = linkedAt(onDay(14, 0, -28), "review-uid");
    const auto gone = linkedAt(onDay(9, 0, -14), "gone-event");
    const auto old = linkedAt(onDay(9, 0, -400), "standup-uid");
    ASSERT_TRUE(sessions->save().ok());
    const qint64 saves = sessions->saves();

    // Without the calendar (matching off, or no grant) it does not start, and tries again when the
    // calendar comes.
    matching = false;
    follow();
    feed->backfillExternalIDs();
    EXPECT_FALSE(backfillStarted);
    matching = true;
    defaults.set(CalendarService::accessKey, QStringLiteral("denied"));
    feed->followCalendar();
    testsupport::runQueuedWork();
    ASSERT_FALSE(calendar->isAvailable());
    feed->backfillExternalIDs();
    EXPECT_FALSE(backfillStarted);

    defaults.set(CalendarService::accessKey, QStringLiteral("granted"));
    follow();
    LogCapture log;
    feed->backfillExternalIDs();
    EXPECT_EQ(backfillLines(log), QStringList{"External IDs filled for 2 recordings"});
    EXPECT_EQ(sessions->saves(), saves + 1);
    EXPECT_EQ(standup->calendarEventExternalID(), QString("standup-uid"));
    EXPECT_EQ(review->calendarEventExternalID(), QString("review-uid"));
    EXPECT_FALSE(gone->calendarEventExternalID());
    EXPECT_FALSE(old->calendarEventExternalID()) << "older than a year";

    // Once per run.
    feed->backfillExternalIDs();
    testsupport::runQueuedWork();
    EXPECT_EQ(log.messages().filter("External ID").size(), 1);
}

TEST_F(Feed, ABackfillWithNothingToFillSavesNothing)
{
    linkedAt(onDay(9, 0, -7), "gone-event");
    ASSERT_TRUE(sessions->save().ok());
    const qint64 saves = sessions->saves();
    follow();
    LogCapture log;
    feed->backfillExternalIDs();
    EXPECT_EQ(backfillLines(log), QStringList{"External IDs filled for 0 recordings"});
    EXPECT_EQ(sessions->saves(), saves);
}

TEST_F(Feed, AFailedSaveIsLogged)
{
    linkedAt(onDay(9, 0, -7), "standup-uid");
    ASSERT_TRUE(sessions->save().ok());
    follow();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    LogCapture log;
    feed->backfillExternalIDs();
    const QStringList lines = backfillLines(log);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_EQ(lines.size(), 1) << qPrintable(lines.join('\n'));
    EXPECT_TRUE(lines[0].startsWith("External ID backfill failed: ")) << qPrintable(lines[0]);
    EXPECT_TRUE(backfillStarted) << "not tried again in this run";
}

} // namespace
