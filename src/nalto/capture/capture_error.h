#pragma once
// Every capture failure the user or the log sees. A failed audio-server step reads as the step,
// " failed with PipeWire error ", the error's number and text, and "."
// ("Creating tap stream failed with PipeWire error -2 (No such file or directory)."); other
// failures (no microphone, a file that cannot be written) carry their own whole sentence.

#include "platform/audio/pipewire_connection.h"

#include <QString>

struct CaptureError {
    // Where no server status exists because a format or converter cannot be made.
    static constexpr int unsupportedFormat = 1718449215; // 'fmt?'

    int status = 0;
    QString step;
    QString reason;   // the server's text for the status, may be empty
    QString sentence; // set for failures that are not a server step

    static CaptureError atStep(const QString& step, int status, const QString& reason = {})
    {
        return CaptureError{status, step, reason, {}};
    }
    static CaptureError fromPipeWire(const QString& step, const platform::audio::PipeWireError& e)
    {
        return CaptureError{e.number, step, e.text, {}};
    }
    static CaptureError plain(const QString& sentence) { return CaptureError{0, {}, {}, sentence}; }

    QString description() const;
};
