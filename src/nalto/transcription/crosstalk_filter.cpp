#include "nalto/transcription/crosstalk_filter.h"

#include "base/log.h"
#include "nalto/files/sound_file.h"

#include <algorithm>
#include <cmath>

namespace CrosstalkFilter {

namespace {

constexpr size_t fewestToJudge = 3;
constexpr double mostlyFreeBelow = 0.25;
constexpr double referenceQuantile = 0.9;
constexpr float thresholdShare = 0.3f;
constexpr double coveredFrom = 0.6;

} // namespace

std::vector<RawSegment> apply(const std::vector<RawSegment>& mic, const std::vector<RawSegment>& remote,
                              const QString& micAudio)
{
    if (mic.empty() || remote.empty())
        return mic;
    auto file = SoundFile::open(micAudio);
    if (!file)
        return mic;
    std::vector<Measured> measured;
    measured.reserve(mic.size());
    for (const RawSegment& segment : mic)
        measured.push_back(Measured{segment, rms(**file, segment.start, segment.end), remoteOverlap(segment, remote)});
    std::vector<RawSegment> kept = filter(measured);
    if (kept.size() < mic.size())
        qCInfo(Log::transcription(), "Crosstalk filter dropped %ld of %ld mic segments", long(mic.size() - kept.size()),
               long(mic.size()));
    return kept;
}

float rms(SoundFile& file, double start, double end)
{
    const double rate = file.sampleRate();
    double first = std::trunc(start * rate);
    if (!(first >= 1))
        first = 0;
    double last = std::trunc(end * rate);
    if (!(last <= double(file.frames())))
        last = double(file.frames());
    if (!(last - first > 0))
        return 0;
    const auto samples = file.read(qint64(first), qint64(last - first));
    if (!samples || samples->empty())
        return 0;
    double sum = 0;
    for (const float sample : *samples)
        sum += double(sample) * double(sample);
    return float(std::sqrt(sum / double(samples->size())));
}

double remoteOverlap(const RawSegment& segment, const std::vector<RawSegment>& remote)
{
    const double duration = segment.end - segment.start;
    if (!(duration > 0))
        return 0;
    double covered = 0;
    for (const RawSegment& other : remote) {
        const double shared = std::min(other.end, segment.end) - std::max(other.start, segment.start);
        if (shared > 0)
            covered += shared;
    }
    return std::min(covered / duration, 1.0);
}

std::vector<RawSegment> filter(const std::vector<Measured>& measured)
{
    std::vector<RawSegment> kept;
    kept.reserve(measured.size());
    if (measured.size() < fewestToJudge) {
        for (const Measured& m : measured)
            kept.push_back(m.segment);
        return kept;
    }
    std::vector<float> pool;
    for (const Measured& m : measured)
        if (m.remoteOverlap < mostlyFreeBelow)
            pool.push_back(m.rms);
    if (pool.empty())
        for (const Measured& m : measured)
            pool.push_back(m.rms);
    std::sort(pool.begin(), pool.end());
    const float reference = pool[size_t(double(pool.size() - 1) * referenceQuantile)];
    const float threshold = thresholdShare * reference;
    for (const Measured& m : measured)
        if (!(m.rms < threshold && m.remoteOverlap >= coveredFrom))
            kept.push_back(m.segment);
    return kept;
}

} // namespace CrosstalkFilter
