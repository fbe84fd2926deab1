// The Today page's rebuild after a change to the store, at library scale: 10,000 stored meetings, 150
// of them started today (most with summaries whose action items name speakers by token), and 25 of
// today's calendar events. One rebuild reads today's meetings and copies them, joins them with the
// events into rows, writes every row's texts, the day's action items and the featured row, and reads
// the menu-bar panel's 20 recent meetings. Goal: p99 under 16 ms (one frame); p50 and p99 are reported.
// NALTO_BENCH_MEETINGS makes the library smaller for the quick run in the test suite. The default run
// times some 70 rebuilds, so its p99 is the slowest one; --benchmark_min_time=3 times several hundred.

#include "nalto/calendar/calendar_service.h"
#include "nalto/calendar/today_calendar.h"
#include "nalto/ui/state/recording_control.h"
#include "nalto/ui/dashboard/today_feed.h"
#include "nalto/ui/kit/today_texts.h"
#include "nalto/ui/dashboard/today_view.h"
#include "nalto/store/meeting_schema.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/session_store.h"
#include "platform/clock/clock.h"
#include "platform/defaults/user_defaults.h"
#include "platform/objectstore/container.h"

#include "memory_calendar.h"
#include "queued_work.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

using namespace nalto::ui;

const QDateTime today(QDate(2026, 3, 10), QTime(0, 0), Qt::UTC);
const QDateTime now = today.addSecs(13 * 3600);

int meetingCount()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("NALTO_BENCH_MEETINGS", &ok);
    return ok && n > 0 ? n : 10'000;
}

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "dashboard_state_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

class StillRecorder final : public RecordingControl {
public:
    bool autoRecordEnabled() const override { return true; }
    bool isRecording() const override { return false; }
    void startRecording() override {}
    qint64 revision() const override { return 0; }
    std::optional<QUuid> currentMeetingID() const override { return std::nullopt; }
    std::optional<QDateTime> recordingStart() const override { return std::nullopt; }
    bool isPaused() const override { return false; }
    bool micStalled() const override { return false; }
    bool remoteSilent() const override { return false; }
    std::optional<QString> captureDescription() const override { return std::nullopt; }
    void stopRecording() override {}
    void pause() override {}
    void resume() override {}
    void retranscribe(const QUuid&) override {}
};

const QString summary = QStringLiteral(
    "## Overview\nWe went through the launch plan and the open questions.\n\n"
    "## Action items\n- @ME: send the deck to @S2\n- @S1: book the room\n- @ME: ask @S1 and @S1 about the **budget**\n"
    "- @ME: follow up with @? on the [pilot](https://example.org)\n\n## Decisions\n- Ship on Monday\n");

platform::calendar::StoreEvent event(int i)
{
    platform::calendar::StoreEvent e;
    e.identifier = QStringLiteral("event-%1").arg(i);
    e.title = QStringLiteral("Call %1").arg(i);
    e.start = today.addSecs(8 * 3600 + i * 1800);
    e.end = e.start->addSecs(1800);
    e.url = QStringLiteral("https://example.zoom.us/j/%1").arg(i);
    return e;
}

void TodayRebuildAfterAStoreChange(benchmark::State& state)
{
    application();
    QTemporaryDir folder;
    auto opened = objectstore::Container::open(folder.path() + QStringLiteral("/default.store"), makeMeetingSchema());
    if (!opened.ok()) {
        state.SkipWithError(qPrintable(opened.error().description()));
        return;
    }
    objectstore::Context& context = (*opened)->mainContext();
    const int meetings = meetingCount();
    const int ofToday = std::min(150, meetings);
    for (int m = 0; m < meetings; ++m) {
        const bool isToday = m < ofToday;
        const QDateTime start = isToday ? today.addSecs(7 * 3600 + m * 240) : today.addSecs(-3600 - qint64(m) * 5400);
        auto meeting = std::make_shared<MeetingSession>(QUuid::createUuid(), Platform::Zoom, start,
                                                        TranscriptionLocale::enUS, QStringLiteral("Zoom meeting"));
        context.insert(meeting);
        meeting->setStateRaw(QStringLiteral("done"));
        meeting->setEndedAt(start.addSecs(1800));
        if (isToday && m % 4 != 3) { // three in four tied to one of the day's calls
            meeting->setCalendarEventID(QStringLiteral("event-%1").arg(m % 25));
            meeting->setCalendarEventStart(today.addSecs(8 * 3600 + (m % 25) * 1800));
            meeting->setCalendarEventTitle(QStringLiteral("Call %1").arg(m % 25));
        }
        if (m % 5 != 0) {
            meeting->setSummaryMarkdown(summary);
            meeting->setSummaryTokens({{QStringLiteral("@S1"), {QStringLiteral("Speaker 1")}},
                                       {QStringLiteral("@S2"), {QStringLiteral("Speaker 2"), QStringLiteral("Speaker 3")}}});
            meeting->setSpeakerNames({{QStringLiteral("Speaker 2"), QStringLiteral("Anna")},
                                      {QStringLiteral("Speaker 3"), QStringLiteral("Ben")}});
        }
        if ((m + 1) % 200 == 0 || m + 1 == meetings)
            if (!context.save().ok()) {
                state.SkipWithError("save failed");
                return;
            }
    }

    testsupport::MemoryCalendar store;
    for (int i = 0; i < 25; ++i)
        store.list << event(i);
    platform::UserDefaults defaults(folder.path() + QStringLiteral("/Nalto.conf"));
    defaults.set(CalendarService::accessKey, QStringLiteral("granted"));
    CalendarService service(store, defaults, [](std::function<void(bool)> answer) { answer(true); });
    TodayCalendar calendar(service, platform::clock::systemClock());
    calendar.setSource(TodayCalendar::Source{&service, true, today});
    calendar.reload();
    testsupport::runQueuedWork(); // the calendar answers on the event loop
    StillRecorder recorder;
    SessionStore sessions(context);
    TodayFeed feed({sessions, calendar, recorder, [] { return QStringLiteral("Mia"); }, [] { return QTimeZone::utc(); }});

    std::vector<double> ms;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        sessions.setChanges(sessions.changes() + 1); // the store saved a change
        const std::vector<TodayAgenda::Item> items = feed.agenda(now);
        qsizetype written = 0;
        for (const TodayAgenda::Item& item : items) {
            written += rowAccessibilityLabel(item, now).size() + itemTitle(item).size();
            written += showsJoin(item, now) + showsTranscribe(item, now, true, false);
        }
        const std::vector<TodayAgenda::Action> actions = TodayAgenda::actions(items);
        benchmark::DoNotOptimize(featuredItem(items));
        benchmark::DoNotOptimize(tallyText(items));
        objectstore::FetchRequest recent{entityIndex(MeetingEntity::session),
                                         {},
                                         {objectstore::SortDescriptor{{MeetingSession::Field::startedAt}, false}},
                                         20};
        auto panel = context.fetch<MeetingSession>(recent);
        benchmark::DoNotOptimize(panel.ok());
        benchmark::DoNotOptimize(written + qsizetype(actions.size()));
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
        if (items.empty() || feed.sessions().size() != std::size_t(ofToday)) {
            state.SkipWithError("today's meetings were not all read");
            return;
        }
    }
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, std::size_t(q * double(ms.size())))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["rows"] = double(feed.agenda(now).size());
}
BENCHMARK(TodayRebuildAfterAStoreChange)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
