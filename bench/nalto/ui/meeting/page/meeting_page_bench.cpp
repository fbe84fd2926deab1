// One meeting's page at the size of a three-hour call: 2,400 turns of about 45,000 words, a summary of
// 30 blocks and 10 attachments, in a real store file, with the real coordinator and the transcript pane
// the page has (the transcript view).
//   SelectToPaintedPage/collapsed: the page given the meeting (its summary is ready, so the transcript
//     starts collapsed) and painted. Goal: p50 under 100 ms; p99 reported.
//   SelectToPaintedPage/expanded: the same for a copy without a summary, whose transcript starts open.
//   ThreeLetterFind: the settled search becomes a three-letter query on the shown page (found in the
//     summary and all over the transcript, which opens), and the page is painted. Goal: p99 under 16 ms.
//   RefreshAfterStoreChange: the meeting renamed through the store while that query is shown; from the
//     store's announcement, the page's refresh (transcript, find, sections) and its paint. Goal: p99
//     under 16 ms.
// NALTO_BENCH_TURNS makes the meeting smaller for the quick run in the test suite.

#include "dashboard_bench_library.h"
#include "pass_card_bench.h"
#include "nalto/ui/meeting/page/meeting_page.h"
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/store/meeting_session.h"
#include "nalto/store/transcript_segment.h"
#include "platform/defaults/user_defaults.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using nalto::ui::MeetingPage;

QApplication& application()
{
    return dashboardbench::application("meeting_page_bench");
}

// The library: "long" with its summary and "open" without one, both three hours long.
struct Library {
    QTemporaryDir folder;
    std::unique_ptr<mcptest::MeetingLibrary> meetings;
    platform::UserDefaults defaults{folder.path() + QStringLiteral("/Nalto.conf")};
    std::unique_ptr<SessionOrchestrator> coordinator;
    qint64 words = 0;

    Library()
    {
        application();
        meetings = mcptest::MeetingLibrary::open(folder.path() + QStringLiteral("/default.store"), dashboardbench::now);
        const int turns = benchenv::number("NALTO_BENCH_TURNS", 2400);
        // About 18.75 words a turn make 45,000 words over 2,400 turns.
        QJsonObject long_ = mcptest::MeetingLibrary::generated("long", "Quarterly planning", dashboardbench::now.addDays(-1),
                                                               10800, turns, 10, 112);
        QJsonObject summary = long_.value("summary").toObject();
        summary.insert("text", passcardbench::thirtyBlockSummary());
        long_.insert("summary", summary);
        QJsonObject open = mcptest::MeetingLibrary::generated("open", "Quarterly planning, again",
                                                              dashboardbench::now.addDays(-2), 10800, turns, 10, 112);
        open.remove("summary");
        meetings->add(QJsonObject{{"meetings", QJsonArray{long_, open}}});
        for (const auto& turn : meeting("long")->segments())
            words += turn->text().split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
        SessionOrchestrator::Services services;
        services.key = KeySource::keyring();
        services.store = &meetings->store();
        services.defaults = &defaults;
        coordinator = std::make_unique<SessionOrchestrator>(std::move(services));
    }

    std::shared_ptr<MeetingSession> meeting(const char* key) { return meetings->meeting(meetings->id(key)); }
};

Library& library()
{
    static Library* shared = new Library; // kept to the process's end, like the application
    return *shared;
}

struct Window {
    dashboardbench::FixedClock clock;
    nalto::ui::DashboardState dashboard{
        {library().defaults, clock, QStringLiteral("2.1.0"), {}, std::nullopt, std::nullopt}};
    MeetingPage page{{dashboard, library().meetings->store(), library().defaults, [] { return QStringLiteral("Mia"); },
                      nalto::ui::MeetingPage::Parts{*library().coordinator, library().coordinator->recording(),
                                                    library().coordinator->work(), library().coordinator->edits()}}};

