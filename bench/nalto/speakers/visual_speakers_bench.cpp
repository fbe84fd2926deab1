// The visual speaker source's work per cycle.
//   ScoreTwentyFiveTiles: the highlight scores of 25 tiles (5 × 5 of 384 × 216) of a 1920 × 1080
//   frame, three of them lit, at Zoom's band. Goal: under 0.5 ms.
//   WholeCycle: one cycle's capture and scoring on a private display: a 1280 × 800 window of the
//   fixture app playing Zoom captured at Zoom's scale 0.5 and nine tiles scored (the tile location
//   through the accessibility bus is speaker_readers_bench's ZoomPoll). Goal: a running source, two
//   cycles a second, under 3 % of one core: the process's CPU time per cycle under 15 ms ("wall_ms"
//   gives the time the cycle waits for the display server too).
#include "atspi_fixture_app.h"
#include "nalto/speakers/highlight_detector.h"
#include "nalto/speakers/visual_speaker_source.h"
#include "services.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

const HighlightRule zoomGreen{95, 165, 0.45, 0.45};

void ScoreTwentyFiveTiles(benchmark::State& state)
{
    constexpr int width = 1920, height = 1080, columns = 5, rows = 5, band = 3;
    constexpr int tileWidth = width / columns, tileHeight = height / rows;
    std::vector<std::uint8_t> frame(size_t(width) * height * 4, 40);
    const auto paint = [&](int left, int top, int right, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                std::uint8_t* p = &frame[(size_t(y) * width + x) * 4];
                p[0] = 0, p[1] = 255, p[2] = 0, p[3] = 255;
            }
    };
    std::vector<HighlightDetector::Tile> tiles;
    for (int i = 0; i < columns * rows; ++i) {
        const int left = (i % columns) * tileWidth, top = (i / columns) * tileHeight;
        tiles.push_back({QStringLiteral("Person %1").arg(i), QRectF(left, top, tileWidth, tileHeight)});
        if (i % 8 == 3) {
            paint(left, top, left + tileWidth, top + 6);
            paint(left, top + tileHeight - 6, left + tileWidth, top + tileHeight);
            paint(left, top, left + 6, top + tileHeight);
            paint(left + tileWidth - 6, top, left + tileWidth, top + tileHeight);
        }
    }
    const HighlightDetector::Bitmap bitmap{width, height, frame.data()};
    for (auto _ : state) {
        int lit = 0;
        for (const auto& tile : tiles)
            lit += HighlightDetector::score(tile, bitmap, zoomGreen, band) >= 0.15 ? 1 : 0;
        benchmark::DoNotOptimize(lit);
        if (lit != 3)
            state.SkipWithError("three lit tiles were not found");
    }
}

BENCHMARK(ScoreTwentyFiveTiles)->Unit(benchmark::kMicrosecond);

void WholeCycle(benchmark::State& state)
{
    // Nine tiles of 400 × 240 in a grid of three by three, three lit.
    QJsonArray tiles;
    for (int i = 0; i < 9; ++i) {
        QJsonObject tile{{"kind", "tabgroup"}, {"description", QStringLiteral("Person %1, Video on").arg(i)},
                         {"x", 20 + (i % 3) * 410}, {"y", 20 + (i / 3) * 250}, {"width", 400}, {"height", 240}};
        tiles.append(tile);
    }
    // At the display's corner, wholly on screen: the display has no window manager here.
    FixtureApp app(QStringLiteral("zoom"), QJsonObject{{"title", "Zoom Meeting"}, {"x", 0}, {"y", 0}, {"width", 1280},
                                                       {"height", 800}, {"children", tiles}});
    for (int i : {0, 4, 8})
        app.send(QStringLiteral("light Person %1, Video on\ton").arg(i).toUtf8());

    const auto screen = platform::screencapture::ScreenCapture::open();
    // Zoom's profile, its app being the fixture's process.
    MeetingPlatformProfile profile;
    profile.platform = Platform::Zoom;
    const int pid = static_cast<int>(app.process().processId());
    profile.apps = {{QStringLiteral("zoom"), [pid](int owner) { return owner == pid; }}};
    profile.windowTitleHints = {QStringLiteral("Zoom Meeting")};
    profile.highlight = zoomGreen;
    profile.threshold = 0.15;
    profile.captureScale = 0.5;
    profile.bandWidth = 3;
    WindowCapturer capturer(profile, screen, systemReaderClock());
    std::optional<WindowCapturer::Window> window;
    for (int tries = 0; tries < 200 && !window; ++tries) {
        capturer.refresh(true).ok();
        if (!capturer.windows().empty())
            window = capturer.windows().front();
        else
            QThread::msleep(50);
    }
    if (!window) {
        state.SkipWithError("the fixture window was not listed");
        return;
    }
    std::vector<LocatedTile> located;
    for (int i = 0; i < 9; ++i)
        located.push_back({QStringLiteral("Person %1").arg(i),
                           QRectF(window->frame.x() + 20 + (i % 3) * 410, window->frame.y() + 20 + (i / 3) * 250, 400, 240),
                           QRectF(window->frame)});
    double wall = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto speaking = VisualSpeakerSource::speakingNames(located, capturer, profile);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!speaking.ok() || speaking->size() != 3)
            state.SkipWithError("the three lit tiles were not seen");
    }
    state.counters["wall_ms"] = benchmark::Counter(wall * 1000, benchmark::Counter::kAvgIterations);
}

BENCHMARK(WholeCycle)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace

int main(int argc, char** argv)
{
    testsupport::setUpPrivateEnvironment();
    QCoreApplication app(argc, argv);
    int result = 1;
    if (!testsupport::display().ready) {
        std::fprintf(stderr, "visual_speakers_bench: no display: %s\n", qPrintable(testsupport::display().message));
    } else {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        result = 0;
    }
    testsupport::stopServices();
    testsupport::tearDownPrivateEnvironment();
    return result;
}
