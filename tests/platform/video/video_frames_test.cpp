#include "platform/video/video_frames.h"

#include "attachment_fixtures.h"
#include "test_env.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {
bool reddish(QRgb c) { return qRed(c) > 150 && qBlue(c) < 120; }
bool bluish(QRgb c) { return qBlue(c) > 150 && qRed(c) < 120; }
} // namespace

TEST(VideoFrames, SizeAsDisplayedAndUprightFrame)
{
    const QString dir = testsupport::freshDir();
    const QByteArray landscape = fixtures::makeVideo(320, 180, 0, dir + "/wide.mp4");
    EXPECT_EQ(VideoFrames::displaySize(landscape), QSize(320, 180));
    auto wide = VideoFrames::firstFrame(landscape, 160);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->size(), QSize(160, 90));
    EXPECT_TRUE(reddish(wide->pixel(80, 10)));
    EXPECT_TRUE(bluish(wide->pixel(80, 80)));

    // Recorded in portrait: stored 320 × 180 with a quarter turn clockwise.
    const QByteArray portrait = fixtures::makeVideo(320, 180, 90, dir + "/tall.mp4");
    EXPECT_EQ(VideoFrames::displaySize(portrait), QSize(180, 320));
    auto tall = VideoFrames::firstFrame(portrait, 1000);
    ASSERT_TRUE(tall);
    EXPECT_EQ(tall->size(), QSize(180, 320));
    // The stored top (red) now lies on the right.
    EXPECT_TRUE(reddish(tall->pixel(170, 160)));
    EXPECT_TRUE(bluish(tall->pixel(10, 160)));
}

TEST(VideoFrames, BytesThatAreNoVideo)
{
    EXPECT_FALSE(VideoFrames::displaySize("definitely not a movie"));
    EXPECT_FALSE(VideoFrames::firstFrame({}, 100));
    const QByteArray cut = fixtures::makeVideo(64, 64, 0, testsupport::freshDir() + "/cut.mp4").left(200);
    EXPECT_FALSE(VideoFrames::firstFrame(cut, 100));
}
