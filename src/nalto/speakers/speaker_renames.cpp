#include "nalto/speakers/speaker_renames.h"

#include "platform/text/unicode_text.h"

#include <cmath>

namespace SpeakerRenames {

using platform::text::wordCount;

std::vector<MergedSegment> apply(const RenameMap& renames, const std::vector<MergedSegment>& segments)
{
    if (renames.isEmpty())
        return segments;
    std::vector<MergedSegment> out = segments;
    for (MergedSegment& segment : out) {
        const auto it = renames.constFind(segment.speaker);
        if (it != renames.constEnd())
            segment.speaker = it.value();
    }
    return out;
}

std::vector<MergedSegment> merged(const std::vector<MergedSegment>& segments, double maxGap)
{
    const std::vector<std::size_t> starts = mergedStarts(segments, maxGap);
    std::vector<MergedSegment> out;
    out.reserve(starts.size());
    for (std::size_t run = 0; run < starts.size(); ++run) {
        const std::size_t next = run + 1 < starts.size() ? starts[run + 1] : segments.size();
        MergedSegment last = segments[starts[run]];
        for (std::size_t i = starts[run] + 1; i < next; ++i) {
            const MergedSegment& segment = segments[i];
            if (!last.confidence) {
                last.confidence = segment.confidence;
            } else if (segment.confidence) {
                const int a = wordCount(last.text);
                const int b = wordCount(segment.text);
                if (a + b > 0)
                    last.confidence = (*last.confidence * a + *segment.confidence * b) / (a + b);
            }
            last.end = std::max(last.end, segment.end);
            last.text = last.text + u' ' + segment.text;
        }
        out.push_back(std::move(last));
    }
    return out;
}

std::vector<std::size_t> mergedStarts(const std::vector<MergedSegment>& segments, double maxGap)
{
    std::vector<std::size_t> starts;
    const MergedSegment* kept = nullptr;
    double keptEnd = 0; // the later end of the turns joined into the kept one so far
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const MergedSegment& segment = segments[i];
        if (kept && kept->track == segment.track && kept->speaker == segment.speaker
            && segment.start - keptEnd <= maxGap) {
            keptEnd = std::max(keptEnd, segment.end);
            continue;
        }
        starts.push_back(i);
        kept = &segment;
        keptEnd = segment.end;
    }
    return starts;
}

} // namespace SpeakerRenames

namespace SpeakerRenames {

double turnLength(const MergedSegment& segment)
{
    const double length = segment.end - segment.start;
    return std::isfinite(length) && length > 0 ? length : 0;
}

std::vector<Speaker> speakers(const std::vector<MergedSegment>& segments, const RenameMap& renames)
{
    std::vector<Speaker> out;
    for (const MergedSegment& segment : segments) {
        if (segment.track != AudioTrack::Remote)
            continue;
        const QString name = renames.value(segment.speaker, segment.speaker);
        const double length = turnLength(segment);
        const auto it = std::find_if(out.begin(), out.end(), [&](const Speaker& s) { return s.displayName == name; });
        if (it == out.end()) {
            out.push_back(Speaker{{segment.speaker}, name, length, 1});
            continue;
        }
        it->talkTime += length;
        it->turns += 1;
        if (!it->labels.contains(segment.speaker))
            it->labels.push_back(segment.speaker);
    }
    return out;
}

QMap<QString, SampleRange> sampleRanges(const std::vector<MergedSegment>& segments, double maxLength)
{
    QMap<QString, const MergedSegment*> longest;
    for (const MergedSegment& segment : segments) {
        if (segment.track != AudioTrack::Remote)
            continue;
        const double length = turnLength(segment);
        if (length <= 0)
            continue;
        const MergedSegment*& best = longest[segment.speaker];
        if (!best || length > turnLength(*best))
            best = &segment;
    }
    QMap<QString, SampleRange> out;
    for (auto it = longest.cbegin(); it != longest.cend(); ++it)
        out.insert(it.key(), SampleRange{it.value()->start, std::min(it.value()->start + maxLength, it.value()->end)});
    return out;
}

std::optional<MergedSegment> longestTurn(const QStringList& labels, const std::vector<MergedSegment>& segments)
{
    const MergedSegment* best = nullptr;
    for (const MergedSegment& segment : segments) {
        if (segment.track != AudioTrack::Remote || !labels.contains(segment.speaker))
            continue;
        const double length = turnLength(segment);
        if (length > 0 && (!best || length > turnLength(*best)))
            best = &segment;
    }
    if (!best)
        return std::nullopt;
    return *best;
}

std::vector<ClusterNamer::Interval> unionOf(std::vector<ClusterNamer::Interval> intervals)
{
    std::erase_if(intervals, [](const ClusterNamer::Interval& i) {
        const double length = i.end - i.start;
        return !(std::isfinite(length) && length > 0);
    });
    std::stable_sort(intervals.begin(), intervals.end(),
                     [](const ClusterNamer::Interval& a, const ClusterNamer::Interval& b) { return a.start < b.start; });
    std::vector<ClusterNamer::Interval> out;
    for (const ClusterNamer::Interval& interval : intervals) {
        if (!out.empty() && interval.start <= out.back().end)
            out.back().end = std::max(out.back().end, interval.end);
        else
            out.push_back(interval);
    }
    return out;
}

} // namespace SpeakerRenames
