#include "nalto/transcription/voice_gate.h"

#include "base/log.h"
#include "nalto/files/data_directory.h"
#include "nalto/files/published_models.h"
#include "nalto/system/app_settings.h"
#include "platform/defaults/user_defaults.h"
#include "platform/speech/voice_activity_model.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <memory>

namespace VoiceGate {
namespace {

// Silero voice activity v6.2.0 in the speech engine's ggml format, as the engine's maintainers
// converted it (the newest conversion published for the engine version we build). Its address, size
// and SHA-256 are the published models table's.
const QString kModelId = QStringLiteral("silero-vad-v6.2.0");

// The process's one downloader, made on first use (safely across threads) and never destroyed.
ParakeetModels::Downloader& processDownloader()
{
    static ParakeetModels::Downloader* const downloader = new ParakeetModels::Downloader(&reportDownload);
    return *downloader;
}

} // namespace

ModelRow modelRow(const QUrl& base)
{
    return PublishedModels::row(base, kModelId);
}

ParakeetModels::Source appSource(const platform::UserDefaults& defaults)
{
    return {DataDirectory::modelsURL(), modelRow(AppSettings::parakeetModelsBaseURL(defaults)), {}};
}

bool isReady(const platform::UserDefaults& defaults)
{
    const ParakeetModels::Source source = appSource(defaults);
    return ModelStore(source.modelsFolder).isReady(source.row);
}

void downloadIfNeeded(const platform::UserDefaults& defaults)
{
    processDownloader().download(appSource(defaults));
}

bool isDownloading()
{
    return processDownloader().downloading();
}

void reportDownload(const ModelStore::Status& status)
{
    if (status)
        qCInfo(Log::transcription(), "Voice detector downloaded; mic lines with no voice are dropped from now on");
    else
        qCCritical(Log::transcription(), "Voice detector download failed: %s", qUtf8Printable(status.error().description()));
}

std::vector<float> chunkProbabilities(std::span<const float> windowProbabilities)
{
    std::vector<float> chunks;
    chunks.reserve((windowProbabilities.size() + windowsPerChunk - 1) / windowsPerChunk);
    for (std::size_t first = 0; first < windowProbabilities.size(); first += windowsPerChunk) {
        const auto chunk = windowProbabilities.subspan(first, std::min(windowsPerChunk, windowProbabilities.size() - first));
        chunks.push_back(*std::max_element(chunk.begin(), chunk.end()));
    }
    return chunks;
}

std::vector<RawSegment> keepVoiced(const std::vector<RawSegment>& segments, std::span<const float> probabilities,
                                   double chunk)
{
    if (probabilities.empty() || !(chunk > 0))
        return segments;
    const double lastIndex = double(probabilities.size() - 1);
    std::vector<RawSegment> kept;
    kept.reserve(segments.size());
    for (const RawSegment& segment : segments) {
        // Indices as doubles, so a time far outside the audio cannot overflow an integer.
        const double first = std::floor((segment.start - reachSeconds) / chunk);
        const double last = std::floor((segment.end + reachSeconds) / chunk);
        const double lo = std::max(first, 0.0);
        const double hi = std::min(last, lastIndex);
        if (!(hi >= lo)) {
            kept.push_back(segment); // wholly outside the analysed audio
            continue;
        }
        const auto window = probabilities.subspan(std::size_t(lo), std::size_t(hi - lo) + 1);
        if (std::any_of(window.begin(), window.end(), [](float p) { return p >= voicedProbability; }))
            kept.push_back(segment);
    }
    return kept;
}

MakeDetector engineDetector()
{
    return [](const std::string& path) -> brisko::Result<Detect, platform::speech::Error> {
        auto loaded = platform::speech::VoiceActivityModel::load(path);
        if (!loaded)
            return brisko::fail(loaded.error());
        auto model = std::make_shared<const platform::speech::VoiceActivityModel>(std::move(loaded).value());
        // Silero is small: more threads than one only wait for each other.
        return Detect([model](std::span<const float> samples, std::stop_token stop) {
            return model->probabilities(samples, 1, stop);
        });
    };
}

Gate::Gate(std::function<ParakeetModels::Source()> source, ParakeetModels::Downloader& downloader, MakeDetector detector)
    : m_source(std::move(source))
    , m_downloader(downloader)
    , m_detector(std::move(detector))
{
}

std::vector<RawSegment> Gate::filter(std::vector<RawSegment> segments, std::span<const float> audio,
                                     std::stop_token stop) const
{
    if (segments.empty())
        return segments;
    const ParakeetModels::Source source = m_source();
    if (!ModelStore(source.modelsFolder).isReady(source.row)) {
        m_downloader.download(source);
        return segments;
    }
    const auto unavailable = [&](const platform::speech::Error& error) {
        if (error.kind != platform::speech::Error::Kind::cancelled)
            qCCritical(Log::transcription(), "Voice gate unavailable, keeping every mic segment: %s", error.message.c_str());
        return segments;
    };
    auto detector = m_detector(QFile::encodeName(ParakeetModels::modelPath(source)).toStdString());
    if (!detector)
        return unavailable(detector.error());
    const auto windows = (*detector)(audio, stop);
    if (!windows)
        return unavailable(windows.error());

    std::vector<RawSegment> kept = keepVoiced(segments, chunkProbabilities(*windows), chunkSeconds);
    if (kept.size() < segments.size())
        qCInfo(Log::transcription(), "Voice gate dropped %ld of %ld mic segments with no voice",
               long(segments.size() - kept.size()), long(segments.size()));
    return kept;
}

std::vector<RawSegment> filter(const platform::UserDefaults& defaults, std::vector<RawSegment> segments,
                               std::span<const float> audio, std::stop_token stop)
{
    const Gate gate([&defaults] { return appSource(defaults); }, processDownloader(), engineDetector());
    return gate.filter(std::move(segments), audio, stop);
}

} // namespace VoiceGate
