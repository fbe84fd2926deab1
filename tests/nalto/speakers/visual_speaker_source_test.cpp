// The visual speaker source end to end on a private display with openbox: a fixture app playing
// Zoom shows nine video tiles, publishes them on the accessibility bus, and lights their green rings
// on command; the source finds them through Zoom's profile, captures the window and reports who
// speaks. Its cycles run on a clock the test moves.
#include "nalto/speakers/visual_speaker_source.h"

#include "display_windows.h"
#include "log_capture.h"
#include "manual_reader_clock.h"
#include "reader_reports.h"
#include "nalto/capture/meeting_profiles.h"
#include "nalto/speakers/zoom_tiles.h"
#include "services.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>

using platform::screencapture::ScreenCapture;
using platform::screencapture::Window;
using namespace std::chrono_literals;

namespace {

const QStringList people{"Anna Lind", "Bo Ek",      "Cleo Berg", "Dan Holm", "Eva Ek",
                         "Finn Lund", "Gun Strand", "Hugo Sand", "Ida Falk"};

QString descriptionOf(const QString& name)
{
    return name + QStringLiteral(", Video on");
}

// Nine tiles of 200 × 120 in a grid of three by three.
QJsonArray nineTiles(const QStringList& names = people)
{
    QJsonArray tiles;
    for (int i = 0; i < names.size(); ++i) {
        QJsonObject tile = fixtureNode("tabgroup", QString(), 10 + (i % 3) * 210, 10 + (i / 3) * 130, 200, 120);
        tile.insert("description", descriptionOf(names[i]));
        tiles.append(tile);
    }
    return tiles;
}

std::unique_ptr<FixtureApp> meetingWindow(const QJsonArray& tiles, const QString& title = QStringLiteral("Zoom Meeting"),
                                          QSize size = QSize(660, 420))
{
    return std::make_unique<FixtureApp>("zoom", QJsonObject{{"title", title}, {"x", 30}, {"y", 30},
                                                            {"width", size.width()}, {"height", size.height()},
                                                            {"children", tiles}});
}

// The display, with captures that fail while the test says so.
class FailingScreen final : public ScreenCapture {
public:
    explicit FailingScreen(std::shared_ptr<ScreenCapture> screen) : m_screen(std::move(screen)) {}
    brisko::Result<std::vector<Window>, platform::screencapture::Error> windows() override
    {
        return m_screen->windows();
    }
    brisko::Result<QImage, platform::screencapture::Error> capture(const Window& window, QSize size) override
    {
        ++captures;
        if (failing)
            return brisko::fail(platform::screencapture::Error{platform::screencapture::Error::Kind::captureFailed,
                                                               QStringLiteral("The display gave no image of the window.")});
        return m_screen->capture(window, size);
    }
    std::atomic<bool> failing = false;
    std::atomic<int> captures = 0;

private:
    std::shared_ptr<ScreenCapture> m_screen;
};

class VisualSpeakerSourceOnDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::display());
        NALTO_NEED_SERVICE(testsupport::windowManager());
        NALTO_NEED_SERVICE(testsupport::atspi());
        screen = std::make_shared<FailingScreen>(ScreenCapture::open());
        profile = *meetingPlatformProfile(Platform::Zoom, tree);
    }
    void waitForTiles(size_t count)
    {
        const auto zoom = meetingAppNamed(QStringLiteral("Zoom"));
        QElapsedTimer waited;
        waited.start();
        while (std::async(std::launch::async, [&] { return ZoomTiles::readTiles(*tree, zoom).size(); }).get() < count
               && waited.elapsed() < 20000)
            QThread::msleep(100);
    }
    // Starts the source and waits for its first cycle (at 0 s) to end.
    void start(VisualSpeakerSource& source)
    {
        source.start(clock->start(), reports.onActivity(), reports.onRoster());
        ASSERT_TRUE(clock->waitUntilSleeping(2)) << "a cycle at once, then a pause";
    }
    void light(FixtureApp& app, const QString& name, bool on)
    {
        app.send(QStringLiteral("light %1\t%2").arg(descriptionOf(name), on ? "on" : "off").toUtf8());
    }

    std::shared_ptr<AccessibilityTree> tree = std::make_shared<AtspiTree>();
    std::shared_ptr<ManualReaderClock> clock = std::make_shared<ManualReaderClock>();
    std::shared_ptr<FailingScreen> screen;
    MeetingPlatformProfile profile;
    ReaderReports reports;
};

} // namespace

