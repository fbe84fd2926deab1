#include "nalto/capture/audio_file_writer.h"

#include "base/log.h"
#include "platform/posix/futex_word.h"

#include <QFileInfo>

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

using platform::audio::AudioBuffer;
using platform::audio::AudioFormat;
using platform::audio::SampleType;

namespace {

// Copies `count` frames from `first` on of a planar buffer into `out` as interleaved frames. The
// sample size is fixed at compile time, so that each sample's copy is one move and not a call.
template <size_t bytesPerSample>
void interleave(const AudioBuffer& buffer, uint32_t first, uint32_t count, uint32_t channels, std::byte* out)
{
    for (uint32_t c = 0; c < channels; ++c) {
        const auto* src = static_cast<const std::byte*>(buffer.plane(c).data) + size_t(first) * bytesPerSample;
        std::byte* dst = out + size_t(c) * bytesPerSample;
        const size_t step = size_t(channels) * bytesPerSample;
        for (uint32_t f = 0; f < count; ++f)
            std::memcpy(dst + size_t(f) * step, src + size_t(f) * bytesPerSample, bytesPerSample);
    }
}

// The samples as a file takes them: float at the file's own rate and channel count.
struct ProcessingFormat {
    double sampleRate = 0;
    uint32_t channels = 0;
    bool matches(const AudioFormat& f) const
    {
        return f.sampleRate == sampleRate && f.channels == channels && f.sampleType == SampleType::Float32;
    }
};

struct Converter {
    AudioFormat input;
    ProcessingFormat output;
    soxr_t soxr = nullptr;
    std::vector<float> floats;
    std::vector<float> mapped;
    std::vector<float> out;
    ~Converter()
    {
        if (soxr)
            soxr_delete(soxr);
    }
};

// A frame count at one rate as the whole frames it spans at another.
uint64_t rescaledFrames(uint64_t frames, double from, double to)
{
    if (frames == 0 || from == to)
        return frames;
    if (!(from > 0) || !(to > 0))
        return 0;
    return uint64_t(std::trunc(double(frames) * (to / from)));
}

void remapChannels(const float* in, uint32_t inChannels, float* out, uint32_t outChannels, size_t frames)
{
    for (size_t f = 0; f < frames; ++f) {
        const float* src = in + f * inChannels;
        float* dst = out + f * outChannels;
        if (inChannels == outChannels) {
            std::memcpy(dst, src, sizeof(float) * inChannels);
        } else if (outChannels == 1) {
            float sum = 0;
            for (uint32_t c = 0; c < inChannels; ++c)
                sum += src[c];
            dst[0] = sum / float(inChannels);
        } else if (inChannels == 1) {
            for (uint32_t c = 0; c < outChannels; ++c)
                dst[c] = src[0];
        } else {
            for (uint32_t c = 0; c < outChannels; ++c)
                dst[c] = c < inChannels ? src[c] : 0.0f;
        }
    }
}

} // namespace

struct AudioFileWriter::Ring {
    struct Slot {
        AudioFormat format;
        uint32_t frames = 0;
        uint64_t gapFrames = 0;  // capture missed these just before this slot (at the slot's rate)
        uint64_t lostFrames = 0; // the ring was full for these just before this slot (same rate)
        std::vector<std::byte> data;
    };
    std::vector<Slot> cells;
    std::atomic<uint64_t> head{0}; // next slot the producer fills
    std::atomic<uint64_t> tail{0}; // next slot the writer reads
    std::atomic<bool> closed{false};
    std::atomic<bool> finishRequested{false};
    // Producer-only (one capture thread per track): silence owed to the next slot, at pendingRate.
    uint64_t pendingGap = 0;
    uint64_t pendingLost = 0;
    double pendingRate = 0;

    void owe(uint64_t gap, uint64_t lost, double rate)
    {
        if (pendingRate != rate) {
            pendingGap = rescaledFrames(pendingGap, pendingRate, rate);
            pendingLost = rescaledFrames(pendingLost, pendingRate, rate);
            pendingRate = rate;
        }
        pendingGap += gap;
        pendingLost += lost;
    }
};

struct AudioFileWriter::TrackState {
    SNDFILE* file = nullptr;
    ProcessingFormat format;
    std::unique_ptr<Converter> converter;
    std::optional<CaptureError> failure;
    bool finished = false;
    bool overflowLogged = false;
    // The silence still to write before the slot at the ring's tail (file frames).
    bool slotStarted = false;
    uint64_t silenceLeft = 0;
    std::vector<float> zeros; // one second of the file's frames
    // Frames written since the header last recorded the data size.
    uint64_t framesSinceHeader = 0;
    ~TrackState()
    {
        if (file)
            sf_close(file);
    }
};

