// The readers where no accessibility bus answers (this test starts none): each logs its line once,
// its worker ends, and it never calls back.
#include "nalto/speakers/speaker_readers.h"

#include "log_capture.h"
#include "manual_reader_clock.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace AI = AccessibilityInspector;

TEST(SpeakerReadersWithoutABus, EachLogsItsLineOnceAndNeverCallsBack)
{
    const AI::App anyApp{QStringLiteral("any"), [](int) { return true; }};
    MeetingPlatformProfile meet;
    meet.platform = Platform::Meet;
    meet.locateTiles = [] { return std::vector<LocatedTile>{{"Anna Lind", QRectF(0, 0, 200, 150), std::nullopt}}; };

    const auto tree = std::make_shared<AtspiTree>();
    const struct {
        std::function<std::unique_ptr<SpeakerActivitySource>(std::shared_ptr<ReaderClock>)> make;
        const char* line;
    } cases[] = {
        {[&](auto clock) { return std::make_unique<ZoomSpeakerReader>(tree, anyApp, clock); },
         "Accessibility not granted; Zoom speaker names unavailable"},
        {[&](auto clock) { return std::make_unique<SlackHuddleReader>(tree, anyApp, clock); },
         "Accessibility not granted; Slack huddle names unavailable"},
        {[&](auto clock) { return std::make_unique<TileRosterSource>(tree, meet, clock); },
         "Accessibility not granted; meet roster unavailable"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        auto clock = std::make_shared<ManualReaderClock>();
        std::atomic<int> calls = 0;
        auto source = c.make(clock);
        source->start(clock->start(), [&](const SpeakerActivity&) { ++calls; }, [&](const QSet<QString>&) { ++calls; });
        QElapsedTimer waited;
        waited.start();
        while (log.count(c.line) == 0 && waited.elapsed() < 10000)
            QThread::msleep(20);
        clock->advance(std::chrono::seconds(10));
        // The worker ends on its own after its line: then only the test and the source hold the clock.
        EXPECT_TRUE(waitUntilHeldBy(clock, 2)) << c.line << ": the worker went on after its line";
        EXPECT_EQ(log.count(c.line), 1) << c.line;
        EXPECT_EQ(calls, 0) << c.line;
        source->stop();
    }
}
