// The meeting-window finder and frame capture on a real display: Xvfb with openbox keeping the
// client list, and fixture apps whose process identity is Zoom's. The list's age is measured on a
// clock the test moves; how often the display's list is read is counted at the display's interface.
#include "nalto/speakers/window_capturer.h"

#include "display_windows.h"
#include "manual_reader_clock.h"
#include "nalto/capture/meeting_profiles.h"
#include "services.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

using platform::screencapture::ScreenCapture;
using Window = WindowCapturer::Window;
using namespace std::chrono_literals;

namespace {

// The display, with its window-list reads counted.
class CountedScreen final : public ScreenCapture {
public:
    explicit CountedScreen(std::shared_ptr<ScreenCapture> screen) : m_screen(std::move(screen)) {}
    brisko::Result<std::vector<Window>, platform::screencapture::Error> windows() override
    {
        ++lists;
        return m_screen->windows();
    }
    brisko::Result<QImage, platform::screencapture::Error> capture(const Window& window, QSize size) override
    {
        return m_screen->capture(window, size);
    }
    std::atomic<int> lists = 0;

private:
    std::shared_ptr<ScreenCapture> m_screen;
};

MeetingPlatformProfile zoomProfile()
{
    MeetingPlatformProfile profile;
    profile.platform = Platform::Zoom;
    profile.apps = {meetingAppNamed(QStringLiteral("Zoom"))};
    profile.windowTitleHints = {QStringLiteral("Zoom Meeting"), QStringLiteral("Zoom Webinar")};
    profile.highlight = {95, 165, 0.45, 0.45};
    profile.threshold = 0.15;
    profile.captureScale = 0.5;
    profile.bandWidth = 3;
    return profile;
}

// A window of a stand-in app whose process identity is "zoom" (or `identity`).
std::unique_ptr<FixtureApp> openWindow(const QString& title, int width, int height, const QJsonArray& tiles = {},
                                       const QString& identity = QStringLiteral("zoom"))
{
    return std::make_unique<FixtureApp>(identity, QJsonObject{{"title", title}, {"x", 20}, {"y", 20}, {"width", width},
                                                              {"height", height}, {"children", tiles}});
}

class WindowCapturerOnDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        NALTO_NEED_SERVICE(testsupport::display());
        NALTO_NEED_SERVICE(testsupport::windowManager());
        real = ScreenCapture::open();
        ASSERT_TRUE(real);
        screen = std::make_shared<CountedScreen>(real);
    }

    // The app's window as the display lists it, once `ready` holds for it (at most 20 s).
    Window listed(FixtureApp& app, const std::function<bool(const Window&)>& ready = {})
    {
        const auto window = listedWindow(*real, app, ready);
        if (!window)
            ADD_FAILURE() << "the window of process " << app.process().processId() << " was not listed";
        return window.value_or(Window{});
    }
    // Moves the app's window so that its client area lies at (x, y) and waits until the display
    // shows it there.
    Window moveTo(FixtureApp& app, int x, int y)
    {
        listed(app);
        app.send(QStringLiteral("move %1 %2").arg(x).arg(y).toUtf8());
        return listed(app, [&](const Window& w) { return w.frame.topLeft() == QPoint(x, y); });
    }

    std::shared_ptr<ScreenCapture> real;
    std::shared_ptr<CountedScreen> screen;
    std::shared_ptr<ManualReaderClock> clock = std::make_shared<ManualReaderClock>();
};

} // namespace

