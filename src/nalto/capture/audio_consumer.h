#pragma once
// What receives captured audio: the track file writer, the live preview, the self-test counter.
// Buffers of one track arrive in capture order on one thread at a time; the two tracks arrive
// concurrently on different threads. Those threads are PipeWire's real-time data threads: `consume`
// and `gap` must not lock, allocate, log or wait, so a consumer hands its work to a thread of its
// own through lock-free state. The timeline has no holes: pauses come as zero-valued buffers and a
// gap in capture as a `gap` of silent frames just before the buffer that follows it. The format may
// change between buffers, and a buffer borrows memory for the call only: a consumer that keeps
// audio copies it. After `finish` for a track, a late buffer of that track may still come and is
// ignored.

#include "nalto/model/audio_track.h"
#include "platform/audio/audio_buffer.h"

#include <cstdint>

class AudioConsumer {
public:
    virtual ~AudioConsumer() = default;
    virtual void consume(const platform::audio::AudioBuffer& buffer, AudioTrack track) = 0;
    // `frames` of silence in `format` (the format of the buffer that follows) that capture missed.
    virtual void gap(uint64_t frames, const platform::audio::AudioFormat& format, AudioTrack track) = 0;
    // Not on a capture thread; may wait.
    virtual void finish(AudioTrack track) = 0;
};
