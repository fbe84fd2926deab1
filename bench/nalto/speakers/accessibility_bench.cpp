// A walk of a 2,000-element window through the accessibility inspector beside a bare libatspi walk
// that asks the same questions of the same tree, in the same run. Goal: the inspector within 1.2× of
// the bare walk (its lock, handles and texts cost little beside the requests themselves).
// NALTO_BENCH_SMALL=1 walks 200 elements (the smoke run).
#include "atspi_bench_app.h"
#include "nalto/speakers/accessibility_reads.h"
#include "platform/accessibility/a11y.h"
#include "test_env.h"

#include <QJsonArray>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace AI = AccessibilityInspector;
using atspibench::secondsOf;
using atspibench::zoom;

namespace {

int elementCount()
{
    return qEnvironmentVariableIntValue("NALTO_BENCH_SMALL") ? 200 : 2000;
}

// A window of panels, each holding labels: `elementCount()` elements below the window.
QJsonObject window()
{
    const int panels = elementCount() / 50;
    QJsonArray children;
    for (int p = 0; p < panels; ++p) {
        const QJsonObject label{{"kind", "label"}, {"name", "Participant"}, {"text", "Participant"},
                                {"x", 0}, {"y", 0}, {"width", 20}, {"height", 10}, {"repeat", 49}};
        children.append(QJsonObject{{"kind", "panel"}, {"x", 0}, {"y", p * 11}, {"width", 1200}, {"height", 10},
                                    {"children", QJsonArray{label}}});
    }
    return QJsonObject{{"title", "Zoom Meeting"}, {"width", 1200}, {"height", 700}, {"children", children}};
}

// The questions the inspector asks of each element in a dump, asked of libatspi directly.
int bareWindowWalk()
{
    return atspibench::bareWindowWalk(atspibench::askNode);
}

// Each iteration walks the tree both ways, one right after the other, so that both meet the same
// load on the machine; the time is the inspector's, the counters give both and their ratio.
void InspectorBesideBareWalk(benchmark::State& state)
{
    AtspiTree tree;
    double inspector = 0;
    double bare = 0;
    for (auto _ : state) {
        int visited = 0;
        bare += secondsOf([&] { visited = bareWindowWalk(); });
        QStringList lines;
        const double seconds = secondsOf([&] { lines = AI::dump(tree, zoom, 60000, 60); });
        inspector += seconds;
        state.SetIterationTime(seconds);
        if (visited < elementCount() || lines.size() < 2)
            state.SkipWithError("the fixture window was not read");
    }
    state.counters["bare_ms"] = benchmark::Counter(bare * 1000, benchmark::Counter::kAvgIterations);
    state.counters["inspector_ms"] = benchmark::Counter(inspector * 1000, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = bare > 0 ? inspector / bare : 0;
}

BENCHMARK(InspectorBesideBareWalk)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    return atspibench::runBenchmarks("accessibility_bench", argc, argv, window);
}
