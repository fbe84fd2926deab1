// The dashboard's meeting list at library scale: NALTO_BENCH_MEETINGS done meetings (10,000 by default)
// spread over two years, each with a summary and a few turns, in a real store file.
//   OpenToPaintedList: a fresh store connection, the list model's first read and grouping, and the
//     tree view painted once at the window's first size; beside it a bare SQLite read of every meeting
//     row, newest first. Goals: under 300 ms, and within 3 times the bare read (the "ratio" counter).
//   SaveToRepaint: one meeting renamed through the store, the list's rows brought in line and the
//     view painted again. Goal: p99 under 16 ms.
//   ScrollOnePage: the list scrolled down by one page and painted. Goal: p99 under 8 ms.
//   TypeSixCharacters: a six-character query typed into the search, each keystroke to the narrowed
//     list painted again. Goal: p99 under 16 ms with the details cached; the first keystroke, which
//     reads every meeting's details, is reported apart ("cold_ms").
//   IndexAnswerToRepaint: the search index's answer for every meeting taken in, turned into hits on
//     the search's worker, the list narrowed and painted: the main thread's part of it (the index's
//     own work on its executor and the snippets on the worker are not counted). Goal: p99 under 16 ms.
//   MemorySearchProbe: the in-memory search over a library of meetings of 200 turns each (its own
//     store file), run on its worker while a probe posts to the main thread every 2 ms. Goal: the
//     probe's longest wait under 16 ms throughout; the search's time is reported beside a bare
//     fold-and-scan of the same turn texts read straight from SQLite ("bare_ms").
// NALTO_BENCH_MEETINGS makes the libraries smaller for the quick run in the test suite.

#include "dashboard_bench_library.h"
#include "main_thread_probe.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/state/meeting_list_model.h"
#include "nalto/ui/state/sidebar_search.h"
#include "nalto/search/search_highlight.h"
#include "nalto/search/search_index.h"
#include "nalto/search/search_index_client.h"
#include "base/serial_queue.h"
#include "nalto/ui/dashboard/meeting_list_view.h"
#include "nalto/store/meeting_schema.h"
#include "nalto/store/meeting_session.h"
#include "platform/defaults/user_defaults.h"
#include "platform/objectstore/container.h"

#include <QApplication>
#include <QCoreApplication>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace nalto::ui;
using Clock = std::chrono::steady_clock;

QApplication& application()
{
    return dashboardbench::application("dashboard_list_bench");
}

// A clock whose timers fire when the bench says: the search's pause ends at once.
class FiringClock final : public StateClock {
public:
    QDateTime now() const override { return dashboardbench::now; }
    std::unique_ptr<PendingCall> after(std::chrono::milliseconds, std::function<void()> fire) override
    {
        auto call = std::make_unique<Call>(*this, std::move(fire));
        m_calls.push_back(call.get());
        return call;
    }
    void fireAll()
    {
        auto calls = std::exchange(m_calls, {});
        for (Call* call : calls)
            if (call->fire)
                std::exchange(call->fire, {})();
    }

private:
    struct Call final : PendingCall {
        Call(FiringClock& clock, std::function<void()> fire) : clock(clock), fire(std::move(fire)) {}
        ~Call() override { std::erase(clock.m_calls, this); }
        FiringClock& clock;
        std::function<void()> fire;
    };
    std::vector<Call*> m_calls;
};

// The library, made once per process.
struct Library : dashboardbench::GeneratedLibrary {
    Library() : GeneratedLibrary(dashboardbench::twoYearsApart(), 1800, 6, 500) {}
};

Library& library()
{
    static Library shared;
    return shared;
}

// One window's list over its own store connection.
struct List {
    std::unique_ptr<objectstore::Container> container;
    std::unique_ptr<SessionStore> store;
    platform::UserDefaults defaults;
    FiringClock clock;
    std::unique_ptr<DashboardState> dashboard;
    std::unique_ptr<MeetingListModel> model;
    std::unique_ptr<nalto::ui::MeetingListView> view;

