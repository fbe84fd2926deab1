#pragma once
// For the meeting page's tests of a call recorded while the app may read neither the accessibility
// tree nor the screen: a Zoom call on engines that capture nothing, on a manual clock.

#include "capture_fixture.h"
#include "nalto/capture/mic_recorder.h"
#include "nalto/capture/process_tap_recorder.h"
#include "nalto/sessions/recording/recording_environment.h"
#include "nalto/speakers/speaker_activity_source.h"
#include "nalto/system/microphone_access.h"

#include <memory>
#include <vector>

inline RecordingEnvironment untrustedRecording()
{
    RecordingEnvironment env;
    env.microphoneAccess = [] { return brisko::Status<PermissionsError>(); };
    env.captureTarget = [] { return CaptureTarget::processes({41}, capturetest::meetingApp("Zoom")); };
    env.clock = std::make_shared<capturetest::ManualClock>();
    env.recorder.mic.openEngine = [](MicRecorder&, uint64_t) -> brisko::Result<std::unique_ptr<MicEngine>, CaptureError> {
        return std::make_unique<MicEngine>();
    };
    env.recorder.tap.openTap = [](ProcessTapRecorder&,
                                  const CaptureTarget&) -> brisko::Result<std::unique_ptr<TapEngine>, CaptureError> {
        return std::make_unique<TapEngine>();
    };
    env.recorder.tap.listProcesses = [] { return brisko::Result<std::vector<AudioProcess>, CaptureError>({}); };
    env.speakers.accessibilityTrusted = [] { return false; };
    env.speakers.screenCaptureAllowed = [] { return false; };
    env.speakers.makeReader = [](const SpeakerReaderChoice&) -> std::unique_ptr<SpeakerActivitySource> { return nullptr; };
    return env;
}
