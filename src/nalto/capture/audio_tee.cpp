#include "nalto/capture/audio_tee.h"

#include <algorithm>
#include <cmath>
#include <limits>

using platform::audio::AudioBuffer;
using platform::audio::AudioFormat;

void AudioTee::add(std::shared_ptr<AudioConsumer> consumer)
{
    std::lock_guard guard(m_lock);
    auto list = std::make_shared<List>(*m_consumers);
    list->push_back(std::move(consumer));
    m_consumers = std::move(list);
}

std::vector<std::shared_ptr<AudioConsumer>> AudioTee::consumers() const
{
    std::lock_guard guard(m_lock);
    return *m_consumers;
}

void AudioTee::setPaused(bool paused)
{
    std::lock_guard guard(m_lock);
    m_paused = paused;
}

bool AudioTee::paused() const
{
    std::lock_guard guard(m_lock);
    return m_paused;
}

std::optional<AudioBuffer> AudioTee::zeroFilledCopy(const AudioBuffer& buffer)
{
    const uint32_t frames = buffer.frameLength();
    auto copy = AudioBuffer::make(buffer.format(), frames == 0 ? 1 : frames);
    if (copy)
        copy->setFrameLength(frames); // storage of a new buffer starts zeroed
    return copy;
}

void AudioTee::receive(const AudioBuffer& buffer, AudioTrack track)
{
    bool paused = false;
    std::shared_ptr<const List> consumers;
    {
        std::lock_guard guard(m_lock);
        if (m_consumers->empty())
            return;
        paused = m_paused;
        consumers = m_consumers;
    }
    if (paused) {
        const auto silence = zeroFilledCopy(buffer);
        if (!silence)
            return;
        for (const auto& c : *consumers)
            c->consume(*silence, track);
        return;
    }
    for (const auto& c : *consumers)
        c->consume(buffer, track);
}

void AudioTee::finish(AudioTrack track)
{
    for (const auto& c : consumers())
        c->finish(track);
}

void AudioTee::receiveSilence(double seconds, const AudioFormat& format, AudioTrack track)
{
    // A gap beyond a 32-bit frame count (about a day at 48 kHz) is filled up to that count.
    // Fractions of a frame are dropped, but not the last frame of a product like 48000 × 2.3 that
    // binary floating point puts a hair below the whole number.
    double product = format.sampleRate * seconds;
    if (std::fabs(product - std::round(product)) < 1e-6)
        product = std::round(product);
    const double wanted = std::trunc(product);
    uint32_t frames = wanted >= double(std::numeric_limits<uint32_t>::max()) ? std::numeric_limits<uint32_t>::max()
                                                                              : uint32_t(wanted);
    const uint32_t chunk = uint32_t(format.sampleRate);
    if (chunk == 0)
        return;
    while (frames > 0) {
        const uint32_t n = std::min(frames, chunk);
        auto silence = AudioBuffer::make(format, n);
        if (!silence)
            return;
        silence->setFrameLength(n);
        receive(*silence, track);
        frames -= n;
    }
}