    explicit List(const QString& settings, const QString& path = library().path) : defaults(settings)
    {
        auto opened = objectstore::Container::open(path, makeMeetingSchema());
        container = std::move(*opened);
        store = std::make_unique<SessionStore>(container->mainContext());
        dashboard = std::make_unique<DashboardState>(
            DashboardState::Environment{defaults, clock, QStringLiteral("1.0.0"), [] {}, std::nullopt, std::nullopt});
        model = std::make_unique<MeetingListModel>(dashboardbench::listEnvironment(*store, *dashboard, clock));
        // Every group open, as after "Expand All".
        model->setAll(true);
        view = std::make_unique<nalto::ui::MeetingListView>(*model, *dashboard, false);
        view->resize(280, 600);
    }

    // Paints the visible rows (into a pixmap: the offscreen platform may leave a window unexposed).
    void paint()
    {
        view->show();
        benchmark::DoNotOptimize(view->viewport()->grab());
    }
};

double bareRead()
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(library().path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    const auto start = Clock::now();
    sqlite3_prepare_v2(db, "SELECT * FROM \"MeetingSession\" ORDER BY startedAt DESC", -1, &statement, nullptr);
    std::size_t bytes = 0;
    while (sqlite3_step(statement) == SQLITE_ROW)
        for (int column = 0; column < sqlite3_column_count(statement); ++column)
            bytes += std::size_t(sqlite3_column_bytes(statement, column));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sqlite3_finalize(statement);
    sqlite3_close(db);
    benchmark::DoNotOptimize(bytes);
    return seconds;
}

void percentiles(benchmark::State& state, std::vector<double> samples)
{
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    state.counters["p50_ms"] = samples[samples.size() / 2] * 1000;
    state.counters["p99_ms"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)] * 1000;
}

void OpenToPaintedList(benchmark::State& state)
{
    application();
    library();
    const QTemporaryDir settings;
    double open = 0;
    double bare = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        List list(settings.path() + QStringLiteral("/Nalto.conf"));
        list.paint();
        open = std::chrono::duration<double>(Clock::now() - start).count();
        bare = bareRead();
        if (list.model->groupCount() == 0)
            state.SkipWithError("the list shows no groups");
    }
    state.counters["meetings"] = library().count;
    state.counters["open_ms"] = open * 1000;
    state.counters["bare_read_ms"] = bare * 1000;
    state.counters["ratio"] = bare > 0 ? open / bare : 0;
}
BENCHMARK(OpenToPaintedList)->Iterations(3)->Unit(benchmark::kMillisecond);

void SaveToRepaint(benchmark::State& state)
{
    application();
    const QTemporaryDir settings;
    List list(settings.path() + QStringLiteral("/Nalto.conf"));
    list.paint();
    auto meetings = list.model->meetings();
    std::vector<double> samples;
    int round = 0;
    for (auto _ : state) {
        const auto& meeting = meetings[std::size_t(round % std::min<std::size_t>(meetings.size(), 20))];
        const auto start = Clock::now();
        const auto renamed = list.store->edits().rename(meeting, QStringLiteral("Renamed %1").arg(++round));
        list.paint();
        samples.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (!renamed.ok())
            state.SkipWithError("the rename failed");
    }
    percentiles(state, std::move(samples));
}
BENCHMARK(SaveToRepaint)->Unit(benchmark::kMillisecond);

