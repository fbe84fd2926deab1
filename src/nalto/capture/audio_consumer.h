#pragma once
// What receives captured audio: the track file writer, the live preview, the self-test counter.
// Buffers of one track arrive in capture order on one thread at a time; the two tracks arrive
// concurrently on different threads, so a consumer of both guards its own state. The timeline has
// no holes (gaps and pauses come as zero-valued buffers), the format may change between buffers,
// and a `remote` buffer borrows the server's memory: a consumer that keeps audio copies it.
// After `finish` for a track, a late buffer of that track may still come and is ignored.

#include "nalto/capture/audio_track.h"
#include "platform/audio/audio_buffer.h"

class AudioConsumer {
public:
    virtual ~AudioConsumer() = default;
    virtual void consume(const platform::audio::AudioBuffer& buffer, AudioTrack track) = 0;
    virtual void finish(AudioTrack track) = 0;
};
