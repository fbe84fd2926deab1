// Calendar events read from iCalendar files through the calendar service: the conversion of a
// VEVENT into the app's record, access, calendar names and the events around a recording.

#include "nalto/calendar/calendar_service.h"
#include "nalto/calendar/desktop_calendars.h"

#include "calendar_fixtures.h"
#include "ics_files.h"
#include "log_capture.h"
#include "memory_calendar.h"
#include "platform/calendar/ics_calendars.h"
#include "platform/defaults/user_defaults.h"
#include "test_env.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using platform::calendar::IcsCalendars;
using testsupport::answered;
using testsupport::icsCalendar;
using testsupport::readEvents;
using testsupport::icsEvent;

namespace {

QDateTime at(int hour, int minute)
{
    return QDateTime(QDate(2026, 3, 16), QTime(hour, minute), Qt::UTC);
}

QByteArray timed(int hour, int minute, int minutes)
{
    const QDateTime start = at(hour, minute);
    return "DTSTART:" + start.toString("yyyyMMdd'T'HHmmss'Z'").toLatin1() + "\nDTEND:"
           + start.addSecs(minutes * 60).toString("yyyyMMdd'T'HHmmss'Z'").toLatin1() + "\n";
}

const QString userAddress = QStringLiteral("me@example.com");

// A calendars folder, a store over it and a service with access as given.
struct Calendars {
    explicit Calendars(const QByteArray& components, std::optional<QString> access = QStringLiteral("granted"))
        : folder(testsupport::freshDir()), defaults(QDir(testsupport::freshDir()).filePath("Nalto.conf"))
    {
        std::printf("calendar backend: iCalendar files\n");
        EXPECT_TRUE(testsupport::writeFileReplacing(folder, "work.ics", icsCalendar(components)));
        platform::calendar::IcsOptions options;
        options.filesFolder = folder;
        options.cacheFolder = testsupport::freshDir();
        options.userAddresses = {userAddress};
        store = std::make_unique<IcsCalendars>(options, QStringList{});
        if (access)
            defaults.set(CalendarService::accessKey, *access);
        service = std::make_unique<CalendarService>(
            *store, defaults, [this](std::function<void(CalendarService::AccessReply)> answer) {
                ++questions;
                if (cannotAsk)
                    answer(brisko::fail(CalendarAccessError{*cannotAsk}));
                else
                    answer(yes);
            });
    }

    std::vector<CalendarEvent> day() { return answered(service->events(at(0, 0), at(0, 0).addDays(1))); }