TEST_F(VisualSpeakerSourceOnDisplay, ReportsRingsAsTheyComeAndGoAndTheRosterAsItGrows)
{
    const auto app = meetingWindow(nineTiles());
    waitForTiles(9);
    VisualSpeakerSource source(profile, screen, clock);
    start(source);
    EXPECT_EQ(reports.takeRosters(), (std::vector<QSet<QString>>{QSet<QString>(people.begin(), people.end())}));
    EXPECT_TRUE(reports.takeActivity().empty()) << "no ring is lit";

    // One ring for three cycles.
    light(*app, "Cleo Berg", true);
    clock->advance(500ms);
    clock->advance(500ms);
    clock->advance(500ms);
    light(*app, "Cleo Berg", false);
    clock->advance(500ms);
    EXPECT_EQ(reports.takeActivity(),
              (std::vector<SpeakerActivity>{{0.5, "Cleo Berg", true}, {2.0, "Cleo Berg", false}}));

    // Two at once.
    light(*app, "Anna Lind", true);
    light(*app, "Ida Falk", true);
    clock->advance(500ms);
    auto both = reports.takeActivity();
    std::sort(both.begin(), both.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    EXPECT_EQ(both, (std::vector<SpeakerActivity>{{2.5, "Anna Lind", true}, {2.5, "Ida Falk", true}}));

    // A participant joins in place of one who leaves: the roster grows once, then stays.
    EXPECT_TRUE(reports.takeRosters().empty());
    app->send("describe Bo Ek, Video on\tJon Berg, Video on");
    clock->advance(500ms);
    clock->advance(500ms);
    QSet<QString> grown(people.begin(), people.end());
    grown.insert("Jon Berg");
    EXPECT_EQ(reports.takeRosters(), (std::vector<QSet<QString>>{grown})) << "Bo Ek stays in it";
    EXPECT_TRUE(reports.takeActivity().empty());
    source.stop();
}

TEST_F(VisualSpeakerSourceOnDisplay, FailedCapturesStopEveryoneAndAreLoggedOnTheFirstAndEverySixtieth)
{
    const auto app = meetingWindow(nineTiles());
    waitForTiles(9);
    light(*app, "Anna Lind", true);
    light(*app, "Bo Ek", true);
    LogCapture log;
    VisualSpeakerSource source(profile, screen, clock);
    start(source);
    auto started = reports.takeActivity();
    ASSERT_EQ(started.size(), 2u);

    const QString first = QStringLiteral("Window capture failed (1x): The display gave no image of the window.");
    const QString sixtieth = QStringLiteral("Window capture failed (60x): The display gave no image of the window.");
    screen->failing = true;
    clock->advance(500ms);
    auto stopped = reports.takeActivity();
    std::sort(stopped.begin(), stopped.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    EXPECT_EQ(stopped, (std::vector<SpeakerActivity>{{0.5, "Anna Lind", false}, {0.5, "Bo Ek", false}}));
    EXPECT_EQ(log.count(first), 1);
    for (int cycle = 2; cycle <= 59; ++cycle)
        clock->advance(500ms);
    EXPECT_EQ(log.messages().filter("Window capture failed").size(), 1) << "nothing from the 2nd to the 59th";
    clock->advance(500ms);
    EXPECT_EQ(log.count(sixtieth), 1);
    EXPECT_TRUE(reports.takeActivity().empty()) << "nobody speaks while captures fail";

    // Captures work again: both start again, and a new run of failures counts from 1.
    screen->failing = false;
    clock->advance(500ms);
    EXPECT_EQ(reports.takeActivity().size(), 2u);
    screen->failing = true;
    clock->advance(500ms);
    EXPECT_EQ(log.count(first), 2);
    source.stop();
}

TEST_F(VisualSpeakerSourceOnDisplay, ScoresTilesAgainstTheirOwnWindowAndUnframedTilesAgainstTheTitledOne)
{
    // A meeting window and a pop-out, each with tiles, and a third window titled as the meeting; side
    // by side, as nothing covers what the display gives of a window without a compositing manager.
    const QSize small(440, 150);
    const auto meeting = meetingWindow(nineTiles({"Anna Lind", "Bo Ek"}), QStringLiteral("Zoom"), small);
    const auto popOut = meetingWindow(nineTiles({"Cleo Berg", "Dan Holm"}), QStringLiteral("Zoom pop-out"), small);
    const auto titled = meetingWindow(nineTiles({"Eva Ek", "Finn Lund"}), QStringLiteral("Zoom Meeting"), small);
    meeting->send("move 10 10");
    popOut->send("move 640 10");
    titled->send("move 10 400");
    light(*meeting, "Bo Ek", true);
    light(*popOut, "Cleo Berg", true);
    light(*titled, "Eva Ek", true);

    // The tiles' frames on screen: where the display shows each window once moved, plus the tile's
    // place in it.
    const auto frameOf = [&](FixtureApp& app, const std::function<bool(QPoint)>& moved) {
        const auto window = listedWindow(*screen, app, [&](const Window& w) { return moved(w.frame.topLeft()); });
        if (!window)
            ADD_FAILURE() << "no window for process " << app.process().processId();
        return window ? QRectF(window->frame) : QRectF();
    };
    const QRectF meetingFrame = frameOf(*meeting, [](QPoint p) { return p.x() < 640 && p.y() < 400; });
    const QRectF popOutFrame = frameOf(*popOut, [](QPoint p) { return p.x() >= 640 && p.y() < 400; });
    const QRectF titledFrame = frameOf(*titled, [](QPoint p) { return p.x() < 640 && p.y() >= 400; });
    const auto tileIn = [](const QRectF& window, int index, const QString& name, bool framed) {
        const QRectF frame(window.x() + 10 + (index % 3) * 210, window.y() + 10 + (index / 3) * 130, 200, 120);
        return LocatedTile{name, frame, framed ? std::optional<QRectF>(window) : std::nullopt};
    };
    const std::vector<LocatedTile> tiles{
        tileIn(meetingFrame, 0, "Anna Lind", true), tileIn(popOutFrame, 0, "Cleo Berg", true),
        tileIn(meetingFrame, 1, "Bo Ek", true),     tileIn(popOutFrame, 1, "Dan Holm", true),
        tileIn(titledFrame, 0, "Eva Ek", false),    tileIn(titledFrame, 1, "Finn Lund", false)};
    profile.locateTiles = [tiles] { return tiles; };

    const auto groups = VisualSpeakerSource::groupByWindow(tiles);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].first, meetingFrame);
    EXPECT_EQ(groups[0].second, (std::vector<LocatedTile>{tiles[0], tiles[2]}));
    EXPECT_EQ(groups[1].second, (std::vector<LocatedTile>{tiles[1], tiles[3]}));
    EXPECT_EQ(groups[2].first, std::nullopt);

    VisualSpeakerSource source(profile, screen, clock);
    start(source);
    auto speaking = reports.takeActivity();
    std::sort(speaking.begin(), speaking.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    EXPECT_EQ(speaking, (std::vector<SpeakerActivity>{{0, "Bo Ek", true}, {0, "Cleo Berg", true}, {0, "Eva Ek", true}}));
    EXPECT_EQ(screen->captures.load(), 3) << "each window once";
    source.stop();
}

TEST_F(VisualSpeakerSourceOnDisplay, AWindowThatClosesBeforeItsCaptureIsACountedFailure)
{
    auto app = meetingWindow(nineTiles());
    waitForTiles(9);
    const auto tiles = std::async(std::launch::async, [&] { return profile.locateTiles(); }).get();
    ASSERT_EQ(tiles.size(), 9u);
    LogCapture log;
    profile.locateTiles = [tiles] { return tiles; }; // the tiles as the last read found them
    VisualSpeakerSource source(profile, screen, clock);
    start(source);
    const int pid = static_cast<int>(app->process().processId());
    app.reset();
    QElapsedTimer waited;
    waited.start();
    const auto listed = [&] {
        const auto all = screen->windows();
        return all.ok() && std::any_of(all->begin(), all->end(), [&](const auto& w) { return w.pid == pid; });
    };
    while (listed() && waited.elapsed() < 20000)
        QThread::msleep(20);
    // The capturer's list still holds the window for up to 5 s.
    clock->advance(500ms);
    EXPECT_EQ(log.count("Window capture failed (1x): The window closed before it could be captured."), 1);
    source.stop();
}

namespace {

// A display without windows.
class NoWindows final : public ScreenCapture {
public:
    brisko::Result<std::vector<Window>, platform::screencapture::Error> windows() override
    {
        return std::vector<Window>{};
    }
    brisko::Result<QImage, platform::screencapture::Error> capture(const Window&, QSize) override { return QImage(); }
};

// A clock that the cycles move on by the time each takes, and whose sleeps end at once at their
// deadline; it notes each deadline and ends the run after `sleeps` of them.
class CycleClock final : public ReaderClock {
public:
    explicit CycleClock(size_t sleeps) : m_sleeps(sleeps) {}
    TimePoint now() override { return TimePoint(m_now.load()); }
    QDateTime currentDateTime() override { return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC); }
    bool sleepUntil(TimePoint deadline, std::stop_token) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        deadlines.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(deadline.time_since_epoch()));
        m_now = std::max(m_now.load(), deadline.time_since_epoch());
        if (deadlines.size() == m_sleeps)
            done.set_value();
        return deadlines.size() < m_sleeps;
    }
    void spend(std::chrono::milliseconds time) { m_now = m_now.load() + time; }

    std::vector<std::chrono::milliseconds> deadlines;
    std::promise<void> done;

