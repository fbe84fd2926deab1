// Which reader of who is speaking a recording starts.
#include "nalto/speakers/speaker_activity_source.h"

#include <gtest/gtest.h>

namespace {

TEST(SpeakerReaderChoice, FollowsTheSettingsThePlatformAndCaptureAccess)
{
    struct Case {
        Platform platform;
        bool speakerNames;
        bool visualSpeakers;
        bool captureAllowed;
        SpeakerReaderChoice expected;
    };
    const SpeakerReaderChoice none{};
    const std::vector<Case> cases{
        {Platform::Zoom, false, true, true, none},
        {Platform::SlackHuddle, false, false, false, none},
        {Platform::Zoom, true, true, true, {SpeakerReader::visual, Platform::Zoom}},
        {Platform::Meet, true, true, true, {SpeakerReader::visual, Platform::Meet}},
        {Platform::Zoom, true, true, false, {SpeakerReader::zoom, std::nullopt}},
        {Platform::Meet, true, true, false, {SpeakerReader::tileRoster, Platform::Meet}},
        {Platform::Zoom, true, false, true, {SpeakerReader::zoom, std::nullopt}},
        {Platform::Meet, true, false, true, {SpeakerReader::tileRoster, Platform::Meet}},
        {Platform::SlackHuddle, true, true, true, {SpeakerReader::slackHuddle, std::nullopt}},
        {Platform::SlackHuddle, true, false, false, {SpeakerReader::slackHuddle, std::nullopt}},
        {Platform::Unknown, true, true, true, none},
        {Platform::Unknown, true, false, false, none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseSpeakerReader(c.platform, c.speakerNames, c.visualSpeakers, c.captureAllowed), c.expected)
            << qPrintable(rawValue(c.platform)) << " names " << c.speakerNames << " visual " << c.visualSpeakers
            << " capture " << c.captureAllowed;
}

} // namespace