    QString folder;
    platform::UserDefaults defaults;
    std::unique_ptr<IcsCalendars> store;
    std::unique_ptr<CalendarService> service;
    int questions = 0;
    bool yes = true;
    std::optional<QString> cannotAsk; // why the question cannot be put, when it cannot
};

TEST(CalendarConversion, VEventsBecomeRecords)
{
    struct Expected {
        QString title;
        QStringList attendees;
        bool declined;
        std::optional<QString> organizer;
        QString linkText;
        bool cancelled = false;
    };
    struct Case {
        const char* what;
        QByteArray lines; // beside a UID, and a start and an end for the cases that give a record
        std::optional<Expected> record;
    };
    const std::vector<Case> cases{
        {"all day", "DTSTART;VALUE=DATE:20260316\nDTEND;VALUE=DATE:20260317\nSUMMARY:Holiday\n", std::nullopt},
        {"no start", "SUMMARY:Floating idea\n", std::nullopt},
        {"no summary", "", Expected{"Meeting", {}, false, std::nullopt, ""}},
        {"an empty summary stays", "SUMMARY:\n", Expected{"", {}, false, std::nullopt, ""}},
        {"the user declined and is not listed",
         "SUMMARY:Sync\nATTENDEE;CN=Me Myself;PARTSTAT=DECLINED:mailto:ME@example.com\n"
         "ATTENDEE;CN=Anna Lind;PARTSTAT=ACCEPTED:mailto:anna@example.com\n",
         Expected{"Sync", {"Anna Lind"}, true, std::nullopt, ""}},
        {"the user accepted",
         "SUMMARY:Sync\nATTENDEE;CN=Me;PARTSTAT=ACCEPTED:mailto:me@example.com\nATTENDEE;CN=Bo:mailto:bo@example.com\n",
         Expected{"Sync", {"Bo"}, false, std::nullopt, ""}},
        {"rooms and resources are not listed",
         "SUMMARY:Sync\nATTENDEE;CUTYPE=ROOM;CN=Room 4:mailto:room4@example.com\n"
         "ATTENDEE;CUTYPE=RESOURCE;CN=Projector:mailto:projector@example.com\n"
         "ATTENDEE;CUTYPE=INDIVIDUAL;CN=Bo:mailto:bo@example.com\n",
         Expected{"Sync", {"Bo"}, false, std::nullopt, ""}},
        {"names from addresses",
         "SUMMARY:Sync\nATTENDEE:mailto:anna.lind@example.com\nATTENDEE:mailto:j.o_brien+cal@example.com\n"
         "ATTENDEE:mailto:x_y@example.com\n",
         Expected{"Sync", {"Anna Lind", "Brien Cal"}, false, std::nullopt, ""}},
        {"a name with outer spaces is trimmed only",
         "SUMMARY:Sync\nATTENDEE;CN=\"  Anna  van Berg \":mailto:anna@example.com\n",
         Expected{"Sync", {"Anna  van Berg"}, false, std::nullopt, ""}},
        {"the user as organizer gives none",
         "SUMMARY:Sync\nORGANIZER;CN=Me:mailto:me@EXAMPLE.com\nATTENDEE;CN=Bo:mailto:bo@example.com\n",
         Expected{"Sync", {"Bo"}, false, std::nullopt, ""}},
        {"another organizer by name or address",
         "SUMMARY:Sync\nORGANIZER:mailto:dana.lee@example.com\n", Expected{"Sync", {}, false, "Dana Lee", ""}},
        {"link text: URL, location and notes",
         "SUMMARY:Sync\nURL:https://zoom.us/j/1\nLOCATION:\nDESCRIPTION:Agenda\\, notes\n",
         Expected{"Sync", {}, false, std::nullopt, "https://zoom.us/j/1  Agenda, notes"}},
        {"who declined is not listed, whoever has not answered is",
         "SUMMARY:Sync\nATTENDEE;CN=Anna Lind;PARTSTAT=ACCEPTED:mailto:anna@example.com\n"
         "ATTENDEE;CN=Bo Berg;PARTSTAT=DECLINED:mailto:bo@example.com\n"
         "ATTENDEE;CN=Cleo Park;PARTSTAT=NEEDS-ACTION:mailto:cleo@example.com\n"
         "ATTENDEE;PARTSTAT=DECLINED:mailto:dan.ek@example.com\nATTENDEE;CN=Eva:mailto:eva@example.com\n",
         Expected{"Sync", {"Anna Lind", "Cleo Park", "Eva"}, false, std::nullopt, ""}},
        {"cancelled", "SUMMARY:Sync\nSTATUS:CANCELLED\n", Expected{"Sync", {}, false, std::nullopt, "", true}},
        {"tentative or confirmed is not cancelled", "SUMMARY:Sync\nSTATUS:TENTATIVE\n",
         Expected{"Sync", {}, false, std::nullopt, "", false}},
        {"link text: the conference address without a URL",
         "SUMMARY:Sync\nCONFERENCE;VALUE=URI;FEATURE=VIDEO:https://meet.google.com/abc-defg-hij\n",
         Expected{"Sync", {}, false, std::nullopt, "https://meet.google.com/abc-defg-hij"}},
    };
    QByteArray components;
    for (size_t i = 0; i < cases.size(); ++i)
        components += icsEvent("case-" + QByteArray::number(qulonglong(i)),
                               (cases[i].record ? timed(9, 0, 30) : QByteArray()) + cases[i].lines);
    Calendars calendars(components);
    const std::vector<CalendarEvent> events = calendars.day();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const QString uid = QStringLiteral("case-%1").arg(i);
        const auto found = std::find_if(events.begin(), events.end(),
                                        [&](const CalendarEvent& e) { return e.externalIdentifier == uid; });
        if (!c.record) {
            EXPECT_EQ(found, events.end());
            continue;
        }
        ASSERT_NE(found, events.end());
        EXPECT_EQ(found->title, c.record->title);
        EXPECT_EQ(found->attendees, c.record->attendees);
        EXPECT_EQ(found->declinedByUser, c.record->declined);
        EXPECT_EQ(found->organizer, c.record->organizer);
        EXPECT_EQ(found->linkText, c.record->linkText);
        EXPECT_EQ(found->cancelled, c.record->cancelled);
        EXPECT_EQ(found->identifier, QDir(calendars.folder).filePath("work.ics") + u'/' + uid);
        EXPECT_EQ(found->start, at(9, 0));
        EXPECT_EQ(found->end, at(9, 30));
    }
    EXPECT_EQ(CalendarEvent::attendeeNameHints({"Anna Lind", "anna lind", "Al Berg"}),
              (QStringList{"Anna Lind", "Anna", "Al Berg"}));
}