void ScrollOnePage(benchmark::State& state)
{
    application();
    const QTemporaryDir settings;
    List list(settings.path() + QStringLiteral("/Nalto.conf"));
    list.paint();
    QScrollBar* bar = list.view->verticalScrollBar();
    std::vector<double> samples;
    for (auto _ : state) {
        const int next = bar->value() + bar->pageStep() > bar->maximum() ? 0 : bar->value() + bar->pageStep();
        const auto start = Clock::now();
        bar->setValue(next);
        list.paint();
        samples.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    percentiles(state, std::move(samples));
}
BENCHMARK(ScrollOnePage)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// ---- Search --------------------------------------------------------------------------------------

void TypeSixCharacters(benchmark::State& state)
{
    application();
    const QTemporaryDir settings;
    List list(settings.path() + QStringLiteral("/Nalto.conf"));
    SidebarSearch search({*list.dashboard, list.clock, *list.store, *list.model});
    list.paint();
    const QString query = QStringLiteral("meetin");
    std::vector<double> samples;
    double cold = -1;
    for (auto _ : state) {
        for (int typed = 1; typed <= query.size(); ++typed) {
            const auto start = Clock::now();
            list.dashboard->list().setSearch(query.left(typed));
            list.paint();
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            if (cold < 0)
                cold = seconds;
            else
                samples.push_back(seconds);
        }
        if (list.model->groupCount() == 0)
            state.SkipWithError("the search listed nothing");
        list.dashboard->list().setSearch(QString());
        list.paint();
    }
    state.counters["cold_ms"] = cold * 1000;
    percentiles(state, std::move(samples));
}
BENCHMARK(TypeSixCharacters)->Unit(benchmark::kMillisecond);

// The index reads the list's meetings as ready documents: six turns each, as the library has them.
class ListedDocuments : public SearchIndexStore {
public:
    explicit ListedDocuments(const std::vector<SessionStore::MeetingPtr>& meetings)
    {
        for (const auto& meeting : meetings) {
            SearchDocument document;
            document.id = meeting->id();
            document.startedAt = meeting->startedAt();
            for (int i = 0; i < 6; ++i)
                document.turns.push_back({QStringLiteral("Speaker 1"), i % 2 ? AudioTrack::Remote : AudioTrack::Mic,
                                          i * 300.0,
                                          QStringLiteral("Turn %1: we should ship the roadmap review before the "
                                                         "quarterly planning week")
                                              .arg(i)});
            document.summary = {QStringLiteral("@ME and Jürgen agreed on the roadmap.")};
            m_documents.insert(document.id, std::move(document));
        }
    }
    class Reader : public SearchIndexStore::Reader {
    public:
        explicit Reader(const QHash<QUuid, SearchDocument>& documents) : m_documents(documents) {}
        Read<SearchDocument> document(const QUuid& id) override
        {
            return std::optional(m_documents.value(id));
        }
        Read<NamedLines> namedLines(const QUuid& id) override
        {
            return std::optional(NamedLines{m_documents.value(id).summary, {}});
        }

    private:
        const QHash<QUuid, SearchDocument>& m_documents;
    };
    std::unique_ptr<SearchIndexStore::Reader> reader() override { return std::make_unique<Reader>(m_documents); }
    brisko::Result<std::vector<StoredMeeting>, QString> storedMeetings() override
    {
        std::vector<StoredMeeting> stored;
        for (const auto& document : m_documents)
            stored.push_back({document.id, document.startedAt, document.startedAt});
        return stored;
    }
    QSet<QUuid> ids() const
    {
        QSet<QUuid> all;
        for (auto it = m_documents.cbegin(); it != m_documents.cend(); ++it)
            all.insert(it.key());
        return all;
    }

private:
    QHash<QUuid, SearchDocument> m_documents;
};

void IndexAnswerToRepaint(benchmark::State& state)
{
    application();
    const QTemporaryDir settings;
    List list(settings.path() + QStringLiteral("/Nalto.conf"));
    ListedDocuments documents(list.model->meetings());
    SearchIndex index(documents, std::nullopt);
    index.writeNow(documents.ids(), QStringLiteral("Mia"));
    index.markComplete();
    ManualExecutor jobs;
    ManualExecutor worker;
    SearchIndexClient client(index, jobs, [] { return QStringLiteral("Mia"); }, nullptr);
    SidebarSearch search({*list.dashboard, list.clock, *list.store, *list.model, &client, nullptr, &worker});
    list.paint();
    const QString queries[] = {QStringLiteral("roadmap"), QStringLiteral("the roadmap")};
    std::vector<double> samples;
    double applyMs = 0;
    double paintMs = 0;
    int round = 0;
    for (auto _ : state) {
        const QString query = queries[round++ % 2];
        list.dashboard->list().setSearch(query);
        list.paint();
        list.clock.fireAll(); // the pause ends: the index is asked
        jobs.runAll();        // its work, on its executor
        // The main thread's part: the answer handed to the worker, then the hits applied and painted.
        auto start = Clock::now();
        QCoreApplication::processEvents();
        const double taken = std::chrono::duration<double>(Clock::now() - start).count();
        worker.runAll(); // the snippets, on the worker
        start = Clock::now();
        QCoreApplication::processEvents();
        const double applied = std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        list.paint();
        const double painted = std::chrono::duration<double>(Clock::now() - start).count();
        samples.push_back(taken + applied + painted);
        applyMs = std::max(applyMs, applied * 1000);
        paintMs = std::max(paintMs, painted * 1000);
        if (search.searchedQuery() != query || search.hits().size() != qsizetype(list.model->meetings().size()))
            state.SkipWithError("the index's answer was not applied");
    }
    state.counters["hits"] = double(search.hits().size());
    state.counters["apply_max_ms"] = applyMs;
    state.counters["paint_max_ms"] = paintMs;
    percentiles(state, std::move(samples));
}
BENCHMARK(IndexAnswerToRepaint)->Unit(benchmark::kMillisecond);

// The library of long meetings, made once per process.
struct LongLibrary : dashboardbench::GeneratedLibrary {
    LongLibrary() : GeneratedLibrary(3600, 3600, 200, 100) {}
};

// Every turn's text straight from the file, folded and scanned for the query: the floor under any
// content search that reads the texts.
double bareFoldAndScan(const QString& path, const QString& query, int& found)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    const QString folded = SearchHighlight::fold(query);
    const auto start = Clock::now();
    sqlite3_prepare_v2(db, "SELECT text FROM \"TranscriptSegment\"", -1, &statement, nullptr);
    found = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const QString text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                                                sqlite3_column_bytes(statement, 0));
        if (SearchHighlight::fold(text).contains(folded))
            ++found;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return seconds;
}

