#pragma once
// The fan-out of every captured buffer to the registered consumers, in the order they were added.
// While paused, consumers get zero-filled copies, so paused time becomes silence, not a gap.

#include "nalto/capture/audio_consumer.h"

#include <memory>
#include <mutex>
#include <vector>

class AudioTee {
public:
    // Consumers are kept for the life of the tee; there is no removal.
    void add(std::shared_ptr<AudioConsumer> consumer);

    // Called by the capture sides, never by consumers. The consumers run on the calling thread
    // without the tee's lock held.
    void receive(const platform::audio::AudioBuffer& buffer, AudioTrack track);

    // Delivers `seconds` of silence in the given format on a track, in chunks of one second, so a
    // gap in capture keeps its place on the recording's timeline.
    void receiveSilence(double seconds, const platform::audio::AudioFormat& format, AudioTrack track);

    // Tells every consumer, in order, that a track has ended (the capture sides call it at stop).
    void finish(AudioTrack track);

    void setPaused(bool paused);
    bool paused() const;

    std::vector<std::shared_ptr<AudioConsumer>> consumers() const;

    // The buffer's format and frame length with every sample zero (capacity at least 1); none when
    // it cannot be made.
    static std::optional<platform::audio::AudioBuffer> zeroFilledCopy(const platform::audio::AudioBuffer& buffer);

private:
    using List = std::vector<std::shared_ptr<AudioConsumer>>;
    mutable std::mutex m_lock;
    // Replaced, never changed in place, so a delivery takes its snapshot without allocating.
    std::shared_ptr<const List> m_consumers = std::make_shared<const List>();
    bool m_paused = false;
};