// The week the store tests read, as the app sees it: a cancelled series and a cancelled occurrence
// are no calls and never the next one, the moved occurrence is one at its new time, who declined is
// no attendee, and the platform is the link's, not the one the title or notes name.
TEST(CalendarConversion, StatusAnswersAndLinksDecideWhatIsACall)
{
    using namespace calendarfixtures;
    struct Expected {
        const char* uid;
        QDateTime start;
        bool cancelled;
        bool call;
        std::optional<Platform> platform;
        QStringList attendees;
    };
    const auto may = [](int day, int hour) { return QDateTime(QDate(2026, 5, day), QTime(hour, 0), Qt::UTC); };
    const QStringList people{"Anna Lind", "Cleo Park"};
    const std::vector<Expected> expected{
        {"standup-1", may(4, 8), false, true, Platform::Meet, people},
        {"planning-1", may(4, 12), true, false, std::nullopt, {"Anna Lind"}},
        {"lookalike-1", may(4, 15), false, false, std::nullopt, {}},
        {"standup-1", may(5, 8), true, false, Platform::Meet, people},
        {"dashed-1", may(5, 15), false, true, std::nullopt, {"Anna Lind"}},
        {"standup-1", may(6, 13), false, true, Platform::Meet, people},
        {"zoom-words-1", may(6, 15), false, true, Platform::Meet, {}},
        {"planning-1", may(11, 12), true, false, std::nullopt, {"Anna Lind"}},
    };
    Calendars calendars(statusWeek());
    std::vector<CalendarEvent> week = answered(calendars.service->events(may(4, 0), may(12, 0)));
    std::stable_sort(week.begin(), week.end(), [](const CalendarEvent& a, const CalendarEvent& b) { return a.start < b.start; });
    ASSERT_EQ(week.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const Expected& e = expected[i];
        const CalendarEvent& event = week[i];
        SCOPED_TRACE(e.uid + (" " + e.start.toString(Qt::ISODate).toStdString()));
        EXPECT_EQ(event.externalIdentifier, QString::fromUtf8(e.uid));
        EXPECT_EQ(event.start, e.start);
        EXPECT_EQ(event.cancelled, e.cancelled);
        EXPECT_EQ(event.isCall(event.start, QTimeZone::utc()), e.call);
        EXPECT_EQ(event.platform(), e.platform);
        EXPECT_EQ(event.attendees, e.attendees);
    }

    const auto next = [&](const QDateTime& now) {
        const std::optional<CalendarEvent> call = CalendarEvent::nextCall(week, now, QTimeZone::utc());
        return call ? *call->externalIdentifier + u' ' + call->start.toString(QStringLiteral("HH:mm")) : QStringLiteral("none");
    };
    EXPECT_EQ(next(may(4, 7)), u"standup-1 08:00");
    EXPECT_EQ(next(may(4, 9)), u"none") << "the cancelled planning and the look-alike are no calls";
    EXPECT_EQ(next(may(5, 7)), u"dashed-1 15:00") << "the cancelled occurrence is skipped";
    EXPECT_EQ(next(may(6, 9)), u"standup-1 13:00") << "the moved occurrence, at its new time";
}

