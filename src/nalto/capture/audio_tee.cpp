#include "nalto/capture/audio_tee.h"

using platform::audio::AudioBuffer;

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
