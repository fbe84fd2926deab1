// The calendar's per-recording work (matching, the order of the candidates) over a busy calendar, and
// one day read from a folder of iCalendar files: once parsed, and cold; the Today page's rows and its
// search for the last earlier recording of a meeting.
// Goals: each match and the order under 5 ms for 1,000 events; a day under 20 ms parsed, 200 ms cold;
// the day's rows from 1,000 events and 500 recordings, and the last time over a year of five meetings
// a day (1,825 candidates), under 5 ms each.
// And the main thread while calendars are read: a file near the size limit parsed afresh again and
// again through the calendar service keeps no job of the main thread waiting over 16 ms
// ("longest_main_thread_wait_ms"; NALTO_BENCH_CALENDAR_EVENTS sets the file's events, 40,000 by
// default, about 19 MB).

#include "nalto/calendar/calendar_event.h"
#include "nalto/calendar/calendar_service.h"
#include "nalto/calendar/today_agenda.h"
#include "platform/calendar/ics_calendars.h"
#include "platform/defaults/user_defaults.h"

#include "bench_env.h"
#include "ics_files.h"
#include "main_thread_probe.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <random>

namespace {

const QDateTime monday(QDate(2026, 3, 16), QTime(0, 0), Qt::UTC);

std::vector<CalendarEvent> busyWeek(int count)
{
    std::mt19937 random(7);
    std::vector<CalendarEvent> events;
    for (int i = 0; i < count; ++i) {
        CalendarEvent event;
        event.identifier = QStringLiteral("event-%1").arg(i);
        event.start = monday.addSecs(std::uniform_int_distribution<int>(0, 7 * 24 * 4)(random) * 900);
        event.end = event.start.addSecs(std::uniform_int_distribution<int>(1, 8)(random) * 900);
        if (i % 2 == 0)
            event.attendees = {"Anna Lind", "Bo Li"};
        if (i % 3 == 0)
            event.linkText = i % 2 ? "https://zoom.us/j/1" : "https://meet.google.com/abc-defg-hij";
        events.push_back(event);
    }
    return events;
}

void BestMatch(benchmark::State& state)
{
    const auto events = busyWeek(1000);
    const QDateTime start = monday.addSecs(2 * 86400 + 10 * 3600);
    for (auto _ : state)
        benchmark::DoNotOptimize(CalendarEvent::bestMatch(start, start.addSecs(2700), Platform::Zoom, events));
}
BENCHMARK(BestMatch)->Unit(benchmark::kMicrosecond);

void ProvisionalMatch(benchmark::State& state)
{
    const auto events = busyWeek(1000);
    const QDateTime start = monday.addSecs(2 * 86400 + 10 * 3600);
    for (auto _ : state)
        benchmark::DoNotOptimize(CalendarEvent::provisionalMatch(start, Platform::Meet, events));
}
BENCHMARK(ProvisionalMatch)->Unit(benchmark::kMicrosecond);

void EventsAroundOrder(benchmark::State& state)
{
    // The same list again and again: every round still makes each key and moves every event.
    auto events = busyWeek(1000);
    const QDateTime start = monday.addSecs(2 * 86400 + 10 * 3600);
    for (auto _ : state) {
        CalendarService::sortAround(events, start, start.addSecs(1800));
        benchmark::DoNotOptimize(events.data());
    }
}
BENCHMARK(EventsAroundOrder)->Unit(benchmark::kMicrosecond);

// A busy day: 1,000 events from 7:00 on (half of them calls), 500 recordings, half tied to an event.
void TodayAgendaBuild(benchmark::State& state)
{
    std::mt19937 random(11);
    const QDateTime wednesday = monday.addDays(2);
    std::vector<CalendarEvent> events;
    for (int i = 0; i < 1000; ++i) {
        CalendarEvent event;
        event.identifier = QStringLiteral("event-%1").arg(i % 400);
        event.title = QStringLiteral("Meeting %1").arg(i);
        event.start = wednesday.addSecs(7 * 3600 + std::uniform_int_distribution<int>(0, 15 * 4)(random) * 900);
        event.end = event.start.addSecs(1800);
        if (i % 2 == 0)
            event.attendees = {"Anna Lind", "Bo Li"};
        events.push_back(event);
    }
    std::vector<AgendaSession> sessions;
    for (int i = 0; i < 500; ++i) {
        AgendaSession session;
        session.id = QUuid::createUuid();
        session.startedAt = wednesday.addSecs(7 * 3600 + std::uniform_int_distribution<int>(0, 15 * 60)(random) * 60);
        session.endedAt = session.startedAt.addSecs(1500);
        if (i % 2 == 0) {
            const CalendarEvent& tied = events[static_cast<size_t>(i * 2 % 1000)];
            session.calendarEventID = tied.identifier;
            if (i % 4 == 0)
                session.calendarEventStart = tied.start;
        }
        sessions.push_back(session);
    }
    const QDateTime now = wednesday.addSecs(13 * 3600);
    for (auto _ : state)
        benchmark::DoNotOptimize(TodayAgenda::build(events, sessions, now, std::nullopt, QTimeZone::utc()));
}
BENCHMARK(TodayAgendaBuild)->Unit(benchmark::kMillisecond);

// A year of five meetings a day; the event's own series has none, so the search runs to the title test
// and the attendee keys of every recording with the same title.
void LastTimeOverAYear(benchmark::State& state)
{
    CalendarEvent event;
    event.identifier = QStringLiteral("today");
    event.externalIdentifier = QStringLiteral("today-ext");
    event.title = QStringLiteral("Weekly Planning");
    event.start = monday.addSecs(10 * 3600);
    event.end = event.start.addSecs(1800);
    event.attendees = {"Anna Lind", "Bo Li", "Cem Aydın", "Dana Lee"};
    std::vector<AgendaSession> candidates;
    for (int day = 0; day < 365; ++day)
        for (int slot = 0; slot < 5; ++slot) {
            AgendaSession session;
            session.id = QUuid::createUuid();
            session.startedAt = monday.addDays(-day - 1).addSecs((9 + slot) * 3600);
            session.endedAt = session.startedAt.addSecs(1800);
            session.calendarEventID = QStringLiteral("series-%1").arg(slot);
            session.calendarEventTitle = slot == 2 ? QStringLiteral("weekly  PLANNING") : QStringLiteral("Sync %1").arg(slot);
            session.attendees = {"anna.lind@example.com", "Bo Li", "Eve Stone", "Finn Berg"};
            candidates.push_back(session);
        }
    const QSet<QString> excluded{QStringLiteral("series-4")};
    for (auto _ : state)
        benchmark::DoNotOptimize(TodayAgenda::lastTime(event, candidates, excluded));
    state.counters["candidates"] = static_cast<double>(candidates.size());
}
BENCHMARK(LastTimeOverAYear)->Unit(benchmark::kMillisecond);

// 100 files of 10 events each: two thirds once in the week of 16 March, a third weekly since January.
struct CalendarFolder {
    CalendarFolder()
    {
        for (int file = 0; file < 100; ++file) {
            QByteArray events;
            for (int i = 0; i < 10; ++i) {
                const int n = file * 10 + i;
                const QDateTime start = n % 3 == 0 ? monday.addDays(-70 + n % 5).addSecs((8 + n % 9) * 3600)
                                                   : monday.addDays(n % 7).addSecs((8 + n % 9) * 3600);
                const QByteArray when = "DTSTART:" + start.toString("yyyyMMdd'T'HHmmss'Z'").toLatin1() + "\nDTEND:"
                                        + start.addSecs(1800).toString("yyyyMMdd'T'HHmmss'Z'").toLatin1() + "\n";
                events += testsupport::icsEvent(
                    "bench-" + QByteArray::number(n),
                    when + "SUMMARY:Meeting " + QByteArray::number(n) + "\n"
                        + (n % 3 == 0 ? "RRULE:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR\n" : "")
                        + "ATTENDEE;CN=Anna Lind:mailto:anna@example.com\nATTENDEE:mailto:bo.li@example.com\n"
                          "DESCRIPTION:https://zoom.us/j/" + QByteArray::number(n) + "\n");
            }
            testsupport::writeFileReplacing(folder.path(), QStringLiteral("c%1.ics").arg(file), testsupport::icsCalendar(events));
        }
    }
    platform::calendar::IcsOptions options() const
    {
        platform::calendar::IcsOptions options;
        options.filesFolder = folder.path();
        options.cacheFolder = cache.path();
        return options;
    }

