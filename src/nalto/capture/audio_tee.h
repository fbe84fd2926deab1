#pragma once
// The fan-out of every captured buffer to the registered consumers, in the order they were added.
// While paused, consumers get zero-valued buffers of the same shape, so paused time becomes
// silence, not a gap. Delivery runs on the capture threads and is wait-free: the consumer list only
// grows and is published with atomics, the paused flag is an atomic, and silence borrows one block
// of zeros that every caller shares.

#include "nalto/capture/audio_consumer.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class AudioTee {
public:
    AudioTee() = default;
    ~AudioTee();
    AudioTee(const AudioTee&) = delete;
    AudioTee& operator=(const AudioTee&) = delete;

    // Consumers are kept for the life of the tee; there is no removal. Not from a capture thread.
    void add(std::shared_ptr<AudioConsumer> consumer);

    // Called by the capture sides, never by consumers; the consumers run on the calling thread.
    void receive(const platform::audio::AudioBuffer& buffer, AudioTrack track);
    // Tells the consumers that `seconds` of the track are missing just before the next buffer, in
    // that buffer's format; the consumers fill it (the file writer writes it on its own thread).
    void receiveGap(double seconds, const platform::audio::AudioFormat& format, AudioTrack track);

    // Tells every consumer, in order, that a track has ended (the capture sides call it at stop).
    void finish(AudioTrack track);

    void setPaused(bool paused);
    bool paused() const;

    std::vector<std::shared_ptr<AudioConsumer>> consumers() const;

    // The whole frames of `seconds` at `rate`: fractions of a frame are dropped, but not the last
    // frame of a product like 48000 × 2.3 that binary floating point puts a hair below the whole
    // number. A gap beyond a 32-bit frame count (about a day at 48 kHz) is that count; nothing or not
    // a number is 0.
    static uint64_t gapFrames(double seconds, double rate);
    // Up to `frames` frames (at least one frame's room even for 0) of silence in `format`, borrowing
    // a shared block of zeros that is never written; none when not one frame of the format fits it.
    static std::optional<platform::audio::AudioBuffer> silence(const platform::audio::AudioFormat& format,
                                                                uint32_t frames);

private:
    struct Node {
        std::shared_ptr<AudioConsumer> consumer;
        std::atomic<Node*> next{nullptr};
    };
    std::atomic<Node*> m_head{nullptr};
    mutable std::mutex m_addLock; // serialises adders; never taken on a capture thread
    Node* m_tail = nullptr;
    std::atomic<bool> m_paused{false};
};
