// The speaker reader a recording starts: the choice for each platform and setting, the accessibility
// warning and its log line, with the app's own readers over the accessibility bus (none answers here,
// so a started reader reports nothing and is only stopped again), and the choice where no display opens.
#include "log_capture.h"
#include "nalto/sessions/recording/speaker_reading.h"
#include "nalto/speakers/accessibility_tree.h"
#include "nalto/speakers/speaker_readers.h"
#include "nalto/speakers/visual_speaker_source.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <typeinfo>

namespace {

const char* readerKind(const SpeakerActivitySource* source)
{
    if (!source)
        return "none";
    if (dynamic_cast<const ZoomSpeakerReader*>(source))
        return "zoom";
    if (dynamic_cast<const SlackHuddleReader*>(source))
        return "slack";
    if (dynamic_cast<const TileRosterSource*>(source))
        return "roster";
    if (dynamic_cast<const VisualSpeakerSource*>(source))
        return "visual";
    return "other";
}

TEST(SpeakerReading, TheReaderEachCallGetsAndTheAccessibilityWarning)
{
    struct Case {
        const char* name;
        Platform platform;
        SpeakerReading::Settings settings;
        bool capture;
        bool trusted;
        SpeakerReader chosen; // what is asked of the maker; none when nothing is
        const char* started;
        std::optional<bool> warning;
        const char* logged; // the error line, or none
    };
    const char* meetLine = "Accessibility not granted; speakers won't be named on this meet call";
    const std::vector<Case> cases{
        {"speaker names off", Platform::Zoom, {false, true}, true, false, SpeakerReader::none, "none", std::nullopt,
         nullptr},
        {"Zoom, visual reading on but no screen capture", Platform::Zoom, {true, true}, false, true,
         SpeakerReader::zoom, "zoom", false, nullptr},
        {"Zoom, visual reading on and screen capture allowed", Platform::Zoom, {true, true}, true, true,
         SpeakerReader::visual, "visual", false, nullptr},
        {"a Slack huddle whatever the visual setting", Platform::SlackHuddle, {true, true}, true, true,
         SpeakerReader::slackHuddle, "slack", false, nullptr},
        {"system audio: no reader and no line", Platform::Unknown, {true, true}, true, false, SpeakerReader::none,
         "none", std::nullopt, nullptr},
        {"Meet without the accessibility bus: warned and still started", Platform::Meet, {true, false}, true, false,
         SpeakerReader::tileRoster, "roster", true, meetLine},
    };
    const auto tree = std::make_shared<AtspiTree>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<SpeakerReaderChoice> asked;
        SpeakerReading::Environment environment{
            [&] { return c.capture; }, [&] { return c.trusted; },
            [&](const SpeakerReaderChoice& choice) {
                asked = choice;
                return SpeakerReading::makeReader(choice, tree);
            },
            {}};
        LogCapture log;
        SpeakerReading::Started started = SpeakerReading::start(
            c.platform, QDateTime::currentDateTimeUtc(), c.settings, environment, [](const SpeakerActivity&) {},
            [](const QSet<QString>&) {});
        EXPECT_EQ(asked ? asked->reader : SpeakerReader::none, c.chosen);
        EXPECT_STREQ(readerKind(started.source.get()), c.started);
        EXPECT_EQ(started.needsAccessibility, c.warning);
        const QStringList lines = log.messages().filter(QStringLiteral("won't be named"));
        EXPECT_EQ(lines, c.logged ? QStringList{QString::fromLatin1(c.logged)} : QStringList{});
        if (started.source)
            started.source->stop();
    }
}

// Without a display (and no shared window kept) the app's own preflight check says no: visual reading
// falls back to the platform's accessibility reader, Meet to its roster reader, and nothing is asked
// of the desktop outside a Wayland session.
TEST(SpeakerReading, WithoutADisplayVisualReadingFallsBackToThePlatformsReader)
{
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XDG_SESSION_TYPE");
    SpeakerReading::Environment environment = SpeakerReading::busEnvironment();
    environment.accessibilityTrusted = [] { return true; };
    EXPECT_FALSE(environment.screenCaptureAllowed());
    for (const auto& [platform, kind] : std::vector<std::pair<Platform, const char*>>{{Platform::Zoom, "zoom"},
                                                                                     {Platform::Meet, "roster"}}) {
        SCOPED_TRACE(kind);
        LogCapture log;
        SpeakerReading::Started started = SpeakerReading::start(
            platform, QDateTime::currentDateTimeUtc(), {true, true}, environment, [](const SpeakerActivity&) {},
            [](const QSet<QString>&) {});
        EXPECT_STREQ(readerKind(started.source.get()), kind);
        EXPECT_EQ(started.needsAccessibility, std::optional<bool>(false));
        EXPECT_TRUE(log.messages().filter(QStringLiteral("Window sharing")).isEmpty());
        if (started.source)
            started.source->stop();
    }
}

// In a Wayland session whose bus has no portal, the choice asks for a shared window without waiting
// for it: the call gets Zoom's accessibility reader at once, the failed ask is logged once, and with
// nothing kept the next choice falls back the same way.
TEST(SpeakerReading, InAWaylandSessionWithoutAPortalTheAskFailsAndTheChoiceFallsBack)
{
    qunsetenv("DISPLAY");
    qunsetenv("XDG_SESSION_TYPE");
    qputenv("WAYLAND_DISPLAY", "wayland-nalto-none");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/nalto-bus");
    SpeakerReading::Environment environment = SpeakerReading::busEnvironment();
    environment.accessibilityTrusted = [] { return true; };
    for (int call = 1; call <= 2; ++call) {
        SCOPED_TRACE(call);
        LogCapture log;
        SpeakerReading::Started started = SpeakerReading::start(
            Platform::Zoom, QDateTime::currentDateTimeUtc(), {true, true}, environment, [](const SpeakerActivity&) {},
            [](const QSet<QString>&) {});
        EXPECT_STREQ(readerKind(started.source.get()), "zoom");
        if (started.source)
            started.source->stop();
        QDeadlineTimer waited(std::chrono::seconds(10));
        while (log.messages().filter(QStringLiteral("Window sharing")).isEmpty() && !waited.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(log.messages().filter(QStringLiteral("Window sharing for visual speaker detection unavailable: ")).size(), 1)
            << qPrintable(log.messages().join(u'\n'));
        EXPECT_EQ(platform::screencapture::PortalScreenCast::kept(), nullptr);
    }
}

} // namespace
