#include "nalto/speakers/speaker_statistics.h"

#include "nalto/speakers/cluster_namer.h"
#include "nalto/speakers/participant_label.h"
#include "nalto/speakers/person_names.h"
#include "nalto/speakers/speaker_renames.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace SpeakerRenames {

namespace {

using ClusterNamer::Interval;

double lengthOf(const Interval& interval)
{
    const double length = interval.end - interval.start;
    return std::isfinite(length) && length > 0 ? length : 0;
}

// The summed length of `speech`, and how much of it `lit` covers; both unions, sorted and disjoint, so
// each speech interval only meets the lit intervals from where the previous one left off.
std::pair<double, double> coverage(const std::vector<Interval>& speech, const std::vector<Interval>& lit)
{
    double total = 0;
    double covered = 0;
    std::size_t from = 0;
    for (const Interval& s : speech) {
        total += lengthOf(s);
        while (from < lit.size() && lit[from].end <= s.start)
            ++from;
        for (std::size_t j = from; j < lit.size() && lit[j].start < s.end; ++j) {
            const double shared = std::min(s.end, lit[j].end) - std::max(s.start, lit[j].start);
            if (shared > 0)
                covered += shared;
        }
    }
    return {total, covered};
}

} // namespace

std::optional<brisko::diagnostics::MetricSpeakers> statistics(const std::vector<MergedSegment>& segments,
                                                              const std::vector<SpeakerActivity>& activity,
                                                              const QStringList& participants,
                                                              const QStringList& localUserNames,
                                                              std::optional<double> duration,
                                                              std::optional<bool> presentation)
{
    std::vector<MergedSegment> remote;
    std::vector<MergedSegment> mic;
    double recordingEnd = 0;
    bool anyEnd = false;
    for (const MergedSegment& segment : segments) {
        (segment.track == AudioTrack::Remote ? remote : mic).push_back(segment);
        if (std::isfinite(segment.end) && (!anyEnd || segment.end > recordingEnd)) {
            recordingEnd = segment.end;
            anyEnd = true;
        }
    }
    if (remote.empty())
        return std::nullopt;

    const ClusterNamer::SpeakingIntervals intervals = ClusterNamer::speakingIntervals(activity, recordingEnd);
    const QSet<QString> userNames = ClusterNamer::localNames(intervals, mic, remote, localUserNames);

    QSet<QString> userKeys;
    for (const QString& name : userNames)
        userKeys.insert(personNameKey(name));
    for (const QString& name : localUserNames)
        userKeys.insert(personNameKey(name));

    QSet<QString> others;
    for (const QString& participant : participants) {
        if (isNonParticipantLabel(participant))
            continue;
        const QString key = personNameKey(participant);
        if (!key.isEmpty() && !userKeys.contains(key))
            others.insert(key);
    }

    QSet<QString> litNames;
    QSet<QString> litKeys;
    std::vector<Interval> litTime;
    double longest = 0;
    for (auto it = intervals.cbegin(); it != intervals.cend(); ++it) {
        if (userNames.contains(it.key()) || isNonParticipantLabel(it.key()))
            continue;
        litNames.insert(it.key());
        if (const QString key = personNameKey(it.key()); !userKeys.contains(key))
            litKeys.insert(key);
        for (const Interval& interval : it.value()) {
            litTime.push_back(interval);
            longest = std::max(longest, lengthOf(interval));
        }
    }

    std::vector<Interval> speech;
    speech.reserve(remote.size());
    for (const MergedSegment& turn : remote)
        speech.push_back(Interval{turn.start, turn.end});
    const auto [total, covered] = coverage(unionOf(std::move(speech)), unionOf(std::move(litTime)));
    const double litShare = total > 0 ? covered / total : 0;
    const double length = duration.value_or(recordingEnd);
    const double longestShare = longest / (length > 1 ? length : 1.0);

    QHash<QString, std::int64_t> starts;
    std::int64_t maxToggles = 0;
    for (const SpeakerActivity& change : activity)
        if (change.speaking && litNames.contains(change.name))
            maxToggles = std::max(maxToggles, ++starts[change.name]);

    QSet<QString> voices;
    std::int64_t named = 0;
    std::int64_t room = 0;
    for (const MergedSegment& turn : remote) {
        if (voices.contains(turn.speaker))
            continue;
        voices.insert(turn.speaker);
        if (turn.speaker.startsWith(u"Speaker ") || turn.speaker == u"Them")
            continue;
        ++named;
        if (turn.speaker.contains(u" (voice "))
            ++room;
    }

    const auto litCount = std::int64_t(litKeys.size());
    return brisko::diagnostics::MetricSpeakers(std::max(std::int64_t(others.size()), litCount), litCount, maxToggles,
                                               std::int64_t(voices.size()), named, room, litShare, longestShare,
                                               presentation);
}

} // namespace SpeakerRenames