TEST(CalendarService, DeniedAccessAsksNothingAndReadsNothing)
{
    Calendars calendars(icsEvent("e", timed(9, 0, 30)), QStringLiteral("denied"));
    std::optional<bool> answer;
    calendars.service->requestAccess([&](bool yes) { answer = yes; });
    EXPECT_EQ(answer, false);
    EXPECT_EQ(calendars.questions, 0);
    EXPECT_TRUE(calendars.day().empty());
    EXPECT_TRUE(answered(calendars.service->calendarNames()).isEmpty());
    EXPECT_TRUE(answered(calendars.service->eventsAround(at(10, 0), at(10, 30))).empty());
}

TEST(CalendarService, AccessIsAskedOnceAndKept)
{
    for (const bool yes : {true, false}) {
        Calendars calendars(icsEvent("e", timed(9, 0, 30)), std::nullopt);
        calendars.yes = yes;
        EXPECT_EQ(calendars.service->access(), CalendarAccess::notDetermined);
        EXPECT_TRUE(calendars.day().empty());
        QSignalSpy accessChanged(calendars.service.get(), &CalendarService::accessChanged);
        std::optional<bool> first, second;
        calendars.service->requestAccess([&](bool answer) { first = answer; });
        calendars.service->requestAccess([&](bool answer) { second = answer; });
        EXPECT_EQ(first, yes);
        EXPECT_EQ(second, yes);
        EXPECT_EQ(calendars.questions, 1);
        EXPECT_EQ(accessChanged.count(), 1);
        EXPECT_EQ(calendars.defaults.stringValue(CalendarService::accessKey), yes ? "granted" : "denied");
        EXPECT_EQ(calendars.day().size(), yes ? 1u : 0u);
    }
}

// Without a way to ask (no display), a request is logged as failed and answers false, but nothing is
// decided for the user: the next request asks again, and a later answer is kept.
TEST(CalendarService, AQuestionThatCannotBeAskedDecidesNothing)
{
    Calendars calendars(icsEvent("e", timed(9, 0, 30)), std::nullopt);
    calendars.cannotAsk = QStringLiteral("There is no display to show the question on.");
    QSignalSpy accessChanged(calendars.service.get(), &CalendarService::accessChanged);
    std::optional<bool> first, second;
    {
        LogCapture log;
        calendars.service->requestAccess([&](bool answer) { first = answer; });
        calendars.service->requestAccess([&](bool answer) { second = answer; });
        EXPECT_EQ(log.count("Calendar access request failed: There is no display to show the question on."), 2);
    }
    EXPECT_EQ(first, false);
    EXPECT_EQ(second, false);
    EXPECT_EQ(calendars.service->access(), CalendarAccess::notDetermined);
    EXPECT_FALSE(calendars.defaults.stringValue(CalendarService::accessKey));
    EXPECT_TRUE(calendars.day().empty());
    EXPECT_EQ(accessChanged.count(), 0);

    calendars.cannotAsk.reset();
    std::optional<bool> later;
    calendars.service->requestAccess([&](bool answer) { later = answer; });
    EXPECT_EQ(later, true);
    EXPECT_EQ(calendars.questions, 3);
    EXPECT_EQ(calendars.service->access(), CalendarAccess::fullAccess);
    EXPECT_EQ(calendars.day().size(), 1u);
    EXPECT_EQ(accessChanged.count(), 1);
}

