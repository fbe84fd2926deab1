#include "nalto/transcription/language_detector.h"

#include "base/log.h"
#include "nalto/files/data_directory.h"
#include "nalto/files/sound_file.h"

#include <QFile>
#include <QUuid>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace LanguageDetector {

namespace {

constexpr qint64 kLeastWords = 12;
constexpr qint64 kEnoughWords = 40;
constexpr double kShortestRecording = 10;
constexpr double kExcerptSeconds = 45;
constexpr double kLeastRemaining = 22.5;
constexpr std::array<double, 4> kWindowFractions{0.0, 0.3, 0.6, 0.85};

// The index of the first score with the highest value of `key` among `indices`.
template <typename Key>
std::size_t best(const std::vector<Score>& scores, const std::vector<std::size_t>& indices, Key key)
{
    std::size_t chosen = indices.front();
    for (std::size_t i : indices) {
        if (key(scores[i]) > key(scores[chosen]))
            chosen = i;
    }
    return chosen;
}

bool hasEnoughWords(const std::vector<Score>& scores)
{
    return std::any_of(scores.begin(), scores.end(), [](const Score& s) { return s.words >= kLeastWords; });
}

// The recording's length in seconds when it can be opened and is long enough to probe; none otherwise.
std::optional<double> usableDuration(const QString& path)
{
    auto file = SoundFile::open(path);
    if (!file || file.value()->sampleRate() <= 0)
        return std::nullopt;
    const double duration = static_cast<double>(file.value()->frames()) / file.value()->sampleRate();
    if (duration < kShortestRecording)
        return std::nullopt;
    return duration;
}

} // namespace

TranscriptionLocale pick(const std::vector<Score>& scores, TranscriptionLocale fallback)
{
    qint64 most = 0;
    for (const Score& score : scores)
        most = std::max(most, score.words);
    const qint64 cut = std::max(kLeastWords, most / 3);
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < scores.size(); ++i) {
        if (scores[i].words >= cut)
            kept.push_back(i);
    }
    if (kept.empty())
        return fallback;

    const auto confidence = [](const Score& s) { return s.meanConfidence.value_or(-1.0); };
    const bool allConfident =
        std::all_of(kept.begin(), kept.end(), [&](std::size_t i) { return scores[i].meanConfidence.has_value(); });
    if (allConfident)
        return scores[best(scores, kept, confidence)].locale;

    std::vector<std::size_t> sure;
    for (std::size_t i : kept) {
        if (scores[i].meanConfidence && *scores[i].meanConfidence >= 0.6)
            sure.push_back(i);
    }
    if (!sure.empty())
        return scores[best(scores, sure, confidence)].locale;

    std::vector<std::size_t> passing;
    for (std::size_t i : kept) {
        if (!scores[i].meanConfidence || *scores[i].meanConfidence >= 0.4)
            passing.push_back(i);
    }
    if (passing.empty())
        passing = kept;
    return scores[best(scores, passing, [](const Score& s) { return s.words; })].locale;
}

void add(TranscriptionLocale locale, qint64 words, std::optional<double> meanConfidence, std::vector<Score>& scores)
{
    const auto found = std::find_if(scores.begin(), scores.end(), [locale](const Score& s) { return s.locale == locale; });
    if (found == scores.end()) {
        scores.push_back({locale, words, meanConfidence});
        return;
    }
    const qint64 total = found->words + words;
    if (found->meanConfidence && meanConfidence) {
        found->meanConfidence =
            total > 0 ? std::optional<double>((found->words * *found->meanConfidence + words * *meanConfidence) / total)
                      : std::nullopt;
    } else if (meanConfidence) {
        found->meanConfidence = meanConfidence;
    }
    found->words = total;
}

QString describe(const std::vector<Score>& scores)
{
    QStringList parts;
    for (const Score& score : scores) {
        const QString confidence = score.meanConfidence ? QString::asprintf("%.2f", *score.meanConfidence)
                                                        : QStringLiteral("-");
        parts.push_back(QStringLiteral("%1 %2w %3").arg(rawValue(score.locale)).arg(score.words).arg(confidence));
    }
    return parts.join(QStringLiteral(", "));
}

Probe appProbe(const platform::UserDefaults& defaults)
{
    return [dependencies = WhisperTranscriber::appDependencies(defaults)](const QString& excerpt, TranscriptionLocale language,
                                                                 std::stop_token stop) {
        return WhisperTranscriber::probe(dependencies, excerpt, language, stop);
    };
}