AudioFileWriter::AudioFileWriter(std::map<AudioTrack, QString> paths)
    : AudioFileWriter(std::move(paths), RingSize{})
{
}

AudioFileWriter::AudioFileWriter(std::map<AudioTrack, QString> paths, RingSize ring)
    : m_ringSize(ring), m_paths(std::move(paths))
{
    for (AudioTrack track : allAudioTracks) {
        auto r = std::make_unique<Ring>();
        r->cells.resize(ring.slotCount);
        for (auto& slot : r->cells)
            slot.data.resize(ring.slotBytes);
        m_rings[index(track)] = std::move(r);
        m_state[index(track)] = std::make_unique<TrackState>();
    }
    m_thread = std::thread([this] { run(); });
}

AudioFileWriter::~AudioFileWriter()
{
    m_held = false;
    finishAll();
    m_quit = true;
    wake();
    m_thread.join();
}

void AudioFileWriter::wake()
{
    m_wake.fetch_add(1, std::memory_order_release);
    platform::posix::wakeAllSleepers(m_wake);
}

void AudioFileWriter::setWritingHeld(bool held)
{
    m_held = held;
    wake();
    if (held)
        return;
    std::unique_lock guard(m_lock);
    m_finished.wait(guard, [&] {
        for (const auto& ring : m_rings)
            if (ring->tail.load() != ring->head.load())
                return false;
        return true;
    });
}

void AudioFileWriter::consume(const AudioBuffer& buffer, AudioTrack track)
{
    Ring& ring = *m_rings[index(track)];
    if (ring.closed.load(std::memory_order_acquire) || ring.finishRequested.load(std::memory_order_acquire))
        return;
    const AudioFormat& format = buffer.format();
    const uint32_t frameBytes = format.bytesPerSample() * format.channels;
    if (frameBytes == 0 || !(format.sampleRate > 0))
        return;
    const uint32_t framesPerSlot = m_ringSize.slotBytes / frameBytes;
    if (framesPerSlot == 0)
        return;

    AudioFormat stored = format;
    stored.interleaved = true; // slots always hold interleaved frames
    uint32_t done = 0;
    const uint32_t total = buffer.frameLength();
    while (done < total || total == 0) {
        const uint32_t count = std::min(framesPerSlot, total - done);
        const uint64_t head = ring.head.load(std::memory_order_relaxed);
        if (head - ring.tail.load(std::memory_order_acquire) >= ring.cells.size()) {
            // The writer logs it when it writes the lost time as silence.
            ring.owe(0, total - done, format.sampleRate);
            m_overflows.fetch_add(1, std::memory_order_relaxed);
            break;
        }
        Ring::Slot& slot = ring.cells[head % ring.cells.size()];
        ring.owe(0, 0, format.sampleRate);
        slot.format = stored;
        slot.frames = count;
        slot.gapFrames = std::exchange(ring.pendingGap, 0);
        slot.lostFrames = std::exchange(ring.pendingLost, 0);
        if (format.interleaved || format.channels == 1) {
            std::memcpy(slot.data.data(), static_cast<const std::byte*>(buffer.plane(0).data) + size_t(done) * frameBytes,
                        size_t(count) * frameBytes);
        } else if (format.bytesPerSample() == 4) {
            interleave<4>(buffer, done, count, format.channels, slot.data.data());
        } else {
            interleave<2>(buffer, done, count, format.channels, slot.data.data());
        }
        ring.head.store(head + 1, std::memory_order_release);
        done += count;
        if (total == 0)
            break;
    }
    // The writer looks by itself within its poll interval; a ring filling up does not wait for that.
    const uint64_t held = ring.head.load(std::memory_order_relaxed) - ring.tail.load(std::memory_order_acquire);
    if (held >= std::max<size_t>(1, ring.cells.size() / 4))
        wake();
}

void AudioFileWriter::gap(uint64_t frames, const AudioFormat& format, AudioTrack track)
{
    Ring& ring = *m_rings[index(track)];
    if (ring.closed.load(std::memory_order_acquire) || ring.finishRequested.load(std::memory_order_acquire) ||
        !(format.sampleRate > 0))
        return;
    // Written before the next buffer of the track, which comes in the same callback.
    ring.owe(frames, 0, format.sampleRate);
}

void AudioFileWriter::finish(AudioTrack track)
{
    Ring& ring = *m_rings[index(track)];
    ring.finishRequested.store(true, std::memory_order_release);
    wake();
    std::unique_lock guard(m_lock);
    m_finished.wait(guard, [&] { return m_state[index(track)]->finished; });
}

void AudioFileWriter::finishAll()
{
    finish(AudioTrack::Mic);
    finish(AudioTrack::Remote);
}

