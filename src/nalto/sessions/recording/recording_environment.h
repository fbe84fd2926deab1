#pragma once
// What a recording reaches outside the app's own objects: the microphone check, the choice of what to
// capture, the recorder's devices and clock, the notice shown while it records, the speaker readers and
// the live engine. The app gives the real ones; tests give theirs (a private audio server, a tap that
// fails to open, a notification server of their own).

#include "base/result.h"
#include "nalto/capture/audio_process.h"
#include "nalto/capture/audio_recorder.h"
#include "nalto/capture/capture_clock.h"
#include "nalto/sessions/recording/recording_preview.h"
#include "nalto/sessions/recording/speaker_reading.h"
#include "nalto/system/microphone_access.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

struct RecordingEnvironment {
    // Both wait for the audio server: called on a worker thread.
    std::function<brisko::Status<PermissionsError>()> microphoneAccess = [] {
        return requestMicrophoneAccess();
    };
    std::function<CaptureTarget()> captureTarget = &CaptureTarget::current;
    // The audio server's processes for the automatic-recording poll; called on a worker thread.
    std::function<brisko::Result<std::vector<AudioProcess>, CaptureError>()> listProcesses = &AudioProcess::all;

    AudioRecorder::Options recorder;
    std::shared_ptr<CaptureClock> clock = std::make_shared<HostClock>();

    // The notice while a recording runs ("recording-notice"), posted after a start when the
    // "recordingReminder" setting is on, and taken off the screen by the stop; none shows nothing.
    std::function<void(bool automatic, const std::optional<QString>& appName)> postNotice;
    std::function<void()> removeNotice;

    // The meeting's performance data and the diagnostics activity label: the app hands in the shared
    // collector's calls and the hub's label; none measures nothing.
    struct Measuring {
        std::function<void(const QUuid& meeting, const CaptureTarget& target)> beginRecording;
        // The recording now taps another meeting app.
        std::function<void(const QUuid& meeting, const CaptureTarget& target)> noteSource;
        std::function<void(const QUuid& meeting)> endRecording;
        std::function<void(const QString& label)> activity; // "recording", "idle"
        // Whether the collector measures now, and the note of the live engine that serves a meeting's
        // preview language (the app looks the engine up and notes it when there is one).
        std::function<bool()> active;
        std::function<void(const Locale& locale, const QUuid& meeting)> noteLiveEngine;
    };
    Measuring measuring;

    // The speaker readers over the accessibility bus and the display; `accessibilityTrusted` and, with
    // visual reading on, `screenCaptureAllowed` are asked on a worker thread while capture starts.
    SpeakerReading::Environment speakers = SpeakerReading::busEnvironment();
    // The live engine; without `makeLanguage` no live preview is made.
    RecordingPreview::Environment preview{{}, RecordingPreview::systemRegion(), std::make_shared<SteadyDetectorClock>()};
};

namespace RecordingNotice {

inline constexpr const char* identifier = "recording-notice";

// "Nalto started transcribing <app>" ("this call" without one) for a recording that started by
// itself, "Nalto is transcribing" for one started by hand.
QString title(bool automatic, const std::optional<QString>& appName);
QString body();

} // namespace RecordingNotice
