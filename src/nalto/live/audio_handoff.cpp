#include "nalto/live/audio_handoff.h"

#include <cmath>

using platform::audio::AudioBuffer;
using platform::audio::AudioFormat;
using platform::audio::SampleType;

std::optional<AudioBuffer> AudioHandoff::Chunk::buffer() const
{
    if (frames == 0 || !samples)
        return std::nullopt;
    const AudioFormat format{sampleRate, channels, SampleType::Float32, true};
    const AudioBuffer::Plane plane{const_cast<float*>(samples), uint32_t(frames * channels * sizeof(float))};
    return AudioBuffer::borrow(format, &plane, 1, frames);
}

AudioHandoff::AudioHandoff(uint32_t slotCount)
    : m_count(std::max(slotCount, 1u))
    , m_samples(new float[size_t(m_count) * slotSamples])
    , m_slots(new Slot[m_count])
{
    for (uint32_t i = 0; i < m_count; ++i)
        m_slots[i].samples = m_samples.get() + size_t(i) * slotSamples;
}

void AudioHandoff::write(const AudioBuffer& buffer)
{
    const uint32_t frames = buffer.frameLength();
    const AudioFormat& format = buffer.format();
    const double rate = format.sampleRate;
    if (frames == 0 || !std::isfinite(rate) || rate <= 0 || format.channels == 0 || format.channels > slotSamples
        || buffer.planeCount() == 0)
        return;
    if (m_finished.load(std::memory_order_relaxed))
        return;
    const uint32_t perSlot = slotSamples / format.channels;
    for (uint32_t done = 0; done < frames;) {
        const uint64_t head = m_head.load(std::memory_order_relaxed);
        if (head - m_tail.load(std::memory_order_acquire) >= m_count) {
            // The reader is behind by every slot: what is left of the buffer becomes silence.
            const uint32_t lost = frames - done;
            m_dropped.fetch_add(lost, std::memory_order_relaxed);
            m_droppedSeconds.store(m_droppedSeconds.load(std::memory_order_relaxed) + lost / rate,
                                   std::memory_order_relaxed);
            m_pendingGap += lost / rate;
            return;
        }
        Slot& slot = m_slots[head % m_count];
        const uint32_t count = std::min(perSlot, frames - done);
        buffer.copyInterleavedFloats(slot.samples, done, count);
        slot.gapBefore = m_pendingGap;
        slot.sampleRate = rate;
        slot.channels = format.channels;
        slot.frames = count;
        slot.first = done == 0;
        slot.last = done + count == frames;
        m_pendingGap = 0;
        m_head.store(head + 1, std::memory_order_release);
        done += count;
    }
}

void AudioHandoff::writeGap(double seconds)
{
    if (std::isfinite(seconds) && seconds > 0)
        m_pendingGap += seconds;
}

void AudioHandoff::finish()
{
    if (m_finished.load(std::memory_order_relaxed))
        return;
    m_finishAt.store(m_head.load(std::memory_order_acquire), std::memory_order_relaxed);
    m_finished.store(true, std::memory_order_release);
}

bool AudioHandoff::finishedAndRead() const
{
    return m_finished.load(std::memory_order_acquire)
           && m_tail.load(std::memory_order_relaxed) >= m_finishAt.load(std::memory_order_relaxed);
}

double AudioHandoff::droppedSeconds() const
{
    return m_droppedSeconds.load(std::memory_order_relaxed);
}
