#pragma once
// What the dashboard window's benches share: the widgets application, the moment they run at, a
// clock stopped there, and libraries of generated meetings in real store files.

#include "bench_env.h"
#include "meeting_library.h"
#include "nalto/ui/state/dashboard_state.h"
#include "nalto/ui/state/meeting_list_model.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unicode/timezone.h>

#include <benchmark/benchmark.h>

namespace dashboardbench {

inline const QDateTime now(QDate(2026, 3, 10), QTime(13, 0), Qt::UTC);

// The process's application, on the offscreen platform unless QT_QPA_PLATFORM names another; the first
// call's `name` is its program name.
inline QApplication& application(const char* name)
{
    static int argc = 1;
    static std::string program = name;
    static char* argv[] = {program.data(), nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept to the process's end: its fonts stay reachable rather than half torn down at exit.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Always `now`; its timers never fire.
class FixedClock final : public nalto::ui::StateClock {
public:
    QDateTime now() const override { return dashboardbench::now; }
    std::unique_ptr<nalto::ui::PendingCall> after(std::chrono::milliseconds, std::function<void()>) override
    {
        return nullptr;
    }
};

// NALTO_BENCH_MEETINGS, 10,000 by default.
inline int meetingCount()
{
    return benchenv::number("NALTO_BENCH_MEETINGS", 10000);
}

// The seconds between meetings that spread meetingCount() of them over two years.
inline qint64 twoYearsApart()
{
    return 2 * 365 * 86400 / std::max(1, meetingCount());
}

// meetingCount() done meetings in a store file of their own, keyed "0", "1", … and titled "Meeting 0",
// "Meeting 1", …: `spacing` seconds apart, the last `spacing` before `now`, each `seconds` long with
// `turns` turns, saved `batch` at a time.
struct GeneratedLibrary {
    QTemporaryDir folder;
    QString path;
    int count = 0;

    GeneratedLibrary(qint64 spacing, double seconds, int turns, int batch)
        : path(folder.path() + QStringLiteral("/default.store")), count(meetingCount())
    {
        auto library = mcptest::MeetingLibrary::open(path, now);
        for (int first = 0; first < count; first += batch) {
            QJsonArray list;
            for (int i = first; i < std::min(count, first + batch); ++i)
                list.append(mcptest::MeetingLibrary::generated(QString::number(i), QStringLiteral("Meeting %1").arg(i),
                                                              now.addSecs(-qint64(count - i) * spacing), seconds, turns,
                                                              0));
            library->add(QJsonObject{{"meetings", list}});
        }
    }
};

// The list model's environment with the calendar in UTC and the en_US locale.
inline nalto::ui::MeetingListModel::Environment listEnvironment(SessionStore& store,
                                                                       nalto::ui::DashboardState& dashboard,
                                                                       nalto::ui::StateClock& clock)
{
    return {store, dashboard, clock,
            [] {
                UErrorCode status = U_ZERO_ERROR;
                return std::unique_ptr<icu::Calendar>(
                    icu::Calendar::createInstance(icu::TimeZone::createTimeZone("UTC"), icu::Locale("en_US"), status));
            },
            icu::Locale("en_US")};
}

// What is posted and the pending layouts run now, as the event loop would before the next paint.
inline void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// The samples' (in seconds) median and 99th percentile as the run's counters, in milliseconds.
inline void reportPercentiles(benchmark::State& state, const std::vector<double>& seconds)
{
    state.counters["p50_ms"] = benchenv::percentile(seconds, 0.50) * 1000;
    state.counters["p99_ms"] = benchenv::percentile(seconds, 0.99) * 1000;
}

} // namespace dashboardbench
