// The accessibility probes' reads of a 5,000-element window beside bare libatspi calls
// that ask the same questions of the same tree, in the same run: one reading of "--ax-watch" (the
// described elements of the app's windows) and one 6 × 4 grid of "--ax-hit" (the element at each point,
// its chain up to the window and the texts under it). Goals: each within 1.2× of its bare calls, and a
// watch reading under 250 ms, so that the watch keeps its cadence of a reading every 0.25 s.
// NALTO_BENCH_SMALL=1 reads 500 elements (the smoke run).
#include "atspi_bench_app.h"
#include "nalto/selftest/ax_probes.h"
#include "platform/accessibility/a11y.h"
#include "test_env.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace AI = AccessibilityInspector;
using atspibench::secondsOf;
using atspibench::zoom;

namespace {

constexpr int columns = 6;
constexpr int rows = 4;

int elementCount()
{
    return qEnvironmentVariableIntValue("NALTO_BENCH_SMALL") ? 500 : 5000;
}

// A window of 1200 × 700 holding panels, each a row of 49 labels: `elementCount()` elements below it.
QJsonObject window()
{
    const int panels = elementCount() / 50;
    QJsonArray children;
    for (int p = 0; p < panels; ++p) {
        const QJsonObject label{{"kind", "label"}, {"name", "Participant"}, {"text", "Participant"},
                                {"x", 0}, {"y", 0}, {"width", 20}, {"height", 10}, {"repeat", 49}};
        // Spread over the window's height, so that the grid's rows meet different panels.
        children.append(QJsonObject{{"kind", "panel"}, {"x", 0}, {"y", p * 690 / panels}, {"width", 1200},
                                    {"height", std::max(10, 690 / panels)}, {"children", QJsonArray{label}}});
    }
    return QJsonObject{{"title", "Zoom Meeting"}, {"width", 1200}, {"height", 700}, {"children", children}};
}

bool isWindowRole(const QString& role)
{
    return AI::isRoleName(role, AI::Role::window);
}

QString roleOf(AtspiAccessible* element)
{
    return atspibench::takeText(atspi_accessible_get_role_name(element, nullptr));
}

// The texts under an element as the hit test collects them: 150 elements and 12 levels at most.
void bareTexts(AtspiAccessible* element, int depth, int& count)
{
    if (count >= 150 || depth >= 12)
        return;
    ++count;
    g_free(atspi_accessible_get_name(element, nullptr));
    g_free(atspi_accessible_get_description(element, nullptr));
    atspibench::askValue(element);
    const int children = atspi_accessible_get_child_count(element, nullptr);
    for (int i = 0; i < children; ++i)
        if (AtspiAccessible* child = atspi_accessible_get_child_at_index(element, i, nullptr)) {
            bareTexts(child, depth + 1, count);
            g_object_unref(child);
        }
}

// The element a component names at a point; a new reference, or none.
AtspiAccessible* atPoint(AtspiAccessible* element, int x, int y)
{
    AtspiComponent* component = atspi_accessible_get_component_iface(element);
    if (!component)
        return nullptr;
    GError* error = nullptr;
    AtspiAccessible* hit = atspi_component_get_accessible_at_point(component, x, y, ATSPI_COORD_TYPE_SCREEN, &error);
    g_clear_error(&error);
    g_object_unref(component);
    return hit;
}

// The hit test's questions asked of libatspi: the largest window, then at each point of the grid the
// deepest element, and for each element hit first there its chain up to the window and its texts. The
// number of elements hit.
int bareHitGrid()
{
    AtspiAccessible* app = atspibench::bareApplication();
    if (!app)
        return 0;
    AtspiAccessible* chosen = nullptr;
    double largest = -1;
    AtspiRect frame{};
    const int count = atspi_accessible_get_child_count(app, nullptr);
    for (int i = 0; i < count; ++i) {
        AtspiAccessible* candidate = atspi_accessible_get_child_at_index(app, i, nullptr);
        if (!candidate)
            continue;
        if (!isWindowRole(roleOf(candidate))) {
            g_object_unref(candidate);
            continue;
        }
        g_free(atspi_accessible_get_name(candidate, nullptr));
        AtspiComponent* component = atspi_accessible_get_component_iface(candidate);
        AtspiRect* extents = component ? atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr) : nullptr;
        const double area = extents ? double(extents->width) * extents->height : 0;
        if (area > largest) {
            if (chosen)
                g_object_unref(chosen);
            chosen = candidate;
            largest = area;
            frame = extents ? *extents : AtspiRect{};
        } else {
            g_object_unref(candidate);
        }
        g_free(extents);
        if (component)
            g_object_unref(component);
    }
    g_object_unref(app);
    if (!chosen)
        return 0;
    std::vector<AtspiAccessible*> seen; // libatspi gives one object per element while it is referenced
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const int x = int(frame.x + (c + 0.5) * frame.width / columns);
            const int y = int(frame.y + (r + 0.5) * frame.height / rows);
            AtspiAccessible* hit = atPoint(chosen, x, y);
            while (hit) {
                AtspiAccessible* deeper = atPoint(hit, x, y);
                if (!deeper || deeper == hit) {
                    if (deeper)
                        g_object_unref(deeper);
                    break;
                }
                g_object_unref(hit);
                hit = deeper;
            }
            if (!hit)
                continue;
            if (std::find(seen.begin(), seen.end(), hit) != seen.end()) {
                g_object_unref(hit);
                continue;
            }
            seen.push_back(hit);
            AtspiAccessible* current = static_cast<AtspiAccessible*>(g_object_ref(hit));
            for (int length = 0; current && length < 25; ++length) {
                atspibench::askNode(current);
                if (isWindowRole(roleOf(current)))
                    break;
                AtspiAccessible* parent = atspi_accessible_get_parent(current, nullptr);
                g_object_unref(current);
                current = parent;
            }
            if (current)
                g_object_unref(current);
            int texts = 0;
            bareTexts(hit, 0, texts);
        }
    const int hits = int(seen.size());
    for (AtspiAccessible* element : seen)
        g_object_unref(element);
    g_object_unref(chosen);
    return hits;
}