    Window()
    {
        page.resize(760, 620);
        page.show();
        settle();
    }

    // Lays out what changed and paints the page now.
    void paint()
    {
        settle();
        page.repaint();
    }
    static void settle() { dashboardbench::settle(); }
};

void percentiles(benchmark::State& state, std::vector<double> samples)
{
    dashboardbench::reportPercentiles(state, samples);
    state.counters["turns"] = double(library().meeting("long")->segments().size());
    state.counters["words"] = double(library().words);
}

void SelectToPaintedPage(benchmark::State& state)
{
    Window window;
    const auto shown = library().meeting(state.range(0) == 0 ? "long" : "open");
    std::vector<double> samples;
    for (auto _ : state) {
        window.page.setMeeting(nullptr);
        window.paint();
        const auto start = Clock::now();
        window.page.setMeeting(shown);
        window.paint();
        const std::chrono::duration<double> took = Clock::now() - start;
        state.SetIterationTime(took.count());
        samples.push_back(took.count());
    }
    if (window.page.transcriptExpanded() != (state.range(0) == 1))
        state.SkipWithError("the transcript did not start as the summary allows");
    percentiles(state, std::move(samples));
}
BENCHMARK(SelectToPaintedPage)->Arg(0)->Arg(1)->ArgNames({"expanded"})->UseManualTime()->Unit(benchmark::kMillisecond);

void ThreeLetterFind(benchmark::State& state)
{
    Window window;
    window.page.setMeeting(library().meeting("long"));
    window.paint();
    std::vector<double> samples;
    std::vector<double> finding;
    for (auto _ : state) {
        window.dashboard.list().setSettledSearchQuery(QString());
        window.paint();
        const auto start = Clock::now();
        window.dashboard.list().setSettledSearchQuery(QStringLiteral("roa"));
        const std::chrono::duration<double> found = Clock::now() - start;
        window.paint();
        const std::chrono::duration<double> took = Clock::now() - start;
        state.SetIterationTime(took.count());
        samples.push_back(took.count());
        finding.push_back(found.count());
    }
    state.counters["matches"] = double(window.page.find().count());
    // The page's own work (the find, the bar, the marks handed to the transcript) apart from the paint.
    state.counters["find_p50_ms"] = benchenv::percentile(finding, 0.50) * 1000;
    percentiles(state, std::move(samples));
}
BENCHMARK(ThreeLetterFind)->UseManualTime()->Unit(benchmark::kMillisecond);

void RefreshAfterStoreChange(benchmark::State& state)
{
    // Timed from the store's announcement of the change (heard before the page hears it), so the
    // SQLite write itself is not counted.
    Clock::time_point changed;
    SessionStore& store = library().meetings->store();
    const auto heard = QObject::connect(&store, &SessionStore::changesChanged, [&] { changed = Clock::now(); });
    Window window;
    const auto meeting = library().meeting("long");
    window.page.setMeeting(meeting);
    window.dashboard.list().setSettledSearchQuery(QStringLiteral("roa"));
    window.paint();
    std::vector<double> samples;
    int round = 0;
    std::vector<double> refreshing;
    for (auto _ : state) {
        changed = Clock::now();
        if (!store.edits().rename(meeting, QStringLiteral("Quarterly planning %1").arg(++round)).ok())
            state.SkipWithError("the rename was not saved");
        const std::chrono::duration<double> refreshed = Clock::now() - changed;
        window.paint();
        const std::chrono::duration<double> took = Clock::now() - changed;
        state.SetIterationTime(took.count());
        samples.push_back(took.count());
        refreshing.push_back(refreshed.count());
    }
    state.counters["refresh_p50_ms"] = benchenv::percentile(refreshing, 0.50) * 1000;
    QObject::disconnect(heard);
    state.counters["matches"] = double(window.page.find().count());
    percentiles(state, std::move(samples));
}
BENCHMARK(RefreshAfterStoreChange)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