// The user's own request to connect the calendars asks even after a No and keeps the new answer; with
// access granted it asks nothing.
TEST(CalendarService, TheUsersRequestToConnectAsksAgainAfterANo)
{
    Calendars calendars(icsEvent("e", timed(9, 0, 30)), QStringLiteral("denied"));
    QSignalSpy accessChanged(calendars.service.get(), &CalendarService::accessChanged);
    std::optional<bool> answer;
    calendars.service->askForAccess([&](bool yes) { answer = yes; });
    EXPECT_EQ(answer, true);
    EXPECT_EQ(calendars.questions, 1);
    EXPECT_EQ(calendars.service->access(), CalendarAccess::fullAccess);
    EXPECT_EQ(accessChanged.count(), 1);
    EXPECT_EQ(calendars.day().size(), 1u);

    answer.reset();
    calendars.service->askForAccess([&](bool yes) { answer = yes; });
    EXPECT_EQ(answer, true);
    EXPECT_EQ(calendars.questions, 1);
    EXPECT_EQ(accessChanged.count(), 1);
}

TEST(CalendarService, NamesAreSortedByCodePointsOfComposedText)
{
    Calendars calendars({});
    for (const auto& [file, name] : std::vector<std::pair<QString, QByteArray>>{
             {"a.ics", "work"}, {"b.ics", "A\xCC\x88pfel"}, {"c.ics", "Zeta"}, {"d.ics", "Work"}})
        ASSERT_TRUE(testsupport::writeFileReplacing(calendars.folder, file, icsCalendar({}, "X-WR-CALNAME:" + name + "\n")));
    ASSERT_TRUE(QFile::remove(QDir(calendars.folder).filePath("work.ics")));
    EXPECT_EQ(answered(calendars.service->calendarNames()),
              (QStringList{"Work (Files)", "Zeta (Files)", "work (Files)", QString::fromUtf8("\xC3\x84pfel (Files)")}));
}

TEST(CalendarService, EventsAroundARecordingComeBestFirst)
{
    // The recording runs from 10:00 to 10:30.
    Calendars calendars(icsEvent("late", timed(13, 0, 30)) + icsEvent("far", timed(9, 50, 20))
                        + icsEvent("half", timed(9, 45, 30)) + icsEvent("hour", timed(10, 0, 60))
                        + icsEvent("near", timed(10, 5, 10))
                        + icsEvent("all-day", "DTSTART;VALUE=DATE:20260316\n")
                        + icsEvent("too-late", timed(15, 0, 30)));
    QStringList order;
    for (const CalendarEvent& e : answered(calendars.service->eventsAround(at(10, 0), at(10, 30))))
        order.append(*e.externalIdentifier);
    // Overlaps 1800, 900, 600 (start 300 s away), 600 (600 s away), then 13:00 without any overlap.
    EXPECT_EQ(order, (QStringList{"hour", "half", "near", "far", "late"}));
}

// A service over a store whose reads hang on its worker until the test opens the gate.
struct Gated {
    Gated() : defaults(QDir(testsupport::freshDir()).filePath("Nalto.conf"))
    {
        defaults.set(CalendarService::accessKey, QStringLiteral("granted"));
        platform::calendar::StoreEvent event;
        event.identifier = QStringLiteral("gated/e");
        event.externalIdentifier = QStringLiteral("e");
        event.title = QStringLiteral("Sync");
        event.start = at(9, 0);
        event.end = at(9, 30);
        store.list = {event};
        service = std::make_unique<CalendarService>(store, defaults, [](std::function<void(CalendarService::AccessReply)> answer) {
            answer(true);
        });
    }

    platform::UserDefaults defaults;
    testsupport::GatedCalendar store;
    std::unique_ptr<CalendarService> service;
};