TEST(WindowCapturer, CaptureSizeTruncatesAndNeverAsksForZero)
{
    const struct {
        QRect frame;
        double scale;
        QSize size;
    } cases[] = {
        {QRect(0, 0, 1, 1), 0.5, QSize(1, 1)},       {QRect(0, 0, 1280, 800), 0.5, QSize(640, 400)},
        {QRect(0, 0, 101, 61), 0.5, QSize(50, 30)},  {QRect(5, 5, 333, 3), 1.0, QSize(333, 3)},
        {QRect(0, 0, 3, 1), 0.3, QSize(1, 1)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowCapturer::captureSize(c.frame, c.scale), c.size) << c.frame.width() << "x" << c.frame.height();
}

TEST(WindowCapturer, MatchesTheClosestSizeWithinTwoPointsAndFallsBackToTheLargestTitledWindow)
{
    const auto window = [](const char* title, QRect frame) { return Window{1, 1, QString::fromUtf8(title), frame}; };
    const std::vector<Window> windows{
        window("Zoom Meeting", QRect(100, 100, 400, 300)), window("Zoom Meeting", QRect(101, 100, 401, 300)),
        window("Zoom Webinar", QRect(600, 100, 500, 400)), window("zoom meeting", QRect(0, 0, 1200, 800)),
        window("Zoom Meeting", QRect(700, 500, 500, 400))};
    const struct {
        QRectF rect;
        std::optional<size_t> match;
        const char* what;
    } matches[] = {
        {QRectF(100, 100, 400, 300), 0, "exact"},
        {QRectF(101, 100, 401, 300), 1, "the second exactly"},
        {QRectF(100.5, 100, 400.5, 300), 0, "equally close: the first listed"},
        {QRectF(101.5, 100, 401, 300), 1, "closer in size, though not first"},
        {QRectF(102, 102, 402, 302), 1, "two points off in every value still matches"},
        {QRectF(103.5, 100, 400, 300), std::nullopt, "more than two points off in x"},
        {QRectF(100, 100, 400, 302.5), std::nullopt, "more than two points off in height"},
    };
    for (const auto& c : matches)
        EXPECT_EQ(WindowCapturer::bestMatch(windows, c.rect), c.match) << c.what;

    const QStringList zoomHints{QStringLiteral("Zoom Meeting"), QStringLiteral("Zoom Webinar")};
    EXPECT_EQ(WindowCapturer::largestTitled(windows, zoomHints), 2u)
        << "the largest with a hint; a hint in other case does not count, equal areas keep the first";
    EXPECT_EQ(WindowCapturer::largestTitled({Window{1, 1, std::nullopt, QRect(0, 0, 900, 900)}}, zoomHints),
              std::nullopt)
        << "a window without a title never qualifies";
}

TEST_F(WindowCapturerOnDisplay, ListsTheAppsWindowsLargerThanOneHundredBySixty)
{
    const struct {
        int width, height;
        bool listed;
    } sizes[] = {{101, 61, true}, {100, 61, false}, {101, 60, false}, {100, 60, false}};
    std::vector<std::unique_ptr<FixtureApp>> apps;
    for (const auto& s : sizes) {
        apps.push_back(openWindow(QStringLiteral("Zoom Meeting"), s.width, s.height));
        const Window w = listed(*apps.back());
        ASSERT_EQ(w.frame.size(), QSize(s.width, s.height)) << "the window manager kept the size asked for";
    }
    // Another app's window, large and titled as a meeting, never enters the list.
    const auto other = openWindow(QStringLiteral("Zoom Meeting"), 600, 400, {}, QStringLiteral("notes"));
    listed(*other);

    WindowCapturer capturer(zoomProfile(), screen, clock);
    ASSERT_TRUE(capturer.refresh(true).ok());
    ASSERT_EQ(capturer.windows().size(), 1u);
    EXPECT_EQ(capturer.windows()[0].frame.size(), QSize(101, 61));
    EXPECT_EQ(capturer.windows()[0].title, QStringLiteral("Zoom Meeting"));
    EXPECT_EQ(capturer.windows()[0].pid, apps[0]->process().processId());
}

TEST_F(WindowCapturerOnDisplay, FindsWindowsByRectangleSizeAndByTitle)
{
    const auto meeting = openWindow(QStringLiteral("Zoom Meeting"), 400, 300);
    const auto popOut = openWindow(QStringLiteral("Zoom"), 401, 301);
    const auto webinar = openWindow(QStringLiteral("Zoom Webinar"), 500, 320);
    const auto lowerCase = openWindow(QStringLiteral("zoom meeting"), 900, 600);
    const Window a = moveTo(*meeting, 200, 150);
    const Window b = moveTo(*popOut, 200, 150);
    listed(*webinar);
    listed(*lowerCase);

    WindowCapturer capturer(zoomProfile(), screen, clock);
    const auto exact = capturer.window(QRectF(a.frame));
    ASSERT_TRUE(exact.ok());
    ASSERT_TRUE(*exact);
    EXPECT_EQ((*exact)->id, a.id) << "closer in size than the pop-out";

    // Both are one point off in size: the one listed first wins.
    const auto tie = capturer.window(QRectF(200, 150, 400.5, 300.5));
    ASSERT_TRUE(tie.ok() && *tie);
    const auto& list = capturer.windows();
    const auto firstOfTwo = std::find_if(list.begin(), list.end(), [&](const Window& w) {
        return w.id == a.id || w.id == b.id;
    });
    ASSERT_NE(firstOfTwo, list.end());
    EXPECT_EQ((*tie)->id, firstOfTwo->id);

    const auto noRectangle = capturer.window(std::nullopt);
    ASSERT_TRUE(noRectangle.ok() && *noRectangle);
    EXPECT_EQ((*noRectangle)->title, QStringLiteral("Zoom Webinar"))
        << "the largest window with a hint; \"zoom meeting\" differs in case only";
}

TEST_F(WindowCapturerOnDisplay, ReadsTheListAtMostEveryFiveSecondsAndAfterMissesOnceASecond)
{
    const auto app = openWindow(QStringLiteral("Zoom"), 400, 300);
    const Window window = moveTo(*app, 100, 100);
    WindowCapturer capturer(zoomProfile(), screen, clock);

    // Steady state: the tile's window stays where it is; 25 lookups over 12 s.
    for (int step = 0; step <= 24; ++step) {
        const auto found = capturer.window(QRectF(window.frame));
        ASSERT_TRUE(found.ok() && *found);
        clock->advance(500ms);
    }
    EXPECT_EQ(screen->lists.load(), 3) << "at 0, 5 and 10 s";

    // A rectangle that matches nothing, looked up every 0.25 s for 5 s.
    WindowCapturer missing(zoomProfile(), screen, clock);
    screen->lists = 0;
    for (int step = 0; step <= 20; ++step) {
        const auto found = missing.window(QRectF(700, 500, 300, 200));
        ASSERT_TRUE(found.ok());
        EXPECT_EQ(*found, std::nullopt);
        clock->advance(250ms);
    }
    EXPECT_EQ(screen->lists.load(), 5) << "at 0, then at 1.25, 2.5, 3.75 and 5 s";
}

TEST_F(WindowCapturerOnDisplay, AWindowMovedByThreePointsIsFoundAgainOnceTheListIsOverASecondOld)
{
    const auto app = openWindow(QStringLiteral("Zoom"), 400, 300); // a title without a hint
    const Window before = moveTo(*app, 100, 100);
    WindowCapturer capturer(zoomProfile(), screen, clock);
    ASSERT_TRUE(capturer.window(QRectF(before.frame)).ok());
    const Window after = moveTo(*app, 103, 100);

    clock->advance(500ms);
    const auto soon = capturer.window(QRectF(after.frame));
    ASSERT_TRUE(soon.ok());
    EXPECT_EQ(*soon, std::nullopt) << "the list is half a second old and no title holds a hint";
    EXPECT_EQ(screen->lists.load(), 1);

    clock->advance(600ms);
    const auto later = capturer.window(QRectF(after.frame));
    ASSERT_TRUE(later.ok() && *later);
    EXPECT_EQ((*later)->frame, after.frame);
    EXPECT_EQ(screen->lists.load(), 2) << "one forced read";
}

TEST_F(WindowCapturerOnDisplay, CapturesTheWindowAtTheProfilesScaleAsRgbaBytes)
{
    QJsonObject tile = fixtureNode("tabgroup", QString(), 20, 20, 200, 120);
    tile.insert("description", "Anna Lind, Video on");
    QJsonObject orange = fixtureNode("panel", QString(), 240, 20, 100, 100);
    orange.insert("colour", "#ff8000");
    const auto app = openWindow(QStringLiteral("Zoom Meeting"), 400, 300, {tile, orange});
    app->send("light Anna Lind, Video on\ton");
    const Window window = listed(*app);
    WindowCapturer capturer(zoomProfile(), screen, clock);
    const auto frame = capturer.capture(window);
    ASSERT_TRUE(frame.ok()) << qPrintable(frame.error().message);
    EXPECT_EQ(frame->size(), QSize(200, 150));
    EXPECT_EQ(frame->format(), QImage::Format_RGBA8888_Premultiplied);
    // The ring's top edge (6 points at half scale) is green, the tile's inside dark grey.
    const auto pixel = [&](int x, int y) {
        const uchar* p = frame->constScanLine(y) + x * 4;
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(pixel(60, 11), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(60, 30), (std::vector<int>{40, 40, 40, 255}));
    EXPECT_EQ(pixel(145, 35), (std::vector<int>{255, 128, 0, 255})) << "red, green, blue, alpha in this order";

    // Partly beyond the screen's right edge (1280): what lies beyond comes empty, the rest as shown.
    const Window beyond = moveTo(*app, 1100, 200);
    const auto cut = capturer.capture(beyond);
    ASSERT_TRUE(cut.ok()) << qPrintable(cut.error().message);
    const auto cutPixel = [&](int x, int y) {
        const uchar* p = cut->constScanLine(y) + x * 4;
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(cutPixel(60, 11), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(cutPixel(145, 35), (std::vector<int>{0, 0, 0, 0}));

    // The smallest frame there is: 1 × 1 pixel.
    const auto tiny = real->capture(window, QSize(1, 1));
    ASSERT_TRUE(tiny.ok());
    EXPECT_EQ(tiny->size(), QSize(1, 1));
}

TEST_F(WindowCapturerOnDisplay, AWindowThatClosedAfterTheListFailsItsCaptureAsGone)
{
    auto app = openWindow(QStringLiteral("Zoom Meeting"), 400, 300);
    const Window window = listed(*app);
    app.reset();
    QElapsedTimer waited;
    waited.start();
    brisko::Result<QImage, platform::screencapture::Error> frame = QImage();
    do {
        frame = real->capture(window, QSize(200, 150));
    } while (frame.ok() && waited.elapsed() < 10000);
    ASSERT_FALSE(frame.ok());
    EXPECT_EQ(frame.error().kind, platform::screencapture::Error::Kind::windowGone);
    EXPECT_EQ(frame.error().message, QStringLiteral("The window closed before it could be captured."));
}
