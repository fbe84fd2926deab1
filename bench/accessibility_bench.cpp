// A walk of a 2,000-element window through the accessibility inspector beside a bare libatspi walk
// that asks the same questions of the same tree, in the same run. Goal: the inspector within 1.2× of
// the bare walk (its lock, handles and texts cost little beside the requests themselves).
// NALTO_BENCH_SMALL=1 walks 200 elements (the smoke run).
#include "nalto/speakers/accessibility_reads.h"
#include "platform/accessibility/a11y.h"
#include "platform/process/process_info.h"
#include "services.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <atspi/atspi.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <future>
#include <thread>

namespace AI = AccessibilityInspector;

namespace {

// The fixture, known by its executable's name (finding apps by their identity is the tests' part).
const AI::App zoom{QStringLiteral("zoom"), [](int pid) {
                       const auto path = platform::process::executablePath(pid);
                       return path && QFileInfo(*path).fileName() == u"zoom";
                   }};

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
int bareWalk(AtspiAccessible* element)
{
    GError* error = nullptr;
    g_free(atspi_accessible_get_role_name(element, &error));
    g_clear_error(&error);
    if (GHashTable* attributes = atspi_accessible_get_attributes(element, &error))
        g_hash_table_unref(attributes);
    g_clear_error(&error);
    g_free(atspi_accessible_get_name(element, &error));
    g_clear_error(&error);
    g_free(atspi_accessible_get_description(element, &error));
    g_clear_error(&error);
    if (AtspiText* text = atspi_accessible_get_text_iface(element)) {
        g_free(atspi_text_get_text(text, 0, -1, &error));
        g_clear_error(&error);
        g_object_unref(text);
    } else if (AtspiValue* value = atspi_accessible_get_value_iface(element)) {
        atspi_value_get_current_value(value, &error);
        g_clear_error(&error);
        g_object_unref(value);
    }
    if (AtspiComponent* component = atspi_accessible_get_component_iface(element)) {
        g_free(atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error));
        g_clear_error(&error);
        g_object_unref(component);
    }
    int visited = 1;
    const int count = atspi_accessible_get_child_count(element, &error);
    g_clear_error(&error);
    for (int i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(element, i, &error);
        g_clear_error(&error);
        if (child) {
            visited += bareWalk(child);
            g_object_unref(child);
        }
    }
    return visited;
}

AtspiAccessible* bareApplication()
{
    AtspiAccessible* desktop = atspi_get_desktop(0);
    AtspiAccessible* found = nullptr;
    const int count = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < count && !found; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (app && zoom.owns(static_cast<int>(atspi_accessible_get_process_id(app, nullptr))))
            found = app;
        else if (app)
            g_object_unref(app);
    }
    g_object_unref(desktop);
    return found;
}

int bareWindowWalk()
{
    AtspiAccessible* app = bareApplication();
    if (!app)
        return 0;
    int visited = 0;
    GError* error = nullptr;
    const int windows = atspi_accessible_get_child_count(app, &error);
    g_clear_error(&error);
    for (int i = 0; i < windows; ++i)
        if (AtspiAccessible* window = atspi_accessible_get_child_at_index(app, i, nullptr)) {
            g_free(atspi_accessible_get_role_name(window, nullptr));
            visited += bareWalk(window);
            g_object_unref(window);
        }
    g_object_unref(app);
    return visited;
}

template <typename F>
double secondsOf(F walk)
{
    const auto start = std::chrono::steady_clock::now();
    std::async(std::launch::async, walk).get();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
    testsupport::setUpPrivateEnvironment();
    QCoreApplication app(argc, argv);
    int result = 1;
    if (!testsupport::display().ready || !testsupport::atspi().ready) {
        std::fprintf(stderr, "accessibility_bench: no display or accessibility bus: %s%s\n",
                     qPrintable(testsupport::display().message), qPrintable(testsupport::atspi().message));
    } else {
        const QDir dir(testsupport::freshDir());
        QFile::copy(NALTO_ATSPI_FIXTURE, dir.filePath("zoom"));
        QFile description(dir.filePath("tree.json"));
        description.open(QIODevice::WriteOnly);
        description.write(QJsonDocument(window()).toJson());
        description.close();
        QProcess fixture;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"); // Qt reads the bus's status only at start
        fixture.setProcessEnvironment(env);
        fixture.start(dir.filePath("zoom"), {description.fileName()});
        fixture.waitForReadyRead(30000);
        // Keep the trees published for the whole run, so both walks find the same registered app.
        const auto hold = std::async(std::launch::async, [] { return platform::accessibility::TreeSwitch::hold(); }).get();
        // Qt makes an element's accessible object when it is first asked for: one walk first, so
        // that neither benchmark pays for that.
        // Qt publishes the window a moment after it shows: wait for it first.
        AtspiTree tree;
        for (int tries = 0; tries < 200; ++tries) {
            if (std::async(std::launch::async, [&] { return AI::dump(tree, zoom, 1, 0).value(0); }).get() ==
                u"zoom: 1 windows")
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::async(std::launch::async, [&] { return AI::dump(tree, zoom, 60000, 60); }).get();
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        fixture.kill();
        fixture.waitForFinished(5000);
        result = 0;
    }
    testsupport::stopServices();
    testsupport::tearDownPrivateEnvironment();
    return result;
}
