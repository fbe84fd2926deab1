#pragma once
// One track's captured audio on its way from the capture thread that delivers it to the one thread
// that reads it: a ring of slots allocated up front, each holding up to `slotSamples` interleaved
// float samples of one stretch of audio. The writer never locks, allocates, logs or waits: a buffer
// is copied into free slots (split when it is longer than one) and published with an atomic index.
// When the reader has fallen so far behind that no slot is free, the rest of the buffer is dropped
// and counted, and its length comes to the reader as silence before the next slot, so the track's
// clock stays true. A gap in capture travels the same way. `finish` marks the end from another
// thread; a buffer written after it is never read.

#include "platform/audio/audio_buffer.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

class AudioHandoff {
public:
    static constexpr uint32_t slotSamples = 8192;
    // 64 slots: about five seconds of 48 kHz stereo in the buffers PipeWire hands out.
    static constexpr uint32_t defaultSlots = 64;

    // What the reader gets of one slot.
    struct Chunk {
        double gapBefore = 0;   // seconds of silence just before the samples
        double sampleRate = 0;
        uint32_t channels = 0;
        uint32_t frames = 0;
        const float* samples = nullptr; // interleaved; valid during the reader's call only
        // Where the chunk lies in the buffer it came from: a buffer longer than a slot comes in
        // several, and one cut short by a full ring has no last chunk.
        bool first = true;
        bool last = true;

        // A buffer over `samples` (interleaved 32-bit floats), none when the chunk holds no frames.
        std::optional<platform::audio::AudioBuffer> buffer() const;
    };

    explicit AudioHandoff(uint32_t slotCount = defaultSlots);
    AudioHandoff(const AudioHandoff&) = delete;
    AudioHandoff& operator=(const AudioHandoff&) = delete;

    // The writer, on the track's capture thread. A buffer without frames, with a sample rate that is
    // not a positive finite number, or with channels that do not fit a slot is ignored.
    void write(const platform::audio::AudioBuffer& buffer);
    // `seconds` of the track that capture missed, just before the next buffer.
    void writeGap(double seconds);

    // The track ends here; any thread once its capture has stopped.
    void finish();

    // The reader, on its one thread: hands each published slot to `take` in order and frees it.
    // Returns how many slots it read.
    template <typename Take>
    uint32_t read(Take&& take)
    {
        // The written index first: whatever it counts was written before a finish seen after it.
        const uint64_t head = m_head.load(std::memory_order_acquire);
        uint64_t end = head;
        if (m_finished.load(std::memory_order_acquire))
            end = std::min(head, m_finishAt.load(std::memory_order_relaxed));
        uint64_t tail = m_tail.load(std::memory_order_relaxed);
        const uint64_t first = tail;
        for (; tail < end; ++tail) {
            const Slot& slot = m_slots[tail % m_count];
            take(Chunk{slot.gapBefore, slot.sampleRate, slot.channels, slot.frames, slot.samples, slot.first, slot.last});
            m_tail.store(tail + 1, std::memory_order_release);
        }
        return uint32_t(tail - first);
    }
    // The end was marked and every slot before it has been read.
    bool finishedAndRead() const;

    // Frames the writer dropped because no slot was free.
    uint64_t droppedFrames() const { return m_dropped.load(std::memory_order_relaxed); }
    // Seconds the writer dropped because no slot was free.
    double droppedSeconds() const;

private:
    struct Slot {
        double gapBefore = 0;
        double sampleRate = 0;
        uint32_t channels = 0;
        uint32_t frames = 0;
        float* samples = nullptr;
        bool first = true;
        bool last = true;
    };

    const uint32_t m_count;
    std::unique_ptr<float[]> m_samples; // m_count × slotSamples
    std::unique_ptr<Slot[]> m_slots;

    // Slots written and read since the start; the writer owns the first, the reader the second.
    alignas(64) std::atomic<uint64_t> m_head{0};
    alignas(64) std::atomic<uint64_t> m_tail{0};
    alignas(64) std::atomic<uint64_t> m_dropped{0};
    std::atomic<double> m_droppedSeconds{0}; // written by the writer only
    std::atomic<uint64_t> m_finishAt{0};
    std::atomic<bool> m_finished{false};
    double m_pendingGap = 0; // the writer's own: silence owed to the next slot
};