std::optional<CaptureError> AudioFileWriter::failure(AudioTrack track) const
{
    std::lock_guard guard(m_lock);
    return m_state[index(track)]->failure;
}

std::optional<CaptureError> AudioFileWriter::firstFailure() const
{
    std::lock_guard guard(m_lock);
    for (AudioTrack track : allAudioTracks)
        if (m_state[index(track)]->failure)
            return m_state[index(track)]->failure;
    return std::nullopt;
}

std::optional<uint32_t> AudioFileWriter::conversionCapacity(uint32_t frames, double inRate, double outRate)
{
    const double product = double(frames) * (outRate / inRate);
    if (!std::isfinite(product) || !(product < 4294967264.0))
        return std::nullopt;
    return uint32_t(std::trunc(product)) + 32;
}

void AudioFileWriter::run()
{
    while (true) {
        const uint32_t seen = m_wake.load(std::memory_order_acquire);
        bool worked = false;
        if (!m_held) {
            for (AudioTrack track : allAudioTracks)
                worked |= drain(track);
            if (worked) {
                // Wakes setWritingHeld(false), which waits for the rings to empty.
                std::lock_guard guard(m_lock);
                m_finished.notify_all();
            }
        }
        if (m_quit)
            return;
        if (!worked)
            platform::posix::sleepWhileEqual(m_wake, seen, pollIntervalMs);
    }
}

namespace {

CaptureError fileError(const QString& what, const QString& path, SNDFILE* file)
{
    QString reason = QString::fromUtf8(sf_strerror(file)).trimmed();
    while (reason.endsWith(u'.'))
        reason.chop(1);
    return CaptureError::plain(
        QStringLiteral("%1 \u201C%2\u201D failed: %3.").arg(what, QFileInfo(path).fileName(), reason));
}

} // namespace

