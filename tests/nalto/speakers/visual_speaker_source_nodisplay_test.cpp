// The visual speaker source where no display can be opened (this test starts none and forgets any
// the environment named): it logs its line once and never looks for tiles or calls back.
#include "nalto/speakers/visual_speaker_source.h"

#include "display_windows.h"
#include "log_capture.h"
#include "manual_reader_clock.h"
#include "reader_reports.h"
#include "task_wait.h"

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
    // A worker would hold the clock from the moment start() made it: only the test and the source do.
    EXPECT_EQ(clock.use_count(), 2) << "a worker was started";
    source.stop();
    EXPECT_EQ(log.count("Screen Recording not granted; visual speaker detection unavailable"), 1);
    EXPECT_EQ(located.load(), 0);
    EXPECT_TRUE(reports.takeRosters().empty());
    EXPECT_TRUE(reports.takeActivity().empty());
}

TEST(VisualSpeakerSourceWithoutADisplay, IsNotAllowedWhereNeitherADisplayNorThePortalAnswers)
{
    qunsetenv("DISPLAY");
    qunsetenv("XDG_SESSION_TYPE");
    // A Wayland session whose bus has no portal: asking for a shared window fails, nothing is kept.
    qputenv("WAYLAND_DISPLAY", "wayland-nalto-none");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/nalto-bus");
    std::atomic<int> located = 0;
    const MeetingPlatformProfile profile = countingProfile(Platform::Zoom, located);
    LogCapture log;
    const std::optional<bool> allowed = testsupport::finish(VisualSpeakerSource::prepareCapture(profile));
    ASSERT_TRUE(allowed.has_value());
    EXPECT_FALSE(*allowed);
    EXPECT_EQ(platform::screencapture::PortalScreenCast::kept(), nullptr);
    EXPECT_FALSE(platform::screencapture::ScreenCapture::allowed());
    const QStringList asked = log.messages().filter(QStringLiteral("Window sharing for visual speaker detection unavailable: "));
    EXPECT_EQ(asked.size(), 1) << qPrintable(log.messages().join(u'\n'));

    // Without a Wayland session nobody is asked.
    qunsetenv("WAYLAND_DISPLAY");
    const int before = log.messages().size();
    EXPECT_EQ(testsupport::finish(VisualSpeakerSource::prepareCapture(profile)), std::optional<bool>(false));
    EXPECT_EQ(log.messages().size(), before);
}
