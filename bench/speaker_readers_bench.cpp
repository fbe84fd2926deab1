// The speaker-activity readers' reads of real windows, each as one poll would make it.
//   LocateMeetTiles: the Meet tile locator over Chromium showing the call page of
//   tests/support/meet_page.html (four tiles and a presentation). Goal: under 100 ms a call, so that
//   a reader can poll it every second.
#include "chromium_window.h"
#include "nalto/capture/meet_tile_locator.h"
#include "platform/accessibility/a11y.h"
#include "services.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QFile>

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
