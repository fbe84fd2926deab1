// The speaker-activity readers' reads of real windows, each as one poll would make it.
//   LocateMeetTiles: the Meet tile locator over Chromium showing the call page of
//   tests/support/meet_page.html (four tiles and a presentation). Goal: under 100 ms a call, so that
//   a reader can poll it every second.
//   ZoomPoll: one read of Zoom's tiles in a 2,000-element window of the Qt fixture app (40 rows of 49
//   described tab groups). Goal: the process's CPU time per poll under 50 ms (5 % of one core at one
//   poll a second); "wall_ms" gives the time the poll waits for the app as well. Speakers II's bare
//   walk of a window of the same size is accessibility_bench's "bare_ms".
//   HuddleSearch: one search for huddle elements over a 20,000-element window that holds none (the
//   search's whole budget). Goal: under 1 s.
// NALTO_BENCH_SMALL=1 makes the fixture windows a tenth of that size (the smoke run).
#include "chromium_window.h"
#include "nalto/capture/meet_tile_locator.h"
#include "nalto/capture/meeting_profiles.h"
#include "nalto/speakers/speaker_readers.h"
#include "nalto/speakers/zoom_tiles.h"
#include "platform/accessibility/a11y.h"
#include "services.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

std::vector<LocatedTile> locate(AtspiTree& tree)
{
    return MeetTileLocator::locateTiles(tree, MeetTileLocator::meetBrowsers(), QStringLiteral("Meet"));
}

void LocateMeetTiles(benchmark::State& state)
{
    AtspiTree tree;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // On a thread of its own, as a reader's poll runs.
        const size_t found = std::async(std::launch::async, [&] { return locate(tree).size(); }).get();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (found != 4)
            state.SkipWithError("the call page's four tiles were not found");
    }
}

BENCHMARK(LocateMeetTiles)->Unit(benchmark::kMillisecond)->UseManualTime();

int scale()
{
    return qEnvironmentVariableIntValue("NALTO_BENCH_SMALL") ? 10 : 1;
}

// The fixture program under `name`, showing `window`; ends with the object.
class Fixture {
public:
    Fixture(const QString& name, const QJsonObject& window)
    {
        const QDir dir(testsupport::freshDir());
        QFile::copy(NALTO_ATSPI_FIXTURE, dir.filePath(name));
        QFile description(dir.filePath("tree.json"));
        description.open(QIODevice::WriteOnly);
        description.write(QJsonDocument(window).toJson());
        description.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        m_process.setProcessEnvironment(env);
        m_process.start(dir.filePath(name), {description.fileName()});
        m_process.waitForReadyRead(60000);
    }
    ~Fixture()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
};

// Rows of described tab groups: 1 + 1 + rows × (1 + 49) elements with the window and its panel.
QJsonObject zoomWindow(int rows)
{
    QJsonArray children;
    for (int r = 0; r < rows; ++r) {
        const QJsonObject tile{{"kind", "tabgroup"}, {"description", QString("Person %1, Video on").arg(r)},
                               {"width", 20}, {"height", 10}, {"repeat", 49}};
        children.append(QJsonObject{{"kind", "panel"}, {"y", r * 11}, {"width", 1200}, {"height", 10},
                                    {"children", QJsonArray{tile}}});
    }
    return QJsonObject{{"title", "Zoom Meeting"}, {"width", 1200}, {"height", 700}, {"children", children}};
}

void ZoomPoll(benchmark::State& state)
{
    AtspiTree tree;
    const auto zoom = meetingAppNamed(QStringLiteral("Zoom"));
    Fixture app(QStringLiteral("zoom"), zoomWindow(40 / scale()));
    // Qt publishes the window a moment after it shows, and makes each element's object when first asked.
    for (int tries = 0; tries < 300; ++tries) {
        if (std::async(std::launch::async, [&] { return ZoomTiles::readTiles(tree, zoom).size(); }).get() > 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    double wall = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const size_t tiles = std::async(std::launch::async, [&] { return ZoomTiles::readTiles(tree, zoom).size(); }).get();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (tiles == 0)
            state.SkipWithError("the fixture window's tiles were not read");
    }
    state.counters["wall_ms"] = benchmark::Counter(wall * 1000, benchmark::Counter::kAvgIterations);
}

BENCHMARK(ZoomPoll)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// A window of 20,000 labels (in rows of 100) and nothing that names a huddle.
QJsonObject plainWindow(int rows)
{
    QJsonArray children;
    for (int r = 0; r < rows; ++r) {
        const QJsonObject label{{"kind", "label"}, {"name", "Channel"}, {"width", 10}, {"height", 4}, {"repeat", 99}};
        children.append(QJsonObject{{"kind", "panel"}, {"y", r * 5}, {"width", 1200}, {"height", 4},
                                    {"children", QJsonArray{label}}});
    }
    return QJsonObject{{"title", "Slack"}, {"width", 1200}, {"height", 1000}, {"children", children}};
}

void HuddleSearch(benchmark::State& state)
{
    AtspiTree tree;
    const auto slack = meetingAppNamed(QStringLiteral("Slack"));
    Fixture app(QStringLiteral("slack"), plainWindow(200 / scale()));
    // The first search makes Qt's objects; the ones measured find them made.
    for (int tries = 0; tries < 300; ++tries) {
        if (std::async(std::launch::async, [&] {
                return AccessibilityInspector::applicationElement(tree, slack).has_value();
            }).get())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::async(std::launch::async, [&] { return SlackHuddleReader::findHuddleRoots(tree, slack); }).get();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::async(std::launch::async, [&] { return SlackHuddleReader::findHuddleRoots(tree, slack); }).get();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

BENCHMARK(HuddleSearch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    testsupport::setUpPrivateEnvironment();
    QCoreApplication app(argc, argv);
    int result = 1;
    if (!testsupport::display().ready || !testsupport::atspi().ready || ChromiumWindows::program().isEmpty()) {
        std::fprintf(stderr, "speaker_readers_bench: no display, accessibility bus or chromium: %s%s\n",
                     qPrintable(testsupport::display().message), qPrintable(testsupport::atspi().message));
    } else {
        // Keep the trees published for the whole run, as while a reader runs.
        const auto hold = std::async(std::launch::async, [] { return platform::accessibility::TreeSwitch::hold(); }).get();
        QFile page(QStringLiteral(NALTO_MEET_PAGE));
        page.open(QIODevice::ReadOnly);
        ChromiumWindows chromium;
        chromium.open(QStringLiteral("meeting.html"), QString::fromUtf8(page.readAll()));
        // The browser publishes its window, then the page, a moment after it starts.
        AtspiTree tree;
        for (int tries = 0; tries < 150; ++tries) {
            if (std::async(std::launch::async, [&] { return locate(tree).size(); }).get() == 4)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        result = 0;
    }
    testsupport::stopServices();
    testsupport::tearDownPrivateEnvironment();
    return result;
}
