#include "nalto/transcription/diarization.h"

#include "base/log.h"
#include "nalto/speakers/speaker_activity.h"

#include <QFileInfo>
#include <QHash>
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

namespace AudioDiarizer {

std::vector<SpeakerTurn> turns(std::vector<EngineSegment> segments)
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

} // namespace AudioDiarizer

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
