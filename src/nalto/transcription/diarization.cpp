#include "nalto/transcription/diarization.h"

#include "base/log.h"
#include "nalto/files/data_directory.h"
#include "nalto/files/published_models.h"
#include "nalto/files/speech_audio.h"
#include "nalto/speakers/speaker_activity.h"
#include "nalto/system/app_settings.h"
#include "nalto/transcription/parakeet_models.h"
#include "platform/defaults/user_defaults.h"
#include "platform/speech/diarizer.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThread>
#include <QSet>

#include <algorithm>

QString DiarizationError::description() const
{
    return std::visit(
        [](const auto& error) -> QString {
            if constexpr (std::is_same_v<std::decay_t<decltype(error)>, platform::speech::Error>) {
                return QString::fromStdString(error.message);
            } else {
                return error.description();
            }
        },
        cause);
}

namespace {

// The public ONNX exports of pyannote's segmentation-3.0 and of the WeSpeaker ResNet34
// (wespeaker-voxceleb-resnet34-LM), which the speech library reads as they are. Their rows, with the
// files' sizes and hashes, are the published models table's.
const QString kSegmentationId = QStringLiteral("pyannote-segmentation-3.0");
const QString kEmbeddingId = QStringLiteral("wespeaker-voxceleb-resnet34-LM");

struct Networks {
    platform::speech::diarization::SegmentationModel segmentation;
    platform::speech::diarization::EmbeddingModel embedding;
};

// Makes both rows available (one download at a time in the process, shared with the speech model's)
// and loads both networks.
brisko::Result<Networks, DiarizationError> loadNetworks(const AudioDiarizer::Source& source, std::stop_token stop)
{
    for (const ModelRow* row : {&source.segmentation, &source.embedding}) {
        if (ModelStore::Status available =
                ParakeetModels::makeAvailable(ParakeetModels::Source{source.modelsFolder, *row, source.options}, stop);
            !available) {
            return brisko::fail(DiarizationError{available.error()});
        }
    }
    auto path = [&](const ModelRow& row) {
        return QFile::encodeName(ModelStore(source.modelsFolder).path(row, row.files.front())).toStdString();
    };
    auto segmentation = platform::speech::diarization::SegmentationModel::load(path(source.segmentation));
    if (!segmentation) {
        return brisko::fail(DiarizationError{segmentation.error()});
    }
    auto embedding = platform::speech::diarization::EmbeddingModel::load(path(source.embedding));
    if (!embedding) {
        return brisko::fail(DiarizationError{embedding.error()});
    }
    return Networks{std::move(segmentation).value(), std::move(embedding).value()};
}

int threads()
{
    return std::max(1, QThread::idealThreadCount()); // the processors this process may run on
}

} // namespace

ModelRow AudioDiarizer::segmentationRow(const QUrl& base)
{
    return PublishedModels::row(base, kSegmentationId);
}

ModelRow AudioDiarizer::embeddingRow(const QUrl& base)
{
    return PublishedModels::row(base, kEmbeddingId);
}

AudioDiarizer::Source AudioDiarizer::appSource(const platform::UserDefaults& defaults)
{
    const QUrl base = AppSettings::diarizationModelsBaseURL(defaults);
    return {DataDirectory::modelsURL(), segmentationRow(base), embeddingRow(base), {}};
}

AudioDiarizer::AudioDiarizer(std::function<Source()> source) : m_source(std::move(source)) {}

brisko::Result<std::vector<SpeakerTurn>, DiarizationError> AudioDiarizer::diarize(const QString& path, std::stop_token stop)
{
    auto networks = loadNetworks(m_source(), stop);
    if (!networks) {
        return brisko::fail(networks.error());
    }
    auto samples = SpeechAudio::read(path);
    if (!samples) {
        return brisko::fail(DiarizationError{samples.error()});
    }
    auto segments = platform::speech::diarization::diarize(networks->segmentation, networks->embedding, *samples,
                                                           threads(), stop);
    if (!segments) {
        return brisko::fail(DiarizationError{segments.error()});
    }
    std::vector<EngineSegment> found;
    found.reserve(segments->size());
    for (const auto& segment : *segments) {
        found.push_back(EngineSegment{segment.start, segment.end, QString::number(segment.speaker)});
    }
    return turns(std::move(found));
}

void AudioDiarizer::prepare(std::stop_token stop) const
{
    if (auto networks = loadNetworks(m_source(), std::move(stop)); !networks) {
        qCCritical(Log::transcription(), "Diarization models failed to download: %s",
                   qUtf8Printable(networks.error().description()));
        return;
    }
    qCInfo(Log::transcription(), "Diarization models ready");
}

std::vector<SpeakerTurn> AudioDiarizer::turns(std::vector<EngineSegment> segments)
{
    std::stable_sort(segments.begin(), segments.end(),
                     [](const EngineSegment& a, const EngineSegment& b) { return a.start < b.start; });
    QHash<QString, QString> labels;
    std::vector<SpeakerTurn> result;
    result.reserve(segments.size());
    for (const EngineSegment& segment : segments) {
        auto label = labels.constFind(segment.speaker);
        if (label == labels.constEnd()) {
            label = labels.insert(segment.speaker, QStringLiteral("Speaker %1").arg(labels.size() + 1));
        }
        result.push_back(SpeakerTurn{segment.start, segment.end, *label});
    }
    return result;
}

namespace PipelineDiarization {

std::optional<std::vector<SpeakerTurn>> diarize(Diarizer* diarizer, const QString& remotePath, std::stop_token stop)
{
    if (diarizer == nullptr) {
        return std::nullopt;
    }
    auto turns = diarizer->diarize(remotePath, std::move(stop));
    if (!turns) {
        qCCritical(Log::transcription(), "Diarization failed, keeping generic labels: %s",
                   qUtf8Printable(turns.error().description()));
        return std::nullopt;
    }
    QSet<QString> speakers;
    for (const SpeakerTurn& turn : *turns) {
        speakers.insert(turn.speaker);
    }
    qCInfo(Log::transcription(), "Diarized %s: %ld turns, %ld speakers", qUtf8Printable(QFileInfo(remotePath).fileName()),
           static_cast<long>(turns->size()), static_cast<long>(speakers.size()));
    return std::move(turns).value();
}

std::vector<RawSegment> labelRemoteSegments(const std::vector<RawSegment>& segments, std::vector<SpeakerTurn> turns)
{
    if (turns.empty()) {
        return segments;
    }
    std::stable_sort(turns.begin(), turns.end(), [](const SpeakerTurn& a, const SpeakerTurn& b) { return a.start < b.start; });
    std::vector<RawSegment> labelled;
    labelled.reserve(segments.size());
    for (RawSegment segment : segments) {
        segment.speaker = SpeakerActivity::dominantLabel(turns, segment.start, segment.end, labelSlack)
                              .value_or(QStringLiteral("Them"));
        if (auto parts = SpeakerActivity::splitBySpeaker(segment, turns, labelSlack, labelSlack)) {
            labelled.insert(labelled.end(), std::make_move_iterator(parts->begin()), std::make_move_iterator(parts->end()));
        } else {
            labelled.push_back(std::move(segment));
        }
    }
    return labelled;
}

} // namespace PipelineDiarization
