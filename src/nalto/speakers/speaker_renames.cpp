#include "nalto/speakers/speaker_renames.h"

#include "platform/text/unicode_text.h"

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
    std::vector<MergedSegment> out;
    out.reserve(segments.size());
    for (const MergedSegment& segment : segments) {
        if (!out.empty()) {
            MergedSegment& last = out.back();
            if (last.track == segment.track && last.speaker == segment.speaker && segment.start - last.end <= maxGap) {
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
                continue;
            }
        }
        out.push_back(segment);
    }
    return out;
}

} // namespace SpeakerRenames