    QTemporaryDir folder;
    QTemporaryDir cache;
};

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "calendar_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// The store's answer, the main thread's events running until it comes.
QList<platform::calendar::StoreEvent> read(platform::calendar::CalendarStore& store, const QDateTime& from, const QDateTime& to)
{
    QObject receiver;
    std::optional<QList<platform::calendar::StoreEvent>> answer;
    store.events(from, to, &receiver, [&](QList<platform::calendar::StoreEvent> events) { answer = std::move(events); });
    orchestratorbench::runUntil([&] { return answer.has_value(); }, 600000);
    return answer.value_or(QList<platform::calendar::StoreEvent>());
}

void DayFromFolderParsed(benchmark::State& state)
{
    application();
    CalendarFolder calendars;
    platform::calendar::IcsCalendars store(calendars.options(), {});
    const QDateTime wednesday = monday.addDays(2);
    qsizetype found = read(store, wednesday, wednesday.addDays(1)).size();
    for (auto _ : state)
        found = read(store, wednesday, wednesday.addDays(1)).size();
    state.counters["events"] = static_cast<double>(found);
}
BENCHMARK(DayFromFolderParsed)->Unit(benchmark::kMillisecond);

void DayFromFolderCold(benchmark::State& state)
{
    application();
    CalendarFolder calendars;
    const QDateTime wednesday = monday.addDays(2);
    for (auto _ : state) {
        platform::calendar::IcsCalendars store(calendars.options(), {});
        benchmark::DoNotOptimize(read(store, wednesday, wednesday.addDays(1)).size());
    }
}
BENCHMARK(DayFromFolderCold)->Unit(benchmark::kMillisecond);

// One file near the size limit, in two copies: a twentieth of its events weekly series (attendees, a
// join link) since 2022, the others single meetings spread over five years from 2022.
struct LargeCalendar {
    explicit LargeCalendar(int count)
    {
        std::mt19937 random(5);
        QByteArray events;
        const QDateTime first(QDate(2022, 1, 3), QTime(0, 0), Qt::UTC);
        for (int n = 0; n < count; ++n) {
            const bool weekly = n % 20 == 0;
            const QDateTime start = weekly ? first.addDays(n / 20 % 5).addSecs((8 + n % 9) * 3600)
                                           : first.addDays(std::uniform_int_distribution<int>(0, 5 * 365)(random))
                                                 .addSecs(std::uniform_int_distribution<int>(7 * 4, 19 * 4)(random) * 900);
            events += testsupport::icsEvent(
                "large-" + QByteArray::number(n),
                "DTSTART:" + start.toString("yyyyMMdd'T'HHmmss'Z'").toLatin1() + "\nDTEND:"
                    + start.addSecs(1800).toString("yyyyMMdd'T'HHmmss'Z'").toLatin1() + "\nSUMMARY:Meeting "
                    + QByteArray::number(n) + "\n" + (weekly ? "RRULE:FREQ=WEEKLY\n" : "")
                    + "ORGANIZER;CN=Dana Lee:mailto:dana.lee@example.com\n"
                      "ATTENDEE;CN=Anna Lind;PARTSTAT=ACCEPTED:mailto:anna@example.com\n"
                      "ATTENDEE;CN=Bo Li;PARTSTAT=NEEDS-ACTION:mailto:bo.li@example.com\n"
                      "ATTENDEE;CN=Me;PARTSTAT=ACCEPTED:mailto:me@example.com\n"
                      "DESCRIPTION:Agenda: the numbers of the week\\, the plan for the next.\\nJoin: https://zoom.us/j/"
                    + QByteArray::number(100000 + n) + "\n");
        }
        const QByteArray text = testsupport::icsCalendar(events, "X-WR-CALNAME:Large\n");
        bytes = text.size();
        for (QTemporaryDir* dir : {&first_, &second_})
            testsupport::writeFileReplacing(dir->path(), QStringLiteral("large.ics"), text);
    }
    QString path(int copy) const { return QDir((copy % 2 ? second_ : first_).path()).filePath(QStringLiteral("large.ics")); }