TEST(CalendarReads, AReadThatHangsHoldsNothingOnTheMainThread)
{
    Gated gated;
    QObject receiver;
    std::optional<std::vector<CalendarEvent>> events;
    gated.service->events(at(0, 0), at(0, 0).addDays(1), &receiver, [&](std::vector<CalendarEvent> answer) { events = std::move(answer); });
    EXPECT_FALSE(events) << "a read answers later, never within the call";

    // The read waits on the worker while the main thread's timers keep running.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gated.store.readWaiting() && ticks >= 10; }, 20000));
    EXPECT_FALSE(events);

    gated.store.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.has_value(); }, 20000));
    ASSERT_EQ(events->size(), 1u);
    EXPECT_EQ(events->front().title, u"Sync");
}

// Reads asked while one hangs wait their turn and answer in the order asked; an answer whose
// receiver is gone is dropped, and a future whose service is gone finishes empty.
TEST(CalendarReads, AnswersComeInOrderAndOnlyToWhoIsStillThere)
{
    Gated gated;
    QStringList answered;
    QObject first;
    auto gone = std::make_unique<QObject>();
    QObject last;
    gated.service->events(at(0, 0), at(0, 0).addDays(1), &first, [&](std::vector<CalendarEvent>) { answered << "first"; });
    gated.service->events(at(0, 0), at(0, 0).addDays(1), gone.get(), [&](std::vector<CalendarEvent>) { answered << "gone"; });
    gated.service->calendarNames(&last, [&](QStringList) { answered << "names"; });
    gated.service->events(at(0, 0), at(0, 0).addDays(1), &last, [&](std::vector<CalendarEvent> events) {
        answered << QStringLiteral("last with %1").arg(events.size());
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return gated.store.readWaiting(); }, 20000));
    gone.reset();
    gated.store.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered.contains("last with 1"); }, 20000));
    EXPECT_EQ(answered, (QStringList{"first", "names", "last with 1"}));

    // The service goes while its read hangs: the awaited future still finishes, empty.
    gated.store.close();
    QFuture<std::vector<CalendarEvent>> future = gated.service->events(at(0, 0), at(0, 0).addDays(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gated.store.readWaiting(); }, 20000));
    gated.service.reset();
    gated.store.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 20000));
    ASSERT_EQ(future.resultCount(), 1);
    EXPECT_TRUE(future.result().empty());
}

TEST(DesktopCalendars, ReadTheCalendarsFolderAndTheListedFilesAsSettingsChange)
{
    // No desktop calendar server runs here: the files are read all the same.
    platform::UserDefaults defaults(QDir(testsupport::freshDir()).filePath("Nalto.conf"));
    DesktopCalendars calendars(defaults);
    ASSERT_TRUE(QFileInfo(DesktopCalendars::filesFolder()).isDir());
    ASSERT_TRUE(testsupport::writeFileReplacing(DesktopCalendars::filesFolder(), "own.ics",
                                                icsCalendar(icsEvent("own", timed(9, 0, 30)))));
    const QString listed = testsupport::freshDir();
    ASSERT_TRUE(testsupport::writeFileReplacing(
        listed, "listed.ics",
        icsCalendar(icsEvent("listed", timed(11, 0, 30) + "ORGANIZER:mailto:me@example.com\n"
                                                          "ATTENDEE;PARTSTAT=DECLINED:mailto:me@example.com\n"))));
    const auto read = [&] {
        QStringList found;
        for (const auto& event : readEvents(calendars.store(), at(0, 0), at(0, 0).addDays(1))) {
            const auto record = CalendarEvent::from(event);
            found.append(*event.externalIdentifier + (record->declinedByUser ? " declined" : ""));
        }
        return found;
    };
    EXPECT_EQ(read(), QStringList{"own"});
    defaults.set(DesktopCalendars::icsCalendarsKey, QStringList{listed});
    EXPECT_EQ(read(), (QStringList{"own", "listed"}));
    defaults.set(DesktopCalendars::calendarAddressesKey, QStringList{userAddress});
    EXPECT_EQ(read(), (QStringList{"own", "listed declined"}));
}

} // namespace