void MemorySearchProbe(benchmark::State& state)
{
    application();
    static LongLibrary longLibrary;
    const QTemporaryDir settings;
    List list(settings.path() + QStringLiteral("/Nalto.conf"), longLibrary.path);
    SidebarSearch search({*list.dashboard, list.clock, *list.store, *list.model, nullptr, list.container.get()});
    list.paint();
    // The meetings' details read once, as the first keystroke of a session does (not measured here).
    list.dashboard->list().setSearch(QStringLiteral("q"));
    list.dashboard->list().setSearch(QString());
    list.paint();
    const double idle = orchestratorbench::idleLongestWaitMs(200);
    const QString queries[] = {QStringLiteral("quarterly"), QStringLiteral("the quarterly")};
    double searchSeconds = 0;
    double longest = 0;
    double applied = 0;
    int round = 0;
    for (auto _ : state) {
        const QString query = queries[round++ % 2];
        list.dashboard->list().setSearch(query);
        list.paint();
        // From the settled query to the hits in the list: the worker reads, the main thread answers
        // the probe, then takes the hits in.
        orchestratorbench::Probe probe;
        const auto start = Clock::now();
        list.clock.fireAll();
        if (!orchestratorbench::runUntil([&] { return search.searchedQuery() == query; }, 600000)) {
            state.SkipWithError("the search did not end");
            break;
        }
        const auto applying = Clock::now();
        list.paint();
        searchSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        applied = std::max(applied, std::chrono::duration<double>(Clock::now() - applying).count());
        // The probe's jobs that waited behind the hits being taken in run now, and count.
        orchestratorbench::runUntil([] { return false; }, 50);
        longest = std::max(longest, probe.longestMs());
        if (search.hits().size() != qsizetype(longLibrary.count))
            state.SkipWithError("the in-memory search missed meetings");
    }
    int found = 0;
    const double bare = bareFoldAndScan(longLibrary.path, queries[0], found);
    state.counters["meetings"] = longLibrary.count;
    state.counters["search_ms"] = searchSeconds * 1000;
    state.counters["bare_ms"] = bare * 1000;
    state.counters["probe_longest_ms"] = longest;
    state.counters["probe_idle_ms"] = idle;
    state.counters["paint_after_ms"] = applied * 1000;
}
BENCHMARK(MemorySearchProbe)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
