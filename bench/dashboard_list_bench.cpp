// The dashboard's meeting list at library scale: NALTO_BENCH_MEETINGS done meetings (10,000 by default)
// spread over two years, each with a summary and a few turns, in a real store file.
//   OpenToPaintedList: a fresh store connection, the list model's first read and grouping, and the
//     tree view painted once at the window's first size; beside it a bare SQLite read of every meeting
//     row, newest first. Goals: under 300 ms, and within 3 times the bare read (the "ratio" counter).
//   SaveToRepaint: one meeting renamed through the store, the list's rows brought in line and the
//     view painted again. Goal: p99 under 16 ms.
//   ScrollOnePage: the list scrolled down by one page and painted. Goal: p99 under 8 ms.
// NALTO_BENCH_MEETINGS makes the library smaller for the quick run in the test suite.

#include "bench_env.h"
#include "meeting_library.h"
#include "nalto/dashboard/dashboard_state.h"
#include "nalto/dashboard/meeting_list_model.h"
#include "nalto/menubar/meeting_list_view.h"
#include "nalto/store/meeting_schema.h"
#include "nalto/store/meeting_session.h"
#include "platform/defaults/user_defaults.h"
#include "platform/objectstore/container.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include <unicode/timezone.h>

namespace {

using namespace nalto::dashboard;
using Clock = std::chrono::steady_clock;

const QDateTime now(QDate(2026, 3, 10), QTime(13, 0), Qt::UTC);

QApplication& application()
{
    static int argc = 1;
    static char name[] = "dashboard_list_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept to the process's end: its fonts stay reachable rather than half torn down at exit.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class FixedClock final : public StateClock {
public:
    QDateTime now() const override { return ::now; }
    std::unique_ptr<PendingCall> after(std::chrono::milliseconds, std::function<void()>) override { return nullptr; }
};

// The library, made once per process.
struct Library {
    QTemporaryDir folder;
    QString path;
    int count = 0;

    Library()
    {
        count = benchenv::number("NALTO_BENCH_MEETINGS", 10000);
        path = folder.path() + QStringLiteral("/default.store");
        auto library = mcptest::MeetingLibrary::open(path, now);
        const qint64 span = 2 * 365 * 86400 / std::max(1, count);
        for (int first = 0; first < count; first += 500) {
            QJsonArray list;
            for (int i = first; i < std::min(count, first + 500); ++i)
                list.append(mcptest::MeetingLibrary::generated(QString::number(i), QStringLiteral("Meeting %1").arg(i),
                                                              now.addSecs(-qint64(count - i) * span), 1800, 6, 0));
            library->add(QJsonObject{{"meetings", list}});
        }
    }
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
    FixedClock clock;
    std::unique_ptr<DashboardState> dashboard;
    std::unique_ptr<MeetingListModel> model;
    std::unique_ptr<nalto::menubar::MeetingListView> view;

    explicit List(const QString& settings) : defaults(settings)
    {
        auto opened = objectstore::Container::open(library().path, makeMeetingSchema());
        container = std::move(*opened);
        store = std::make_unique<SessionStore>(container->mainContext());
        dashboard = std::make_unique<DashboardState>(
            DashboardState::Environment{defaults, clock, QStringLiteral("1.0.0"), [] {}, std::nullopt, std::nullopt});
        model = std::make_unique<MeetingListModel>(MeetingListModel::Environment{
            *store, *dashboard, clock,
            [] {
                UErrorCode status = U_ZERO_ERROR;
                return std::unique_ptr<icu::Calendar>(
                    icu::Calendar::createInstance(icu::TimeZone::createTimeZone("UTC"), icu::Locale("en_US"), status));
            },
            icu::Locale("en_US")});
        // Every group open, as after "Expand All".
        model->setAll(true);
        view = std::make_unique<nalto::menubar::MeetingListView>(*model, *dashboard, false);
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
        const auto renamed = list.store->rename(meeting, QStringLiteral("Renamed %1").arg(++round));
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