    qsizetype bytes = 0;
    QTemporaryDir first_;
    QTemporaryDir second_;
};

// Each round lists the other copy, so the store parses it afresh, and reads a day through the service
// (the names of the calendars too) while the probe posts a job to the main thread every 2 ms.
void LargeFileReadsLeaveTheMainThreadFree(benchmark::State& state)
{
    application();
    LargeCalendar calendar(benchenv::number("NALTO_BENCH_CALENDAR_EVENTS", 40000));
    QTemporaryDir settings;
    platform::UserDefaults defaults(QDir(settings.path()).filePath(QStringLiteral("Nalto.conf")));
    defaults.set(CalendarService::accessKey, QStringLiteral("granted"));
    QTemporaryDir emptyFolder;
    QTemporaryDir cache;
    platform::calendar::IcsOptions options;
    options.filesFolder = emptyFolder.path();
    options.cacheFolder = cache.path();
    options.userAddresses = {QStringLiteral("me@example.com")};
    platform::calendar::IcsCalendars store(options, {});
    CalendarService service(store, defaults, [](std::function<void(CalendarService::AccessReply)> answer) { answer(true); });
    const double idle = orchestratorbench::idleLongestWaitMs(300);

    QObject receiver;
    const QDateTime wednesday(QDate(2026, 3, 18), QTime(0, 0), Qt::UTC);
    size_t found = 0;
    int round = 0;
    orchestratorbench::Probe probe;
    for (auto _ : state) {
        store.setSources({calendar.path(round++)});
        bool names = false;
        bool events = false;
        service.calendarNames(&receiver, [&](QStringList) { names = true; });
        service.events(wednesday, wednesday.addDays(1), &receiver, [&](std::vector<CalendarEvent> day) {
            found = day.size();
            events = true;
        });
        orchestratorbench::runUntil([&] { return names && events; }, 600000);
    }
    const double longest = probe.longestMs();
    state.counters["longest_main_thread_wait_ms"] = longest;
    state.counters["idle_longest_wait_ms"] = idle;
    state.counters["events_in_day"] = static_cast<double>(found);
    state.counters["file_mb"] = static_cast<double>(calendar.bytes) / (1024.0 * 1024.0);
    std::printf("calendar reads: longest main-thread wait %.1f ms (idle %.1f ms) over %d reads of a %.1f MB file\n",
                longest, idle, round, static_cast<double>(calendar.bytes) / (1024.0 * 1024.0));
}
BENCHMARK(LargeFileReadsLeaveTheMainThreadFree)->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace
