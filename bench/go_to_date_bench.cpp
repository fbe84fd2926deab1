// The Go to Date popover opened over a library: NALTO_BENCH_MEETINGS done meetings (10,000 by default)
// spread over two years in a real store file, read once by the dashboard's list model.
//   OpenWithDayCounts: what the window does when the popover opens: the searched meetings' starts
//     counted by day, the popover made on today's month, shown and painted once. Goal: p99 under
//     16 ms (one frame).
//   StepOneMonth: Ctrl+Left on the open popover's grid and the popover painted again. Goal: p99 under
//     8 ms.
// NALTO_BENCH_MEETINGS makes the library smaller for the quick run in the test suite.

#include "bench_env.h"
#include "meeting_library.h"
#include "nalto/dashboard/dashboard_state.h"
#include "nalto/dashboard/go_to_date_model.h"
#include "nalto/dashboard/meeting_list_model.h"
#include "nalto/menubar/go_to_date_popover.h"
#include "nalto/store/meeting_schema.h"
#include "nalto/store/meeting_session.h"
#include "platform/defaults/user_defaults.h"
#include "platform/objectstore/container.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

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
    static char name[] = "go_to_date_bench";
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

MonthGrid::Calendar utcCalendar()
{
    MonthGrid::Calendar calendar;
    calendar.zone = QTimeZone::utc();
    calendar.locale = "en_US";
    return calendar;
}

// The library and the list model over it, made once per process.
struct Library {
    QTemporaryDir folder;
    QString path;
    int count = 0;
    std::unique_ptr<objectstore::Container> container;
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<platform::UserDefaults> defaults;
    FixedClock clock;
    std::unique_ptr<DashboardState> dashboard;
    std::unique_ptr<MeetingListModel> model;

    Library()
    {
        count = benchenv::number("NALTO_BENCH_MEETINGS", 10000);
        path = folder.path() + QStringLiteral("/default.store");
        {
            auto library = mcptest::MeetingLibrary::open(path, now);
            const qint64 span = 2 * 365 * 86400 / std::max(1, count);
            for (int first = 0; first < count; first += 500) {
                QJsonArray list;
                for (int i = first; i < std::min(count, first + 500); ++i)
                    list.append(mcptest::MeetingLibrary::generated(QString::number(i), QStringLiteral("Meeting %1").arg(i),
                                                                  now.addSecs(-qint64(count - i) * span), 1800, 2, 0));
                library->add(QJsonObject{{"meetings", list}});
            }
        }
        auto opened = objectstore::Container::open(path, makeMeetingSchema());
        container = std::move(*opened);
        store = std::make_unique<SessionStore>(container->mainContext());
        defaults = std::make_unique<platform::UserDefaults>(folder.path() + QStringLiteral("/Nalto.conf"));
        dashboard = std::make_unique<DashboardState>(
            DashboardState::Environment{*defaults, clock, QStringLiteral("1.0.0"), [] {}, std::nullopt, std::nullopt});
        model = std::make_unique<MeetingListModel>(MeetingListModel::Environment{
            *store, *dashboard, clock,
            [] {
                UErrorCode status = U_ZERO_ERROR;
                return std::unique_ptr<icu::Calendar>(
                    icu::Calendar::createInstance(icu::TimeZone::createTimeZone("UTC"), icu::Locale("en_US"), status));
            },
            icu::Locale("en_US")});
    }
};

Library& library()
{
    static Library shared;
    return shared;
}

// Opens the popover as the dashboard window does, and paints it (into a pixmap: the offscreen platform
// may leave a window unexposed).
std::unique_ptr<nalto::menubar::GoToDatePopover> open()
{
    Library& l = library();
    std::vector<QDateTime> starts;
    for (const auto& meeting : l.model->searchedMeetings())
        starts.push_back(meeting->startedAt());
    const MonthGrid::Calendar calendar = utcCalendar();
    const QDateTime today = l.dashboard->today();
    auto popover = std::make_unique<nalto::menubar::GoToDatePopover>(
        countMeetingsByDay(starts, calendar), today, today, calendar,
        nalto::menubar::GoToDatePopover::Actions{[](const nalto::search::MeetingDateFilter&) {}, [] {}});
    popover->popUp(QPoint(0, 0));
    benchmark::DoNotOptimize(popover->grab());
    return popover;
}

void percentiles(benchmark::State& state, std::vector<double> samples)
{
    state.counters["p50_ms"] = benchenv::percentile(samples, 0.5) * 1000;
    state.counters["p99_ms"] = benchenv::percentile(samples, 0.99) * 1000;
}

void OpenWithDayCounts(benchmark::State& state)
{
    application();
    library();
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto popover = open();
        samples.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (popover->model().monthTotal() == 0)
            state.SkipWithError("the popover counts no meetings this month");
    }
    state.counters["meetings"] = library().count;
    percentiles(state, std::move(samples));
}
BENCHMARK(OpenWithDayCounts)->Unit(benchmark::kMillisecond);

void StepOneMonth(benchmark::State& state)
{
    application();
    const auto popover = open();
    std::vector<double> samples;
    int step = 0;
    for (auto _ : state) {
        // Back through the library's months, then forward again.
        const bool back = (step++ / 12) % 2 == 0;
        const auto start = Clock::now();
        QTest::keyClick(popover->grid(), back ? Qt::Key_Left : Qt::Key_Right, Qt::ControlModifier);
        benchmark::DoNotOptimize(popover->grab());
        samples.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    percentiles(state, std::move(samples));
}
BENCHMARK(StepOneMonth)->Unit(benchmark::kMillisecond);

} // namespace
