#pragma once
// One PipeWire capture stream: the microphone (the default source or a chosen one), a sink's
// monitor, or a stream of ours that other nodes' outputs are linked into. Buffers arrive on
// PipeWire's real-time data thread, in the graph cycle that produced them, wrapped without a copy
// and valid only during the callback; everything else (format, state, rejected buffers) is
// reported on the connection's loop thread.

#include "platform/audio/audio_buffer.h"
#include "platform/audio/pipewire_connection.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace platform::audio {

struct CaptureStreamOptions {
    QString name;               // node.name and media.name
    QString target;             // node name or serial to capture from; empty: the default source
    bool captureSink = false;   // capture a sink's monitor instead of a source
    bool autoconnect = true;    // false: nothing is linked to the stream but what we link ourselves
    uint32_t channels = 0;      // 0: the source's own channel count
    uint32_t rate = 0;          // 0: the graph's rate
    uint32_t latencyFrames = 0; // asked-for frames per buffer at 48 kHz; 0: the server's choice
    QHash<QString, QString> extraProperties;
};

class CaptureStream {
public:
    // On the data thread: must not lock, allocate, log or otherwise block. hostSeconds: the cycle's
    // time on the host clock when the server gave one.
    using BufferHandler = std::function<void(const AudioBuffer& buffer, std::optional<double> hostSeconds)>;
    // A buffer whose memory could not be wrapped: its plane count, channels and bytes (once per
    // such buffer, on the loop thread, soon after it came).
    using RejectHandler = std::function<void(uint32_t planes, uint32_t channels, uint32_t bytes)>;
    using FormatHandler = std::function<void(const AudioFormat& format)>;
    // The stream failed or lost its source (the device went away).
    using BrokenHandler = std::function<void(const QString& why)>;

    struct Handlers {
        BufferHandler buffer;
        RejectHandler reject;
        FormatHandler format;
        BrokenHandler broken;
    };

    CaptureStream(PipeWireConnection& connection, CaptureStreamOptions options, Handlers handlers);
    ~CaptureStream();
    CaptureStream(const CaptureStream&) = delete;
    CaptureStream& operator=(const CaptureStream&) = delete;

    // Connects and waits until the format is agreed (or, with waitForFormat false, until the
    // stream exists on the server). A stream that gets no format within the time reports
    // -ETIMEDOUT.
    brisko::Result<AudioFormat, PipeWireError> start(int timeoutMs = 3000, bool waitForFormat = true);
    // The agreed format, waiting for it up to the given time (a stream that nothing is linked to
    // agrees on none).
    std::optional<AudioFormat> waitForFormat(int timeoutMs);
    // Disconnects; no handler runs after it returns. Safe to repeat.
    void stop();

    // The stream's node id on the server (valid after a successful start).
    uint32_t nodeId() const;

    struct Impl;

private:
    PipeWireConnection& m_connection;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform::audio
