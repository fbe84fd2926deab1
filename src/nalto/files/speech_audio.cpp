#include "nalto/files/speech_audio.h"

#include "nalto/files/sound_file.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

struct SoxrFree {
    void operator()(soxr_t soxr) const { soxr_delete(soxr); }
};
using Resampler = std::unique_ptr<std::remove_pointer_t<soxr_t>, SoxrFree>;

// The range as source frames [first, end), cut to the file.
std::pair<qint64, qint64> framesOf(const SpeechAudio::Range& range, double rate, qint64 frames)
{
    auto at = [&](double seconds) -> qint64 {
        if (std::isnan(seconds) || seconds <= 0)
            return 0;
        const double frame = std::round(seconds * rate);
        return frame >= double(frames) ? frames : qint64(frame);
    };
    const double start = std::isnan(range.start) ? 0.0 : range.start;
    const qint64 first = at(start);
    const qint64 end = std::isnan(range.duration) ? first : at(start + range.duration);
    return {first, std::max(first, end)};
}

} // namespace

qint64 SpeechAudio::outputLength(qint64 frames, double rate)
{
    return qint64(std::llround(double(frames) * sampleRate / rate));
}

brisko::Status<FilesError> SpeechAudio::stream(SoundFile& file, const Range& range, const Sink& sink)
{
    const double rate = file.sampleRate();
    const int channels = file.channels();
    if (!(rate > 0) || channels <= 0)
        return brisko::fail(SoundError::unreadable(file.path()));
    const auto [first, end] = framesOf(range, rate, file.frames());
    const qint64 wanted = outputLength(end - first, rate);

    Resampler resampler;
    if (rate != sampleRate) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        resampler.reset(soxr_create(rate, sampleRate, 1, &error, &io, &quality, nullptr));
        if (!resampler || error)
            return brisko::fail(SoundError::unreadable(file.path()));
    }

    std::vector<float> frames(size_t(blockFrames) * size_t(channels));
    std::vector<float> mono(channels == 1 ? 0 : size_t(blockFrames));
    // Room for one block's output; the resampler is asked again while it fills it.
    std::vector<float> out(size_t(outputLength(blockFrames, rate)) + 1024);
    qint64 given = 0;
    auto give = [&](const float* samples, size_t count) {
        count = size_t(std::min<qint64>(qint64(count), wanted - given));
        if (count == 0)
            return;
        sink(std::span<const float>(samples, count));
        given += qint64(count);
    };
    // Feeds `count` mono samples (none: the end of the input) through the resampler.
    auto resample = [&](const float* samples, size_t count) -> bool {
        size_t used = 0;
        for (;;) {
            size_t taken = 0;
            size_t made = 0;
            if (soxr_process(resampler.get(), samples ? samples + used : nullptr, count - used, &taken, out.data(),
                             out.size(), &made) != nullptr)
                return false;
            used += taken;
            give(out.data(), made);
            if (samples ? (used >= count && made < out.size()) : made == 0)
                return true;
        }
    };

    for (qint64 at = first; at < end;) {
        const qint64 count = std::min(blockFrames, end - at);
        const auto got = file.read(at, std::span<float>(frames.data(), size_t(count) * size_t(channels)));
        if (!got)
            return brisko::fail(got.error());
        if (*got == 0) // the file holds fewer frames than its header says
            return brisko::fail(SoundError::damaged(file.path()));
        const auto n = size_t(*got);
        const float* samples = frames.data();
        if (channels > 1) {
            for (size_t f = 0; f < n; ++f) {
                const float* frame = frames.data() + f * size_t(channels);
                float sum = 0;
                for (int c = 0; c < channels; ++c)
                    sum += frame[c];
                mono[f] = sum / float(channels);
            }
            samples = mono.data();
        }
        if (resampler) {
            if (!resample(samples, n))
                return brisko::fail(SoundError::unreadable(file.path()));
        } else {
            give(samples, n);
        }
        at += qint64(n);
    }
    if (resampler && !resample(nullptr, 0))
        return brisko::fail(SoundError::unreadable(file.path()));
    // The resampler's last output can fall a sample short of the rounded length.
    const std::vector<float> silence(size_t(wanted - given), 0.0f);
    give(silence.data(), silence.size());
    return {};
}

brisko::Result<std::vector<float>, FilesError> SpeechAudio::read(SoundFile& file, const Range& range)
{
    std::vector<float> samples;
    if (file.sampleRate() > 0) {
        const auto [first, end] = framesOf(range, file.sampleRate(), file.frames());
        samples.reserve(size_t(outputLength(end - first, file.sampleRate())));
    }
    const auto streamed =
        stream(file, range, [&](std::span<const float> block) { samples.insert(samples.end(), block.begin(), block.end()); });
    if (!streamed)
        return brisko::fail(streamed.error());
    return samples;
}

brisko::Result<std::vector<float>, FilesError> SpeechAudio::read(const QString& path, const Range& range)
{
    auto file = SoundFile::open(path);
    if (!file)
        return brisko::fail(file.error());
    return read(**file, range);
}

brisko::Result<std::vector<float>, FilesError> SpeechAudio::read(SoundFile& file)
{
    return read(file, Range{});
}

brisko::Result<std::vector<float>, FilesError> SpeechAudio::read(const QString& path)
{
    return read(path, Range{});
}