private:
    std::mutex m_lock;
    std::atomic<TimePoint::duration> m_now{};
    const size_t m_sleeps;
};

// A clock whose first sleep lasts until the source is stopped: the worker is slow to begin.
class LateClock final : public ReaderClock {
public:
    TimePoint now() override { return m_inner.now(); }
    QDateTime currentDateTime() override { return m_inner.currentDateTime(); }
    bool sleepUntil(TimePoint deadline, std::stop_token stop) override
    {
        if (!m_slept.exchange(true)) {
            std::mutex lock;
            std::condition_variable_any stopped;
            std::unique_lock<std::mutex> guard(lock);
            stopped.wait_for(guard, stop, std::chrono::seconds(20), [] { return false; });
            sleptUntilStop = stop.stop_requested();
        }
        return m_inner.sleepUntil(deadline, stop);
    }
    std::atomic<bool> sleptUntilStop = false;

private:
    ManualReaderClock m_inner;
    std::atomic<bool> m_slept = false;
};

} // namespace

TEST(VisualSpeakerSource, StoppedBeforeItsFirstCycleItNeverCallsBack)
{
    std::atomic<int> located = 0;
    const MeetingPlatformProfile profile = countingProfile(Platform::Zoom, located);
    // A display that answers with nothing: the roster alone would be reported.
    const auto clock = std::make_shared<LateClock>();
    ReaderReports reports;
    {
        VisualSpeakerSource source(profile, std::make_shared<NoWindows>(), clock);
        source.start(QDateTime::currentDateTimeUtc(), reports.onActivity(), reports.onRoster());
        source.stop();
        QElapsedTimer waited;
        waited.start();
        while (!clock->sleptUntilStop && waited.elapsed() < 20000)
            QThread::msleep(10);
        // Once the worker has returned, only the test and the source hold the clock.
        EXPECT_TRUE(waitUntilHeldBy(clock, 2)) << "the worker did not end after its stopped sleep";
    }
    EXPECT_TRUE(clock->sleptUntilStop);
    EXPECT_EQ(located.load(), 0);
    EXPECT_TRUE(reports.takeRosters().empty());
    EXPECT_TRUE(reports.takeActivity().empty());
}

TEST(VisualSpeakerSource, ACycleBeginsHalfASecondAfterTheLastOrAPauseOfFiftyMillisecondsAfterItEnds)
{
    // How long each cycle takes, and when the next one is due.
    const std::vector<std::chrono::milliseconds> took{100ms, 700ms, 450ms, 480ms};
    const std::vector<std::chrono::milliseconds> due{0ms, 500ms, 1250ms, 1750ms, 2280ms};
    const auto clock = std::make_shared<CycleClock>(due.size());
    MeetingPlatformProfile profile;
    profile.platform = Platform::Meet;
    std::atomic<size_t> cycle = 0;
    profile.locateTiles = [&] {
        clock->spend(took.at(cycle++));
        return std::vector<LocatedTile>{};
    };
    VisualSpeakerSource source(profile, std::make_shared<NoWindows>(), clock);
    ReaderReports reports;
    source.start(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC), reports.onActivity(), reports.onRoster());
    ASSERT_EQ(clock->done.get_future().wait_for(20s), std::future_status::ready);
    EXPECT_EQ(clock->deadlines, due);
    source.stop();
}
