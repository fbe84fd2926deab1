#include "nalto/sessions/recording/speaker_reading.h"

#include "base/log.h"
#include "nalto/capture/meeting_profiles.h"
#include "nalto/speakers/accessibility_tree.h"
#include "nalto/speakers/speaker_readers.h"
#include "nalto/speakers/visual_speaker_source.h"
#include "platform/screencapture/portal_screen_cast.h"
#include "platform/screencapture/screen_capture.h"

namespace SpeakerReading {

namespace {

// Runs on by itself once its task is dropped; the flag keeps a second dialog from opening meanwhile.
QCoro::Task<> askForCapture(MeetingPlatformProfile profile, std::shared_ptr<bool> asking)
{
    (void)co_await VisualSpeakerSource::prepareCapture(std::move(profile));
    *asking = false;
}

} // namespace

Started start(Platform platform, const QDateTime& since, const Settings& settings, const Environment& environment,
              SpeakerActivitySource::ActivityCallback onActivity, SpeakerActivitySource::RosterCallback onRoster)
{
    if (!settings.speakerNames)
        return {};
    if (settings.visualSpeakers && environment.prepareCapture)
        environment.prepareCapture(platform);
    const bool capture = settings.visualSpeakers && environment.screenCaptureAllowed();
    const SpeakerReaderChoice choice = chooseSpeakerReader(platform, settings.speakerNames, settings.visualSpeakers,
                                                           capture);
    if (choice.reader == SpeakerReader::none)
        return {};

    Started result;
    result.needsAccessibility = !environment.accessibilityTrusted();
    if (*result.needsAccessibility)
        qCCritical(Log::speakers(), "Accessibility not granted; speakers won't be named on this %s call",
                   qUtf8Printable(rawValue(platform)));
    result.source = environment.makeReader ? environment.makeReader(choice) : nullptr;
    if (result.source)
        result.source->start(since, std::move(onActivity), std::move(onRoster));
    return result;
}

Environment busEnvironment()
{
    const auto tree = std::make_shared<AtspiTree>();
    const auto asking = std::make_shared<bool>(false);
    return {&platform::screencapture::ScreenCapture::allowed, [tree] { return tree->trusted(); },
            [tree](const SpeakerReaderChoice& choice) { return makeReader(choice, tree); },
            [tree, asking](Platform platform) {
                // Elsewhere the display alone decides and nothing is asked.
                if (*asking || !platform::screencapture::PortalScreenCast::waylandSession())
                    return;
                if (auto profile = meetingPlatformProfile(platform, tree)) {
                    *asking = true;
                    (void)askForCapture(std::move(*profile), asking);
                }
            }};
}

std::unique_ptr<SpeakerActivitySource> makeReader(const SpeakerReaderChoice& choice,
                                                  std::shared_ptr<AccessibilityTree> tree)
{
    switch (choice.reader) {
    case SpeakerReader::zoom:
        return std::make_unique<ZoomSpeakerReader>(tree, meetingAppNamed(QStringLiteral("Zoom")));
    case SpeakerReader::slackHuddle:
        return std::make_unique<SlackHuddleReader>(tree, meetingAppNamed(QStringLiteral("Slack")));
    case SpeakerReader::tileRoster:
        if (auto profile = meetingPlatformProfile(choice.profile.value_or(Platform::Meet), tree))
            return std::make_unique<TileRosterSource>(tree, std::move(*profile));
        return nullptr;
    case SpeakerReader::visual:
        if (!choice.profile)
            return nullptr;
        if (auto profile = meetingPlatformProfile(*choice.profile, tree))
            return std::make_unique<VisualSpeakerSource>(std::move(*profile));
        return nullptr;
    case SpeakerReader::none:
        break;
    }
    return nullptr;
}

} // namespace SpeakerReading