// Each iteration reads both ways, one right after the other, so that both meet the same load on the
// machine; the time is the self-test's, the counters give both and their ratio.
void WatchReadingBesideBareWalk(benchmark::State& state)
{
    AtspiTree tree;
    double selftest = 0;
    double bare = 0;
    for (auto _ : state) {
        int visited = 0;
        bare += secondsOf([&] { visited = atspibench::bareWindowWalk(atspibench::askTexts); });
        QSet<QString> reading;
        const double seconds = secondsOf([&] { reading = TapSelfTest::watchReading(tree, zoom); });
        selftest += seconds;
        state.SetIterationTime(seconds);
        if (visited < elementCount() || reading.size() < 2)
            state.SkipWithError("the fixture window was not read");
    }
    state.counters["bare_ms"] = benchmark::Counter(bare * 1000, benchmark::Counter::kAvgIterations);
    state.counters["selftest_ms"] = benchmark::Counter(selftest * 1000, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = bare > 0 ? selftest / bare : 0;
}

void HitGridBesideBareProbes(benchmark::State& state)
{
    AtspiTree tree;
    double selftest = 0;
    double bare = 0;
    for (auto _ : state) {
        int hits = 0;
        bare += secondsOf([&] { hits = bareHitGrid(); });
        TapSelfTest::AxReport report;
        const double seconds =
            secondsOf([&] { report = TapSelfTest::runAxHit(tree, zoom, std::nullopt, columns, rows); });
        selftest += seconds;
        state.SetIterationTime(seconds);
        const qsizetype blocks = report.lines.filter(QStringLiteral("== hit at (")).size();
        if (report.status != 0 || hits < 2 || blocks != hits)
            state.SkipWithError(QStringLiteral("the grid did not hit the same elements both ways: %1 bare, %2 blocks")
                                    .arg(hits)
                                    .arg(blocks)
                                    .toStdString()
                                    .c_str());
    }
    state.counters["bare_ms"] = benchmark::Counter(bare * 1000, benchmark::Counter::kAvgIterations);
    state.counters["selftest_ms"] = benchmark::Counter(selftest * 1000, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = bare > 0 ? selftest / bare : 0;
}

BENCHMARK(WatchReadingBesideBareWalk)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(HitGridBesideBareProbes)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    return atspibench::runBenchmarks("selftest_ax_bench", argc, argv, window);
}
