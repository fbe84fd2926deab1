#pragma once
// One PipeWire playback stream to the default sink that plays a piece of decoded audio held in memory
// once through. The samples are handed over whole before the start; on PipeWire's real-time data
// thread the process callback only copies the next frames out of them (no lock, allocation or log).
// Once the last frame has been played out (the stream drained), or the stream broke, the piece counts
// as finished.

#include "base/result.h"
#include "platform/audio/pipewire_connection.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::audio {

struct PlaybackStreamOptions {
    QString name;      // node.name and media.name
    QString target;    // node name or serial to play to; empty: the default sink
    double rate = 0;   // the samples' rate, frames per second
    uint32_t channels = 1;
};

class PlaybackStream {
public:
    // `samples`: float frames, interleaved by channel.
    PlaybackStream(PipeWireConnection& connection, PlaybackStreamOptions options, std::vector<float> samples);
    ~PlaybackStream();
    PlaybackStream(const PlaybackStream&) = delete;
    PlaybackStream& operator=(const PlaybackStream&) = delete;

    // Connects the stream and returns without waiting for the first cycle.
    brisko::Status<PipeWireError> start();
    // Every frame played out, or the stream failed or was stopped.
    bool finished() const;
    // Disconnects at once; no callback runs after it returns. Safe to repeat.
    void stop();

    // The stream's node id on the server once it exists there.
    uint32_t nodeId() const;

    struct Impl;

private:
    PipeWireConnection& m_connection;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform::audio
