#pragma once
// One recording's capture: the tee, the track file writer, the microphone and the meeting app's
// audio, started and stopped in a fixed order. While recording it tells whether the other side
// has been silent; at stop it returns the first write failure and the warnings stored with the
// meeting.

#include "base/result.h"
#include "nalto/capture/audio_file_writer.h"
#include "nalto/capture/audio_tee.h"
#include "nalto/capture/mic_recorder.h"
#include "nalto/capture/process_tap_recorder.h"

#include <memory>
#include <optional>

class AudioRecorder {
public:
    struct Options {
        MicRecorder::Options mic;
        ProcessTapRecorder::Options tap;
    };

    // micPath and remotePath are "mic.caf" and "remote.caf" in the meeting's folder; `clock` is the
    // recording's time for both tracks and outlives the recorder.
    AudioRecorder(const QString& micPath, const QString& remotePath, CaptureClock& clock, Options options = {});

    // The microphone first, then the tap; a tap failure stops the microphone and is returned.
    brisko::Status<CaptureError> start(const CaptureTarget& target);

    // A meeting-app tap that has run for a minute with under 2 s of audible sound.
    bool remoteIsSilent() const;

    struct Stopped {
        std::optional<CaptureError> writeFailure;
        std::optional<QString> micWarning;
        std::optional<QString> remoteWarning;
    };
    Stopped stop();

    // The live preview registers here; pause and resume set the tee's paused flag.
    AudioTee& tee() { return *m_tee; }
    MicRecorder& mic() { return *m_mic; }
    ProcessTapRecorder& tap() { return *m_tap; }
    AudioFileWriter& writer() { return *m_writer; }

    // The warning for a call in which almost nothing came from the other people.
    static std::optional<QString> remoteWarning(const std::optional<QString>& appName, bool micHeardSignal,
                                                double duration, double remoteAudible);

private:
    CaptureClock& m_clock;
    std::unique_ptr<AudioTee> m_tee;
    std::shared_ptr<AudioFileWriter> m_writer;
    std::unique_ptr<MicRecorder> m_mic;
    std::unique_ptr<ProcessTapRecorder> m_tap;
    std::optional<CaptureTarget> m_target;
    std::optional<double> m_startedAt;
};
