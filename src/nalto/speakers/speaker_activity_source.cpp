#include "nalto/speakers/speaker_activity_source.h"

namespace {

bool hasWindowProfile(Platform platform)
{
    return platform == Platform::Zoom || platform == Platform::Meet;
}

} // namespace

SpeakerReaderChoice chooseSpeakerReader(Platform platform, bool speakerNames, bool visualSpeakers,
                                        bool screenCaptureAllowed)
{
    if (!speakerNames)
        return {};
    if (visualSpeakers && screenCaptureAllowed && hasWindowProfile(platform))
        return {SpeakerReader::visual, platform};
    switch (platform) {
    case Platform::SlackHuddle:
        return {SpeakerReader::slackHuddle, std::nullopt};
    case Platform::Zoom:
        return {SpeakerReader::zoom, std::nullopt};
    case Platform::Meet:
        return {SpeakerReader::tileRoster, Platform::Meet};
    case Platform::Unknown:
        break;
    }
    return {};
}
