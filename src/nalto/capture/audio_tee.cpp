#include "nalto/capture/audio_tee.h"

#include <algorithm>
#include <cmath>
#include <limits>

using platform::audio::AudioBuffer;
using platform::audio::AudioFormat;

namespace {

// 64 KiB of zeros in read-only memory: any write through a borrowed silent buffer faults.
alignas(64) const std::byte silentBlock[65536] = {};

} // namespace

AudioTee::~AudioTee()
{
    for (Node* n = m_head.load(); n;) {
        Node* next = n->next.load();
        delete n;
        n = next;
    }
}

void AudioTee::add(std::shared_ptr<AudioConsumer> consumer)
{
    auto* node = new Node;
    node->consumer = std::move(consumer);
    std::lock_guard guard(m_addLock);
    if (m_tail)
        m_tail->next.store(node, std::memory_order_release);
    else
        m_head.store(node, std::memory_order_release);
    m_tail = node;
}

std::vector<std::shared_ptr<AudioConsumer>> AudioTee::consumers() const
{
    std::vector<std::shared_ptr<AudioConsumer>> list;
    for (Node* n = m_head.load(std::memory_order_acquire); n; n = n->next.load(std::memory_order_acquire))
        list.push_back(n->consumer);
    return list;
}

void AudioTee::setPaused(bool paused)
{
    m_paused.store(paused, std::memory_order_relaxed);
}

bool AudioTee::paused() const
{
    return m_paused.load(std::memory_order_relaxed);
}

std::optional<AudioBuffer> AudioTee::silence(const AudioFormat& format, uint32_t frames)
{
    const uint32_t planes = format.interleaved ? 1 : format.channels;
    if (format.channels == 0 || planes > AudioBuffer::maxPlanes)
        return std::nullopt;
    std::array<AudioBuffer::Plane, AudioBuffer::maxPlanes> zeros{};
    for (uint32_t i = 0; i < planes; ++i)
        zeros[i] = {const_cast<std::byte*>(silentBlock), uint32_t(sizeof silentBlock)};
    const uint64_t planeFrameBytes = uint64_t(format.bytesPerSample()) * (format.interleaved ? format.channels : 1);
    const uint64_t fit = sizeof silentBlock / planeFrameBytes;
    if (fit == 0)
        return std::nullopt;
    return AudioBuffer::borrow(format, zeros.data(), planes, uint32_t(std::min<uint64_t>(frames, fit)));
}

void AudioTee::receive(const AudioBuffer& buffer, AudioTrack track)
{
    Node* const first = m_head.load(std::memory_order_acquire);
    if (!first)
        return;
    auto deliver = [&](const AudioBuffer& b) {
        for (Node* n = first; n; n = n->next.load(std::memory_order_acquire))
            n->consumer->consume(b, track);
    };
    if (!m_paused.load(std::memory_order_relaxed)) {
        deliver(buffer);
        return;
    }
    const uint32_t total = buffer.frameLength();
    uint32_t done = 0;
    do {
        const auto zeros = silence(buffer.format(), total - done);
        if (!zeros)
            return;
        deliver(*zeros);
        done += zeros->frameLength();
    } while (done < total);
}

void AudioTee::receiveGap(double seconds, const AudioFormat& format, AudioTrack track)
{
    const uint64_t frames = gapFrames(seconds, format.sampleRate);
    if (frames == 0)
        return;
    for (Node* n = m_head.load(std::memory_order_acquire); n; n = n->next.load(std::memory_order_acquire))
        n->consumer->gap(frames, format, track);
}

void AudioTee::finish(AudioTrack track)
{
    for (const auto& c : consumers())
        c->finish(track);
}

uint64_t AudioTee::gapFrames(double seconds, double rate)
{
    if (!(seconds > 0) || !(rate > 0))
        return 0;
    double product = rate * seconds;
    if (std::fabs(product - std::round(product)) < 1e-6)
        product = std::round(product);
    const double wanted = std::trunc(product);
    constexpr uint32_t most = std::numeric_limits<uint32_t>::max();
    return wanted >= double(most) ? most : uint64_t(wanted);
}