brisko::Result<QString, TranscriptionError> makeProbe(const QString& file, double start, double length,
                                                      const QString& root)
{
    auto opened = SoundFile::open(file);
    if (!opened)
        return brisko::fail(TranscriptionError(opened.error()));
    SoundFile& recording = *opened.value();
    const double rate = recording.sampleRate();
    const qint64 frames = recording.frames();
    const double wantedFirst = std::max(0.0, start) * rate;
    const qint64 first = std::isfinite(wantedFirst) ? std::min(frames, static_cast<qint64>(wantedFirst)) : frames;
    const double wantedCount = std::max(0.0, length) * rate;
    const qint64 left = frames - first;
    const qint64 count = std::min<qint64>(
        {left, std::isfinite(wantedCount) ? static_cast<qint64>(wantedCount) : left,
         static_cast<qint64>(std::numeric_limits<std::uint32_t>::max())});
    if (count <= 0)
        return brisko::fail(TranscriptionError(TranscriberError::noAudio()));

    auto samples = recording.read(first, count);
    if (!samples)
        return brisko::fail(TranscriptionError(samples.error()));
    if (auto prepared = DataDirectory::prepare(root); !prepared)
        return brisko::fail(TranscriptionError(FilesError(prepared.error())));
    const QString destination = root + QStringLiteral("/Scratch/probe-")
                                + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".caf");
    if (auto written = SoundFile::writeCaf(destination, rate, recording.channels(), samples.value()); !written)
        return brisko::fail(TranscriptionError(written.error()));
    return destination;
}

std::vector<Score> probe(const QString& file, const std::vector<TranscriptionLocale>& candidates, double duration,
                         const Probe& transcribe, const QString& root, std::stop_token stop)
{
    std::vector<Score> scores;
    for (double fraction : kWindowFractions) {
        if (stop.stop_requested())
            break;
        if (fraction != 0 && duration - duration * fraction < kLeastRemaining)
            continue;
        auto excerpt = makeProbe(file, duration * fraction, kExcerptSeconds, root);
        if (!excerpt)
            continue;
        for (TranscriptionLocale language : candidates) {
            if (stop.stop_requested())
                break;
            auto result = transcribe(excerpt.value(), language, stop);
            if (result) {
                add(language, result.value().words, result.value().meanConfidence, scores);
            } else {
                qCCritical(Log::transcription(), "Language probe for %s failed: %s", qUtf8Printable(rawValue(language)),
                           qUtf8Printable(result.error().description()));
            }
        }
        QFile::remove(excerpt.value());
        if (std::any_of(scores.begin(), scores.end(), [](const Score& s) { return s.words >= kEnoughWords; }))
            break;
    }
    return scores;
}

TranscriptionLocale detect(const QString& remote, const QString& mic, const std::vector<TranscriptionLocale>& candidates,
                           const Probe& transcribe, const QString& root, std::stop_token stop)
{
    if (candidates.size() < 2)
        return candidates.empty() ? TranscriptionLocale::enUS : candidates.front();

    std::vector<Score> deciding;
    bool probed = false;
    if (const std::optional<double> duration = usableDuration(remote)) {
        probed = true;
        deciding = probe(remote, candidates, *duration, transcribe, root, stop);
        if (!hasEnoughWords(deciding)) {
            qCInfo(Log::transcription(), "Language detection: too few words on the remote track; probing the mic track");
            // The mic's scores replace the remote ones only when the mic recording is probed.
            if (const std::optional<double> micDuration = usableDuration(mic))
                deciding = probe(mic, candidates, *micDuration, transcribe, root, stop);
        }
    } else if (const std::optional<double> micDuration = usableDuration(mic)) {
        probed = true;
        deciding = probe(mic, candidates, *micDuration, transcribe, root, stop);
    }
    const TranscriptionLocale chosen = pick(deciding, candidates.front());
    // Without a score the first candidate stands: the line says why there is none.
    const QString heard = !deciding.empty() ? describe(deciding)
                          : probed          ? QStringLiteral("no probe gave a result")
                                            : QStringLiteral("no recording of %1 s or more to probe").arg(kShortestRecording);
    qCInfo(Log::transcription(), "Language detection: %s → %s%s", qUtf8Printable(heard), qUtf8Printable(rawValue(chosen)),
           deciding.empty() ? " (the first candidate)" : "");
    return chosen;
}

} // namespace LanguageDetector
