// The meeting window shared through the desktop portal, as the window capturer and the visual source
// use it where the display lists no meeting window (a native Wayland window). The display and the
// shared window are stand-ins here, so this needs neither a display nor a portal; the portal itself is
// exercised by the screen-capture tests where one runs.
#include "nalto/speakers/visual_speaker_source.h"

#include "log_capture.h"
#include "manual_reader_clock.h"
#include "reader_reports.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>

using platform::screencapture::Error;
using platform::screencapture::ScreenCapture;
using platform::screencapture::Window;
using namespace std::chrono_literals;

namespace {

constexpr int meetingPid = 4242;

// A display whose window list the test sets; `failing` makes the list read fail.
class ListedScreen final : public ScreenCapture {
public:
    explicit ListedScreen(std::vector<Window> windows, bool failing = false)
        : m_windows(std::move(windows)), m_failing(failing)
    {
    }
    brisko::Result<std::vector<Window>, Error> windows() override
    {
        if (m_failing)
            return brisko::fail(Error{Error::Kind::listFailed, QStringLiteral("The display's window list could not be read.")});
        return m_windows;
    }
    brisko::Result<QImage, Error> capture(const Window&, QSize size) override
    {
        ++captures;
        QImage image(size, QImage::Format_RGBA8888_Premultiplied);
        image.fill(Qt::black);
        return image;
    }
    std::atomic<int> captures = 0;

private:
    std::vector<Window> m_windows;
    bool m_failing;
};

// The shared window: its stream's picture, which the test paints, until the grant is lost.
class SharedWindow final : public ScreenCapture {
public:
    static constexpr std::uint32_t node = 57;

    explicit SharedWindow(QSize size) : m_picture(size, QImage::Format_RGBA8888_Premultiplied)
    {
        m_picture.fill(Qt::darkGray);
    }
    brisko::Result<std::vector<Window>, Error> windows() override
    {
        ++lists;
        if (lost)
            return brisko::fail(Error{Error::Kind::listFailed, QStringLiteral("The shared window is no longer shared.")});
        const std::lock_guard guard(m_lock);
        return std::vector<Window>{Window{node, 0, std::nullopt, QRect(QPoint(0, 0), m_picture.size())}};
    }
    brisko::Result<QImage, Error> capture(const Window& window, QSize size) override
    {
        if (lost || window.id != node)
            return brisko::fail(Error{Error::Kind::windowGone, QStringLiteral("The shared window is no longer shared.")});
        const std::lock_guard guard(m_lock);
        requested = size;
        return m_picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // Paints a pure green ring `width` pixels wide inside `rect` of the stream's picture, or clears it.
    void ring(const QRect& rect, bool on, int width)
    {
        const std::lock_guard guard(m_lock);
        QPainter painter(&m_picture);
        const QColor colour = on ? QColor(0, 255, 0) : QColor(Qt::darkGray);
        painter.fillRect(rect.x(), rect.y(), rect.width(), width, colour);
        painter.fillRect(rect.x(), rect.bottom() - width + 1, rect.width(), width, colour);
        painter.fillRect(rect.x(), rect.y(), width, rect.height(), colour);
        painter.fillRect(rect.right() - width + 1, rect.y(), width, rect.height(), colour);
    }

    std::atomic<bool> lost = false;
    std::atomic<int> lists = 0;
    QSize requested;

private:
    std::mutex m_lock;
    QImage m_picture;
};

MeetingPlatformProfile zoomProfile()
{
    MeetingPlatformProfile profile;
    profile.platform = Platform::Zoom;
    profile.apps = {{QStringLiteral("zoom"), [](int pid) { return pid == meetingPid; }}};
    profile.windowTitleHints = {QStringLiteral("Zoom Meeting"), QStringLiteral("Zoom Webinar")};
    profile.highlight = {95, 165, 0.45, 0.45};
    profile.threshold = 0.15;
    profile.captureScale = 0.5;
    profile.bandWidth = 3;
    return profile;
}

const Window meetingWindow{11, meetingPid, QStringLiteral("Zoom Meeting"), QRect(50, 40, 900, 600)};
const Window otherWindow{12, 99, QStringLiteral("Zoom Meeting - Notes"), QRect(0, 0, 900, 600)};

} // namespace

TEST(SharedMeetingWindow, StandsInOnlyWhereTheDisplayListsNoMeetingWindow)
{
    struct Case {
        const char* what;
        std::shared_ptr<ScreenCapture> display;
        bool shared;
    };
    const std::vector<Case> cases{
        {"the display lists the meeting app's window", std::make_shared<ListedScreen>(std::vector<Window>{meetingWindow}), false},
        {"the display lists only another app's window", std::make_shared<ListedScreen>(std::vector<Window>{otherWindow}), true},
        {"the display's list cannot be read", std::make_shared<ListedScreen>(std::vector<Window>{}, true), true},
        {"there is no display", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto shared = std::make_shared<SharedWindow>(QSize(1600, 1000));
        WindowCapturer capturer(zoomProfile(), c.display, std::make_shared<ManualReaderClock>(), shared);
        const auto found = capturer.window(QRectF(50, 40, 900, 600));
        ASSERT_TRUE(found.ok()) << qPrintable(found.error().message);
        ASSERT_TRUE(found->has_value());
        EXPECT_EQ(capturer.usesSharedWindow(), c.shared);
        EXPECT_EQ((*found)->id, c.shared ? SharedWindow::node : meetingWindow.id);
        EXPECT_EQ(shared->lists.load(), c.shared ? 1 : 0) << "the shared window is only asked when needed";
    }
}

TEST(SharedMeetingWindow, IsAskedForOnlyUnderWaylandWhenTheDisplayShowsNoMeetingWindow)
{
    struct Case {
        const char* what;
        const char* waylandDisplay;
        std::shared_ptr<ScreenCapture> display;
        bool ask;
    };
    const std::vector<Case> cases{
        {"an X session", "", std::make_shared<ListedScreen>(std::vector<Window>{otherWindow}), false},
        {"Wayland, the meeting runs through XWayland", "wayland-0",
         std::make_shared<ListedScreen>(std::vector<Window>{meetingWindow}), false},
        {"Wayland, XWayland shows only other windows", "wayland-0",
         std::make_shared<ListedScreen>(std::vector<Window>{otherWindow}), true},
        {"Wayland without XWayland", "wayland-0", nullptr, true},
    };
    const QByteArray sessionType = qgetenv("XDG_SESSION_TYPE");
    const QByteArray waylandDisplay = qgetenv("WAYLAND_DISPLAY");
    qunsetenv("XDG_SESSION_TYPE");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qputenv("WAYLAND_DISPLAY", c.waylandDisplay);
        EXPECT_EQ(WindowCapturer::needsSharedWindow(zoomProfile(), c.display.get()), c.ask);
    }
    qputenv("XDG_SESSION_TYPE", sessionType);
    qputenv("WAYLAND_DISPLAY", waylandDisplay);
}

TEST(SharedMeetingWindow, TakesTheTilesWindowRectangleAsItsFrame)
{
    const auto shared = std::make_shared<SharedWindow>(QSize(1600, 1000));
    WindowCapturer capturer(zoomProfile(), nullptr, std::make_shared<ManualReaderClock>(), shared);

    // A Wayland window's accessibility frames lie in its own coordinates: the rectangle is the window.
    const auto framed = capturer.window(QRectF(0, 0, 800, 500));
    ASSERT_TRUE(framed.ok() && framed->has_value());
    EXPECT_EQ((*framed)->frame, QRect(0, 0, 800, 500));
    ASSERT_TRUE(capturer.capture(**framed).ok());
    EXPECT_EQ(shared->requested, QSize(400, 250)) << "the window's size in points at the profile's scale";

    // Without a rectangle, the stream's own size.
    const auto unframed = capturer.window(std::nullopt);
    ASSERT_TRUE(unframed.ok() && unframed->has_value());
    EXPECT_EQ((*unframed)->frame, QRect(0, 0, 1600, 1000));

    // A rectangle no window can have is not taken either.
    for (const QRectF& wrong : {QRectF(0, 0, 1e300, 500), QRectF(std::nan(""), 0, 800, 500), QRectF(0, 0, 0, 500)}) {
        const auto found = capturer.window(wrong);
        ASSERT_TRUE(found.ok() && found->has_value());
        EXPECT_EQ((*found)->frame, QRect(0, 0, 1600, 1000));
    }
}

TEST(SharedMeetingWindow, WithoutADisplayOrASharedWindowTheListReadFails)
{
    WindowCapturer capturer(zoomProfile(), nullptr, std::make_shared<ManualReaderClock>(), nullptr);
    const auto found = capturer.window(std::nullopt);
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().kind, Error::Kind::listFailed);
}