bool AudioFileWriter::drain(AudioTrack track)
{
    Ring& ring = *m_rings[index(track)];
    bool worked = false;
    std::unique_lock guard(m_lock);
    TrackState& st = *m_state[index(track)];
    const QString name = rawValue(track);

    auto fail = [&](CaptureError error) {
        qCCritical(Log::audio(), "Writing %s track failed: %s", qUtf8Printable(name), qUtf8Printable(error.description()));
        st.failure = std::move(error);
        if (st.file) {
            sf_close(st.file);
            st.file = nullptr;
        }
        st.converter.reset();
        ring.closed.store(true, std::memory_order_release);
    };
    auto write = [&](const float* frames, sf_count_t count) {
        if (count == 0)
            return true;
        if (sf_writef_float(st.file, frames, count) != count) {
            fail(fileError(QStringLiteral("Writing"), m_paths[track], st.file));
            return false;
        }
        // The header's data size is brought up to date once a second of audio: a recording the
        // process was killed in then reads back to within a second of the kill, where the size left
        // by the file's creation would read as no audio at all.
        st.framesSinceHeader += uint64_t(count);
        if (st.framesSinceHeader >= uint64_t(std::max(1.0, st.format.sampleRate))) {
            st.framesSinceHeader = 0;
            sf_command(st.file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
        }
        return true;
    };

    while (ring.tail.load(std::memory_order_relaxed) < ring.head.load(std::memory_order_acquire)) {
        const uint64_t tail = ring.tail.load(std::memory_order_relaxed);
        Ring::Slot& slot = ring.cells[tail % ring.cells.size()];
        worked = true;
        if (!st.failure && !st.finished) {
            // Open the track's file in the format of its first buffer.
            if (!st.file) {
                auto path = m_paths.find(track);
                if (path == m_paths.end()) {
                    fail(CaptureError::plain(QStringLiteral("The file doesn\u2019t exist.")));
                } else {
                    SF_INFO info{};
                    info.samplerate = int(std::lround(slot.format.sampleRate));
                    info.channels = int(slot.format.channels);
                    info.format = SF_FORMAT_CAF |
                                  (slot.format.sampleType == SampleType::Float32 ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
                    st.file = sf_open(QFile::encodeName(path->second).constData(), SFM_WRITE, &info);
                    if (!st.file)
                        fail(fileError(QStringLiteral("Creating"), path->second, nullptr));
                    else {
                        st.format = {slot.format.sampleRate, slot.format.channels};
                        st.zeros.assign(size_t(std::max(1.0, std::round(st.format.sampleRate))) * st.format.channels,
                                        0.0f);
                    }
                }
            }
            if (st.file && !st.slotStarted) {
                st.slotStarted = true;
                const double rate = slot.format.sampleRate;
                // The microphone's and the tapped app's own wording, as their recorders always logged it.
                if (slot.gapFrames > 0)
                    qCInfo(Log::audio(), "%s resumed after %.*f s; padding with silence",
                           track == AudioTrack::Mic ? "Mic" : "Tap", 1, double(slot.gapFrames) / rate);
                if (slot.lostFrames > 0 && !st.overflowLogged) {
                    st.overflowLogged = true;
                    qCWarning(Log::audio(), "Writing %s track fell behind; %.1f s of audio will be written as silence",
                              qUtf8Printable(name), double(slot.lostFrames) / rate);
                }
                st.silenceLeft = rescaledFrames(slot.gapFrames + slot.lostFrames, rate, st.format.sampleRate);
            }
            // Silence goes out a second at a time, so a long gap never holds up the other track.
            if (st.file && st.silenceLeft > 0) {
                const uint64_t n = std::min<uint64_t>(st.silenceLeft, st.zeros.size() / st.format.channels);
                if (write(st.zeros.data(), sf_count_t(n)))
                    st.silenceLeft -= n;
                if (st.file && st.silenceLeft > 0)
                    break;
            }
            if (st.file) {
                if (st.format.matches(slot.format)) {
                    write(reinterpret_cast<const float*>(slot.data.data()), slot.frames);
                } else {
                    if (!st.converter || !(st.converter->input == slot.format)) {
                        auto converter = std::make_unique<Converter>();
                        converter->input = slot.format;
                        converter->output = st.format;
                        bool ok = true;
                        if (slot.format.sampleRate != st.format.sampleRate) {
                            soxr_error_t err = nullptr;
                            const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
                            const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
                            converter->soxr = soxr_create(slot.format.sampleRate, st.format.sampleRate,
                                                          st.format.channels, &err, &io, &quality, nullptr);
                            ok = converter->soxr && !err;
                        }
                        if (!ok) {
                            fail(CaptureError::atStep(QStringLiteral("Converting ") + name + QStringLiteral(" buffer"),
                                                      CaptureError::unsupportedFormat));
                        } else {
                            st.converter = std::move(converter);
                            qCInfo(Log::audio(), "%s track now converting %f Hz \u2192 %f Hz", qUtf8Printable(name),
                                   slot.format.sampleRate, st.format.sampleRate);
                        }
                    }
                    if (st.converter) {
                        Converter& cv = *st.converter;
                        const auto capacity =
                            conversionCapacity(slot.frames, slot.format.sampleRate, st.format.sampleRate);
                        if (!capacity) {
                            fail(CaptureError::atStep(QStringLiteral("Allocating conversion buffer"),
                                                      CaptureError::unsupportedFormat));
                        } else {
                            const size_t inSamples = size_t(slot.frames) * slot.format.channels;
                            cv.floats.resize(inSamples);
                            if (slot.format.sampleType == SampleType::Float32) {
                                std::memcpy(cv.floats.data(), slot.data.data(), inSamples * sizeof(float));
                            } else {
                                const auto* in = reinterpret_cast<const int16_t*>(slot.data.data());
                                for (size_t i = 0; i < inSamples; ++i)
                                    cv.floats[i] = float(in[i]) / 32768.0f;
                            }
                            cv.mapped.resize(size_t(slot.frames) * st.format.channels);
                            remapChannels(cv.floats.data(), slot.format.channels, cv.mapped.data(), st.format.channels,
                                          slot.frames);
                            if (!cv.soxr) {
                                write(cv.mapped.data(), slot.frames);
                            } else {
                                cv.out.resize(size_t(*capacity) * st.format.channels);
                                size_t used = 0, produced = 0;
                                // No end of input is ever signalled, so the resampler keeps its
                                // state for the next buffer of the track.
                                soxr_error_t err = soxr_process(cv.soxr, cv.mapped.data(), slot.frames, &used,
                                                                cv.out.data(), size_t(*capacity), &produced);
                                if (err)
                                    fail(CaptureError::atStep(QStringLiteral("Converting ") + name +
                                                                  QStringLiteral(" buffer"),
                                                              CaptureError::unsupportedFormat, QString::fromUtf8(err)));
                                else
                                    write(cv.out.data(), sf_count_t(produced));
                            }
                        }
                    }
                }
            }
        }
        st.slotStarted = false;
        st.silenceLeft = 0;
        ring.tail.store(tail + 1, std::memory_order_release);
        if (m_held)
            break;
    }

    if (ring.finishRequested.load(std::memory_order_acquire) && !st.finished &&
        ring.tail.load() == ring.head.load()) {
        if (st.file) {
            sf_close(st.file);
            st.file = nullptr;
        }
        st.converter.reset();
        st.finished = true;
        ring.closed.store(true, std::memory_order_release);
        worked = true;
        guard.unlock();
        m_finished.notify_all();
    }
    return worked;
}
