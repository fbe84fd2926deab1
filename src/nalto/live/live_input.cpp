#include "nalto/live/live_input.h"

#include "base/log.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <vector>

using platform::audio::AudioBuffer;
using platform::audio::AudioFormat;
using platform::audio::SampleType;

namespace {

struct SoxrFree {
    void operator()(soxr_t soxr) const { soxr_delete(soxr); }
};
using Soxr = std::unique_ptr<std::remove_pointer_t<soxr_t>, SoxrFree>;

bool usableRate(double rate)
{
    return std::isfinite(rate) && rate > 0;
}

} // namespace

struct LiveConverter::Resampler {
    AudioFormat input;
    std::uint32_t channels = 0; // after the mix-down
    Soxr soxr;                  // none when the rates are equal
    std::vector<float> mixed;   // reused between buffers
};

LiveConverter::LiveConverter(AudioFormat target, AudioTrack track)
    : m_target(target)
    , m_track(track)
{
}

LiveConverter::~LiveConverter() = default;

std::uint32_t LiveConverter::outputCapacity(std::uint32_t frames, double fromRate, double toRate)
{
    return static_cast<std::uint32_t>(std::floor(double(frames) * (toRate / fromRate))) + 32;
}

std::optional<AudioBuffer> LiveConverter::convert(AudioBuffer buffer)
{
    if (buffer.format() == m_target)
        return buffer;
    const AudioFormat& format = buffer.format();

    if (!m_resampler || !(m_resampler->input == format)) {
        m_resampler.reset();
        const bool mixable = m_target.channels == 1 || m_target.channels == format.channels;
        if (usableRate(format.sampleRate) && usableRate(m_target.sampleRate) && format.channels > 0 && mixable &&
            m_target.sampleType == SampleType::Float32) {
            auto made = std::make_unique<Resampler>();
            made->input = format;
            made->channels = m_target.channels;
            bool ok = true;
            if (format.sampleRate != m_target.sampleRate) {
                soxr_error_t error = nullptr;
                const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
                const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
                made->soxr.reset(
                    soxr_create(format.sampleRate, m_target.sampleRate, made->channels, &error, &io, &quality, nullptr));
                ok = made->soxr && !error;
            }
            if (ok)
                m_resampler = std::move(made);
        }
    }
    if (!m_resampler) {
        if (!(m_failedFormat && *m_failedFormat == format)) {
            m_failedFormat = format;
            qCCritical(Log::transcription(), "Live %s: can't convert %f Hz to %f Hz", qUtf8Printable(rawValue(m_track)),
                       format.sampleRate, m_target.sampleRate);
        }
        return std::nullopt;
    }

    const std::uint32_t frames = buffer.frameLength();
    auto output = AudioBuffer::make(m_target, outputCapacity(frames, format.sampleRate, m_target.sampleRate));
    if (!output)
        return std::nullopt;

    // Interleaved floats of the input, mixed down to one channel when the target has one.
    Resampler& resampler = *m_resampler;
    std::vector<float> all(std::size_t(frames) * format.channels);
    buffer.copyInterleavedFloats(all.data());
    if (resampler.channels == 1 && format.channels > 1) {
        resampler.mixed.assign(frames, 0.0f);
        for (std::uint32_t f = 0; f < frames; ++f) {
            float sum = 0;
            for (std::uint32_t c = 0; c < format.channels; ++c)
                sum += all[std::size_t(f) * format.channels + c];
            resampler.mixed[f] = sum / float(format.channels);
        }
    } else {
        resampler.mixed = std::move(all);
    }

    std::vector<float> out(std::size_t(output->frameCapacity()) * resampler.channels);
    std::size_t made = 0;
    if (resampler.soxr) {
        std::size_t used = 0;
        while (used < frames && made < output->frameCapacity()) {
            std::size_t taken = 0;
            std::size_t done = 0;
            if (soxr_process(resampler.soxr.get(), resampler.mixed.data() + used * resampler.channels, frames - used,
                             &taken, out.data() + made * resampler.channels, output->frameCapacity() - made,
                             &done) != nullptr)
                return std::nullopt;
            used += taken;
            made += done;
            if (taken == 0 && done == 0)
                break;
        }
    } else {
        made = std::min<std::size_t>(frames, output->frameCapacity());
        std::copy_n(resampler.mixed.begin(), made * resampler.channels, out.begin());
    }
    if (made == 0)
        return std::nullopt;

    output->setFrameLength(std::uint32_t(made));
    for (std::uint32_t c = 0; c < resampler.channels; ++c) {
        std::uint32_t stride = 0;
        float* channel = output->mutableFloatChannel(c, &stride);
        for (std::size_t f = 0; f < made; ++f)
            channel[f * stride] = out[f * resampler.channels + c];
    }
    return output;
}

LiveInput::LiveInput(LiveFeed& feed, LiveConverter& converter, std::optional<LiveFeed::Item> first,
                     std::function<void()> ended)
    : m_feed(feed)
    , m_converter(converter)
    , m_timeline{converter.target().sampleRate, 0}
    , m_first(std::move(first))
    , m_ended(std::move(ended))
{
}

brisko::Result<std::optional<std::vector<float>>, TranscriptionError> LiveInput::next(std::stop_token stop)
{
    for (;;) {
        std::optional<LiveFeed::Item> item;
        if (m_first) {
            item = std::move(m_first);
            m_first.reset();
        } else {
            item = m_feed.next(stop);
            if (!item) {
                if (!stop.stop_requested() && m_ended)
                    m_ended();
                return std::optional<std::vector<float>>();
            }
        }
        std::optional<AudioBuffer> converted = m_converter.convert(std::move(item->buffer));
        if (!converted)
            continue;
        m_startFrame = m_timeline.startFrame(converted->frameLength(), item->start);
        const std::uint32_t channels = converted->format().channels;
        std::vector<float> block(std::size_t(converted->frameLength()) * channels);
        converted->copyInterleavedFloats(block.data());
        if (channels > 1) {
            for (std::size_t f = 0; f < converted->frameLength(); ++f) {
                float sum = 0;
                for (std::uint32_t c = 0; c < channels; ++c)
                    sum += block[f * channels + c];
                block[f] = sum / float(channels);
            }
            block.resize(converted->frameLength());
        }
        return std::optional<std::vector<float>>(std::move(block));
    }
}
