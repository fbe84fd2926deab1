#pragma once
// Writes each track of a recording to its own Core Audio Format file ("mic.caf", "remote.caf"):
// a track's file is opened on its first buffer in that buffer's format, later buffers in another
// format are converted (resampled with state kept across buffers), the first failure of a track
// ends that track's writing and is kept for the recorder's stop.
//
// The capture threads never wait for the disk: `consume` copies the buffer into a pre-allocated
// lock-free ring of its track and returns, and `gap` only notes the missing frames. Neither makes a
// system call as a rule: the writer thread looks at the rings every `pollInterval` by itself, and a
// capture thread wakes it only when a ring is a quarter full. One writer
// thread converts and writes, in capture order per track, writes the silence of gaps before the
// buffer that follows them (a second at a time, taking turns with the other track) and does all
// the logging. When a ring is full (the disk fell far behind) the overflow is counted, and the lost
// time is written as silence before the next buffer, so the file keeps the recording's timeline.

#include "nalto/capture/audio_consumer.h"
#include "nalto/capture/capture_error.h"

#include <QString>

#include <array>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class AudioFileWriter final : public AudioConsumer {
public:
    struct RingSize {
        uint32_t slotCount = 64;      // per track
        uint32_t slotBytes = 65536;   // 64 slots of 64 KiB hold about 10 s of 48 kHz stereo float
    };

    // How long new slots may wait for the writer thread to look.
    static constexpr int pollIntervalMs = 20;

    explicit AudioFileWriter(std::map<AudioTrack, QString> paths);
    AudioFileWriter(std::map<AudioTrack, QString> paths, RingSize ring);
    ~AudioFileWriter() override;

    void consume(const platform::audio::AudioBuffer& buffer, AudioTrack track) override;
    void gap(uint64_t frames, const platform::audio::AudioFormat& format, AudioTrack track) override;
    // Writes what the track's ring holds, closes its file and ignores the track from then on;
    // returns once the file is closed.
    void finish(AudioTrack track) override;
    // `mic`, then `remote`.
    void finishAll();

    // The first stored failure (mic before remote), or none.
    std::optional<CaptureError> firstFailure() const;
    std::optional<CaptureError> failure(AudioTrack track) const;
    // Buffers (or parts of buffers) that found their ring full.
    uint64_t overflows() const { return m_overflows.load(); }

    // Frames a converted buffer may need: frames × (out ÷ in), truncated, plus 32; none when that
    // does not fit an unsigned 32-bit count.
    static std::optional<uint32_t> conversionCapacity(uint32_t frames, double inRate, double outRate);

    // Holds the writer thread as a stalled disk would (tests and benchmarks); releasing it returns
    // once the writer has caught up.
    void setWritingHeld(bool held);

    struct Ring;
    struct TrackState;

private:
    void run();
    bool drain(AudioTrack track);
    // Wakes the writer thread at once (a system call): for finishing, holding and full rings.
    void wake();
    static size_t index(AudioTrack track) { return track == AudioTrack::Mic ? 0 : 1; }

    RingSize m_ringSize;
    std::map<AudioTrack, QString> m_paths;
    std::array<std::unique_ptr<Ring>, allAudioTracks.size()> m_rings;

    mutable std::mutex m_lock; // guards the per-track state below (files, converters, failures); writer side only
    std::array<std::unique_ptr<TrackState>, allAudioTracks.size()> m_state;
    std::condition_variable m_finished;

    std::atomic<uint32_t> m_wake{0};
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_held{false};
    std::atomic<uint64_t> m_overflows{0};
    std::thread m_thread;
};
