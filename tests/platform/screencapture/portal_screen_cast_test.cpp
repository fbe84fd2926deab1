#include "platform/screencapture/portal_screen_cast.h"

#include "task_wait.h"

#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

using namespace platform::screencapture;

namespace {

using Pixel = std::array<std::uint8_t, 4>;

Pixel pixelAt(const QImage& image, int x, int y)
{
    const std::uint8_t* p = image.constScanLine(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

} // namespace

// Each layout's bytes in memory order become premultiplied RGBA; the unused byte never counts as alpha.
TEST(PortalFramePixels, ReadsEachLayoutIntoPremultipliedRGBA)
{
    struct Case {
        const char* what;
        PixelLayout layout;
        Pixel memory;
        Pixel expected;
    };
    const std::vector<Case> cases{
        {"BGRx, unused byte zero", PixelLayout::BGRx, {10, 20, 30, 0}, {30, 20, 10, 255}},
        {"RGBx, unused byte zero", PixelLayout::RGBx, {10, 20, 30, 0}, {10, 20, 30, 255}},
        {"BGRA opaque", PixelLayout::BGRA, {10, 20, 30, 255}, {30, 20, 10, 255}},
        {"RGBA opaque", PixelLayout::RGBA, {10, 20, 30, 255}, {10, 20, 30, 255}},
        {"RGBA half covered", PixelLayout::RGBA, {200, 100, 0, 128}, {100, 50, 0, 128}},
        {"BGRA clear", PixelLayout::BGRA, {255, 255, 255, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage image = framePixels(c.memory.data(), 4, QSize(1, 1), 4, c.layout);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.format(), QImage::Format_RGBA8888_Premultiplied);
        EXPECT_EQ(pixelAt(image, 0, 0), c.expected);
    }
}

// Rows may be padded; the padding is never read as pixels, and memory shorter than the picture gives
// no picture rather than a read past its end.
TEST(PortalFramePixels, FollowsTheStrideAndRefusesShortMemory)
{
    // Two rows of two BGRx pixels, each row padded to 12 bytes.
    const std::vector<std::uint8_t> memory{1, 2, 3, 0, 4, 5, 6, 0, 99, 99, 99, 99,
                                           7, 8, 9, 0, 10, 11, 12, 0, 99, 99, 99, 99};
    const QImage image = framePixels(memory.data(), static_cast<qsizetype>(memory.size()), QSize(2, 2), 12,
                                     PixelLayout::BGRx);
    ASSERT_EQ(image.size(), QSize(2, 2));
    EXPECT_EQ(pixelAt(image, 0, 0), (Pixel{3, 2, 1, 255}));
    EXPECT_EQ(pixelAt(image, 1, 0), (Pixel{6, 5, 4, 255}));
    EXPECT_EQ(pixelAt(image, 0, 1), (Pixel{9, 8, 7, 255}));
    EXPECT_EQ(pixelAt(image, 1, 1), (Pixel{12, 11, 10, 255}));
    // The last row needs no padding after it.
    EXPECT_FALSE(framePixels(memory.data(), 20, QSize(2, 2), 12, PixelLayout::BGRx).isNull());
    EXPECT_TRUE(framePixels(memory.data(), 19, QSize(2, 2), 12, PixelLayout::BGRx).isNull());
    // A stride narrower than a row, an empty size and no memory give nothing.
    EXPECT_TRUE(framePixels(memory.data(), 24, QSize(2, 2), 7, PixelLayout::BGRx).isNull());
    EXPECT_TRUE(framePixels(memory.data(), 24, QSize(0, 2), 12, PixelLayout::BGRx).isNull());
    EXPECT_TRUE(framePixels(nullptr, 24, QSize(2, 2), 12, PixelLayout::BGRx).isNull());
}

// Runs only where a desktop portal offers window screen sharing on the session bus: the user picks a
// window in the desktop's dialog, and its frames then come through the PipeWire stream.
TEST(PortalScreenCast, SharesAWindowWhereAPortalRuns)
{
    if (!PortalScreenCast::available())
        GTEST_SKIP() << "No desktop portal with window screen sharing on this session bus; the portal path runs "
                        "only on a desktop that has one.";
    auto shared = testsupport::finish(PortalScreenCast::request(std::chrono::seconds(60)), std::chrono::seconds(70));
    ASSERT_TRUE(shared.has_value()) << "the portal never answered";
    if (!shared->ok())
        GTEST_SKIP() << "No window was shared: " << qPrintable(shared->error());
    std::shared_ptr<PortalScreenCast> cast = **shared;
    ASSERT_TRUE(cast->granted());
    const auto windows = cast->windows();
    ASSERT_TRUE(windows.ok());
    ASSERT_EQ(windows->size(), 1u);
    const Window window = windows->front();
    EXPECT_EQ(window.frame.topLeft(), QPoint(0, 0));
    EXPECT_EQ(window.pid, 0);
    // The first picture comes once the stream runs.
    QDeadlineTimer deadline(std::chrono::seconds(10));
    brisko::Result<QImage, Error> frame = cast->capture(window, QSize(64, 40));
    while (!frame.ok() && !deadline.hasExpired()) {
        QThread::msleep(50);
        frame = cast->capture(window, QSize(64, 40));
    }
    ASSERT_TRUE(frame.ok()) << qPrintable(frame.error().message);
    EXPECT_EQ(frame->size(), QSize(64, 40));
    EXPECT_EQ(frame->format(), QImage::Format_RGBA8888_Premultiplied);
    const auto refreshed = cast->windows();
    ASSERT_TRUE(refreshed.ok());
    ASSERT_EQ(refreshed->size(), 1u);
    EXPECT_FALSE(refreshed->front().frame.isEmpty());

    // Kept, the grant allows capture without a display, and asking again asks nobody.
    PortalScreenCast::keep(cast);
    EXPECT_EQ(PortalScreenCast::kept(), cast);
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    EXPECT_TRUE(ScreenCapture::allowed());
    qputenv("DISPLAY", display);
    const auto again = testsupport::finish(PortalScreenCast::keepGrant(std::chrono::seconds(1)), std::chrono::seconds(5));
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->ok());
    EXPECT_EQ(PortalScreenCast::kept(), cast);
    PortalScreenCast::keep(nullptr);
}
