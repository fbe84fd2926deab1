#include "nalto/transcription/track_merge.h"

#include "nalto/speakers/speaker_renames.h"

#include <algorithm>

namespace {

constexpr double lowestConfidence = 0.2;

} // namespace

std::vector<MergedSegment> mergeTracks(const std::vector<RawSegment>& mic, const std::vector<RawSegment>& remote,
                                       double maxGap)
{
    std::vector<MergedSegment> pieces;
    pieces.reserve(mic.size() + remote.size());
    const auto add = [&pieces](const std::vector<RawSegment>& segments, AudioTrack track) {
        for (const RawSegment& segment : segments) {
            QString text = segment.text.trimmed();
            if (text.isEmpty())
                continue;
            const QString speaker = segment.speaker.value_or(track == AudioTrack::Mic ? QStringLiteral("Me")
                                                                                       : QStringLiteral("Them"));
            pieces.push_back(MergedSegment{segment.start, segment.end, speaker, std::move(text), track,
                                           segment.confidence, {}});
        }
    };
    add(mic, AudioTrack::Mic);
    add(remote, AudioTrack::Remote);
    std::stable_sort(pieces.begin(), pieces.end(), [](const MergedSegment& a, const MergedSegment& b) {
        return a.start < b.start || (a.start == b.start && a.track == AudioTrack::Mic && b.track == AudioTrack::Remote);
    });
    return SpeakerRenames::merged(pieces, maxGap);
}

std::vector<MergedSegment> dropLowConfidence(const std::vector<MergedSegment>& turns)
{
    std::vector<MergedSegment> kept;
    kept.reserve(turns.size());
    std::copy_if(turns.begin(), turns.end(), std::back_inserter(kept), [](const MergedSegment& turn) {
        return !turn.confidence || *turn.confidence >= lowestConfidence;
    });
    return kept;
}
