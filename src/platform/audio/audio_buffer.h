#pragma once
// Captured audio as the capture code passes it around: a format and a buffer of PCM frames whose
// memory is either its own or borrowed from the audio server for the length of one callback.
// The shape follows what the capture code needs: per-plane data with byte sizes (one plane per
// channel when not interleaved, one plane for all channels when interleaved), a capacity and a
// frame length.

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform::audio {

enum class SampleType { Float32, Int16 };

struct AudioFormat {
    double sampleRate = 0;
    uint32_t channels = 0;
    SampleType sampleType = SampleType::Float32;
    bool interleaved = false;

    uint32_t bytesPerSample() const { return sampleType == SampleType::Float32 ? 4 : 2; }
    // Equal formats carry the same samples in the same layout; with one channel, interleaved and
    // planar are the same layout.
    bool operator==(const AudioFormat& other) const;
    // "48000 Hz, 2 ch, Float32, interleaved"
    QString description() const;
};

class AudioBuffer {
public:
    static constexpr uint32_t maxPlanes = 32;

    struct Plane {
        void* data = nullptr;
        uint32_t byteSize = 0;
    };

    // A buffer with its own zeroed storage for `capacity` frames (frame length 0); none when the
    // format or the size cannot be held.
    static std::optional<AudioBuffer> make(const AudioFormat& format, uint32_t capacity);
    // Wraps memory owned elsewhere without copying; valid only as long as that memory is.
    // Interleaved formats take one plane, planar formats one plane per channel.
    static std::optional<AudioBuffer> borrow(const AudioFormat& format, const Plane* planes, uint32_t planeCount,
                                             uint32_t frames);
    // A deep copy of the frames of `source` into storage of its own, in the same format and with a
    // capacity of its frame length; none when the storage cannot be had. The format is taken as it
    // is, whatever it says.
    static std::optional<AudioBuffer> copy(const AudioBuffer& source);

    const AudioFormat& format() const { return m_format; }
    uint32_t frameCapacity() const { return m_capacity; }
    uint32_t frameLength() const { return m_length; }
    void setFrameLength(uint32_t frames) { m_length = frames <= m_capacity ? frames : m_capacity; }

    uint32_t planeCount() const { return m_planeCount; }
    const Plane& plane(uint32_t index) const { return m_planes[index]; }

    bool hasFloatData() const { return m_format.sampleType == SampleType::Float32 && m_planeCount > 0; }
    // Float samples of a channel with the distance between frames (1 when planar); null when the
    // buffer holds no float samples.
    const float* floatChannel(uint32_t channel, uint32_t* stride) const;
    float* mutableFloatChannel(uint32_t channel, uint32_t* stride);

    // The samples of every frame as interleaved floats (integers scaled to -1…1).
    void copyInterleavedFloats(float* out) const;
    // The same for `frames` frames from `firstFrame`, which must lie within the frame length.
    void copyInterleavedFloats(float* out, uint32_t firstFrame, uint32_t frames) const;

    AudioBuffer(AudioBuffer&&) noexcept = default;
    AudioBuffer& operator=(AudioBuffer&&) noexcept = default;
    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;

private:
    AudioBuffer() = default;
    uint32_t bytesPerFrameOfPlane() const;

    AudioFormat m_format;
    uint32_t m_capacity = 0;
    uint32_t m_length = 0;
    std::array<Plane, maxPlanes> m_planes{};
    uint32_t m_planeCount = 0;
    std::vector<std::byte> m_storage; // empty when borrowed
};

} // namespace platform::audio