TEST(VisualSpeakerSourceOnASharedWindow, ScoresWindowRelativeTilesAndCountsALostGrantAsAFailure)
{
    // The window is 800 × 500 points; its stream comes at twice that (a scaled display). The tiles'
    // frames are relative to the window.
    const auto shared = std::make_shared<SharedWindow>(QSize(1600, 1000));
    const QRectF window(0, 0, 800, 500);
    const std::vector<LocatedTile> tiles{{"Anna Lind", QRectF(100, 100, 200, 150), window},
                                         {"Bo Ek", QRectF(400, 100, 200, 150), window},
                                         {"Cleo Berg", QRectF(100, 300, 200, 150), window}};
    MeetingPlatformProfile profile = zoomProfile();
    profile.locateTiles = [tiles] { return tiles; };
    // The display lists only another app's windows: the meeting runs natively on Wayland.
    const auto display = std::make_shared<ListedScreen>(std::vector<Window>{otherWindow});
    const auto clock = std::make_shared<ManualReaderClock>();
    LogCapture log;
    ReaderReports reports;
    VisualSpeakerSource source(profile, display, clock, shared);
    source.start(clock->start(), reports.onActivity(), reports.onRoster());
    ASSERT_TRUE(clock->waitUntilSleeping(2)) << "a cycle at once, then a pause";
    EXPECT_EQ(reports.takeRosters().size(), 1u);
    EXPECT_TRUE(reports.takeActivity().empty());

    shared->ring(QRect(200, 200, 400, 300), true, 24); // Anna's tile in stream pixels
    shared->ring(QRect(800, 200, 400, 300), true, 24); // Bo's
    clock->advance(500ms);
    auto started = reports.takeActivity();
    std::sort(started.begin(), started.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    EXPECT_EQ(started, (std::vector<SpeakerActivity>{{0.5, "Anna Lind", true}, {0.5, "Bo Ek", true}}));
    EXPECT_EQ(display->captures.load(), 0) << "no frame of the display's other windows";

    // The user stops sharing: both stop, once logged, and the next failures are counted quietly.
    shared->lost = true;
    clock->advance(500ms);
    clock->advance(500ms);
    clock->advance(500ms);
    auto stopped = reports.takeActivity();
    std::sort(stopped.begin(), stopped.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    EXPECT_EQ(stopped, (std::vector<SpeakerActivity>{{1.0, "Anna Lind", false}, {1.0, "Bo Ek", false}}));
    EXPECT_EQ(log.count("Window capture failed (1x): The shared window is no longer shared."), 1);
    EXPECT_EQ(log.count("Window capture failed (2x): The shared window is no longer shared."), 0);
    source.stop();
}
