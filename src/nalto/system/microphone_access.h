#pragma once
// Microphone access before a recording. A desktop session without a sandbox has no per-app
// microphone permission: access is granted when the audio server lets the app open an audio
// source, and refused when it does not (a sandbox without the microphone permission).

#include "base/result.h"
#include "platform/audio/pipewire_connection.h"

#include <QString>

#include <functional>

struct PermissionsError {
    enum class Kind { microphoneDenied };
    Kind kind = Kind::microphoneDenied;
    // What the audio server said, for the log.
    platform::audio::PipeWireError refusal;

    QString description() const;
};

// Opens the default audio source and closes it again; a failure is the server's refusal.
using MicrophoneProbe = std::function<brisko::Status<platform::audio::PipeWireError>()>;
MicrophoneProbe pipeWireMicrophoneProbe();

// Asks the audio server for the microphone: granted, or `microphoneDenied`. Waits for the server
// (a few seconds at most), so callers run it off the main thread, before capture starts.
brisko::Status<PermissionsError> requestMicrophoneAccess(const MicrophoneProbe& probe = pipeWireMicrophoneProbe());
