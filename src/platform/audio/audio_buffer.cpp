#include "platform/audio/audio_buffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace platform::audio {

bool AudioFormat::operator==(const AudioFormat& other) const
{
    return sampleRate == other.sampleRate && channels == other.channels && sampleType == other.sampleType &&
           (interleaved == other.interleaved || channels == 1);
}

QString AudioFormat::description() const
{
    return QStringLiteral("%1 Hz, %2 ch, %3, %4")
        .arg(sampleRate)
        .arg(channels)
        .arg(sampleType == SampleType::Float32 ? QStringLiteral("Float32") : QStringLiteral("Int16"))
        .arg(interleaved ? QStringLiteral("interleaved") : QStringLiteral("deinterleaved"));
}

uint32_t AudioBuffer::bytesPerFrameOfPlane() const
{
    return m_format.bytesPerSample() * (m_format.interleaved ? m_format.channels : 1);
}

std::optional<AudioBuffer> AudioBuffer::make(const AudioFormat& format, uint32_t capacity)
{
    if (format.channels == 0 || !(format.sampleRate > 0))
        return std::nullopt;
    const uint32_t planes = format.interleaved ? 1 : format.channels;
    if (planes > maxPlanes)
        return std::nullopt;
    AudioBuffer buffer;
    buffer.m_format = format;
    buffer.m_capacity = capacity;
    buffer.m_planeCount = planes;
    const uint64_t planeBytes = uint64_t(capacity) * buffer.bytesPerFrameOfPlane();
    if (planeBytes > std::numeric_limits<uint32_t>::max() || planeBytes * planes > (uint64_t(1) << 32))
        return std::nullopt;
    try {
        buffer.m_storage.assign(planeBytes * planes, std::byte{0});
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    for (uint32_t i = 0; i < planes; ++i)
        buffer.m_planes[i] = {buffer.m_storage.data() + i * planeBytes, uint32_t(planeBytes)};
    return buffer;
}

std::optional<AudioBuffer> AudioBuffer::borrow(const AudioFormat& format, const Plane* planes, uint32_t planeCount,
                                               uint32_t frames)
{
    const uint32_t expected = format.interleaved ? 1 : format.channels;
    if (format.channels == 0 || planeCount != expected || planeCount > maxPlanes)
        return std::nullopt;
    AudioBuffer buffer;
    buffer.m_format = format;
    buffer.m_planeCount = planeCount;
    const uint32_t frameBytes = buffer.bytesPerFrameOfPlane();
    uint32_t capacity = std::numeric_limits<uint32_t>::max();
    for (uint32_t i = 0; i < planeCount; ++i) {
        if (!planes[i].data)
            return std::nullopt;
        buffer.m_planes[i] = planes[i];
        capacity = std::min(capacity, planes[i].byteSize / frameBytes);
    }
    if (frames > capacity)
        return std::nullopt;
    buffer.m_capacity = capacity;
    buffer.m_length = frames;
    return buffer;
}

std::optional<AudioBuffer> AudioBuffer::copy(const AudioBuffer& source)
{
    AudioBuffer buffer;
    buffer.m_format = source.m_format;
    buffer.m_capacity = source.m_length;
    buffer.m_length = source.m_length;
    buffer.m_planeCount = source.m_planeCount;
    const uint64_t planeBytes = uint64_t(source.m_length) * source.bytesPerFrameOfPlane();
    if (planeBytes > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    try {
        buffer.m_storage.resize(planeBytes * source.m_planeCount);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    for (uint32_t i = 0; i < source.m_planeCount; ++i) {
        std::byte* data = buffer.m_storage.data() + i * planeBytes;
        buffer.m_planes[i] = {data, uint32_t(planeBytes)};
        const uint32_t bytes = std::min(uint32_t(planeBytes), source.m_planes[i].byteSize);
        if (bytes > 0 && source.m_planes[i].data)
            std::memcpy(data, source.m_planes[i].data, bytes);
    }
    return buffer;
}

const float* AudioBuffer::floatChannel(uint32_t channel, uint32_t* stride) const
{
    return const_cast<AudioBuffer*>(this)->mutableFloatChannel(channel, stride);
}

float* AudioBuffer::mutableFloatChannel(uint32_t channel, uint32_t* stride)
{
    if (!hasFloatData() || channel >= m_format.channels)
        return nullptr;
    if (m_format.interleaved) {
        *stride = m_format.channels;
        return static_cast<float*>(m_planes[0].data) + channel;
    }
    *stride = 1;
    return static_cast<float*>(m_planes[channel].data);
}

void AudioBuffer::copyInterleavedFloats(float* out) const
{
    copyInterleavedFloats(out, 0, m_length);
}

void AudioBuffer::copyInterleavedFloats(float* out, uint32_t firstFrame, uint32_t frames) const
{
    const uint32_t channels = m_format.channels;
    for (uint32_t c = 0; c < channels; ++c) {
        const uint32_t plane = m_format.interleaved ? 0 : c;
        const uint32_t stride = m_format.interleaved ? channels : 1;
        const size_t offset = (m_format.interleaved ? c : 0) + size_t(firstFrame) * stride;
        if (m_format.sampleType == SampleType::Float32) {
            const float* in = static_cast<const float*>(m_planes[plane].data) + offset;
            for (uint32_t f = 0; f < frames; ++f)
                out[size_t(f) * channels + c] = in[size_t(f) * stride];
        } else {
            const int16_t* in = static_cast<const int16_t*>(m_planes[plane].data) + offset;
            for (uint32_t f = 0; f < frames; ++f)
                out[size_t(f) * channels + c] = float(in[size_t(f) * stride]) / 32768.0f;
        }
    }
}

} // namespace platform::audio
