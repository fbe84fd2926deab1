// The Go to Date popover opened over a library: NALTO_BENCH_MEETINGS done meetings (10,000 by default)
// spread over two years in a real store file, read once by the dashboard's list model.
//   OpenWithDayCounts: what the window does when the popover opens: the searched meetings' starts
//     counted by day, the popover made on today's month, shown and painted once. Goal: p99 under
//     16 ms (one frame).
//   StepOneMonth: Ctrl+Left on the open popover's grid and the popover painted again. Goal: p99 under
//     8 ms.
// NALTO_BENCH_MEETINGS makes the library smaller for the quick run in the test suite.

#include "dashboard_bench_library.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/state/go_to_date_model.h"
#include "nalto/ui/state/meeting_list_model.h"
#include "nalto/ui/dashboard/go_to_date_popover.h"
#include "nalto/store/meeting_schema.h"
#include "nalto/store/meeting_session.h"
#include "platform/defaults/user_defaults.h"
#include "platform/objectstore/container.h"

#include <QApplication>
#include <QTableView>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace nalto::ui;
using Clock = std::chrono::steady_clock;

QApplication& application()
{
    return dashboardbench::application("go_to_date_bench");
}

MonthGrid::Calendar utcCalendar()
{
    MonthGrid::Calendar calendar;
    calendar.zone = QTimeZone::utc();
    calendar.locale = "en_US";
    return calendar;
}

// The library and the list model over it, made once per process.
struct Library : dashboardbench::GeneratedLibrary {
    std::unique_ptr<objectstore::Container> container;
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<platform::UserDefaults> defaults;
    dashboardbench::FixedClock clock;
    std::unique_ptr<DashboardState> dashboard;
    std::unique_ptr<MeetingListModel> model;

    Library() : GeneratedLibrary(dashboardbench::twoYearsApart(), 1800, 2, 500)
    {
        auto opened = objectstore::Container::open(path, makeMeetingSchema());
        container = std::move(*opened);
        store = std::make_unique<SessionStore>(container->mainContext());
        defaults = std::make_unique<platform::UserDefaults>(folder.path() + QStringLiteral("/Nalto.conf"));
        dashboard = std::make_unique<DashboardState>(
            DashboardState::Environment{*defaults, clock, QStringLiteral("1.0.0"), [] {}, std::nullopt, std::nullopt});
        model = std::make_unique<MeetingListModel>(dashboardbench::listEnvironment(*store, *dashboard, clock));
    }
};

Library& library()
{
    static Library shared;
    return shared;
}

// Opens the popover as the dashboard window does, and paints it (into a pixmap: the offscreen platform
// may leave a window unexposed).
std::unique_ptr<nalto::ui::GoToDatePopover> open()
{
    Library& l = library();
    std::vector<QDateTime> starts;
    for (const auto& meeting : l.model->searchedMeetings())
        starts.push_back(meeting->startedAt());
    const MonthGrid::Calendar calendar = utcCalendar();
    const QDateTime today = l.dashboard->today();
    auto popover = std::make_unique<nalto::ui::GoToDatePopover>(
        countMeetingsByDay(starts, calendar), today, today, calendar,
        nalto::ui::GoToDatePopover::Actions{[](const MeetingDateFilter&) {}, [] {}});
    popover->popUp(QPoint(0, 0));
    benchmark::DoNotOptimize(popover->grab());
    return popover;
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
    dashboardbench::reportPercentiles(state, samples);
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
    dashboardbench::reportPercentiles(state, samples);
}
BENCHMARK(StepOneMonth)->Unit(benchmark::kMillisecond);

} // namespace
