// The visual speaker source where no display can be opened (this test starts none and forgets any
// the environment named): it logs its line once and never looks for tiles or calls back.
#include "nalto/speakers/visual_speaker_source.h"

#include "display_windows.h"
#include "log_capture.h"
#include "manual_reader_clock.h"
#include "reader_reports.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

TEST(VisualSpeakerSourceWithoutADisplay, LogsThatCaptureIsUnavailableAndStaysSilent)
{
    qunsetenv("DISPLAY");
    EXPECT_FALSE(platform::screencapture::ScreenCapture::allowed());
    EXPECT_EQ(platform::screencapture::ScreenCapture::open(), nullptr);

    std::atomic<int> located = 0;
    const MeetingPlatformProfile profile = countingProfile(Platform::Zoom, located);
    LogCapture log;
    ReaderReports reports;
    const auto clock = std::make_shared<ManualReaderClock>();
    VisualSpeakerSource source(profile, platform::screencapture::ScreenCapture::open(), clock);
    source.start(clock->start(), reports.onActivity(), reports.onRoster());
    clock->advance(std::chrono::seconds(5));
    QThread::msleep(200);
    source.stop();
    EXPECT_EQ(log.count("Screen Recording not granted; visual speaker detection unavailable"), 1);
    EXPECT_EQ(located.load(), 0);
    EXPECT_TRUE(reports.takeRosters().empty());
    EXPECT_TRUE(reports.takeActivity().empty());
}
