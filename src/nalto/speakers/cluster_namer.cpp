#include "nalto/speakers/cluster_namer.h"

#include "nalto/speakers/participant_label.h"
#include "nalto/speakers/person_names.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace ClusterNamer {

namespace {

// Readers of the meeting window report a change a little after it happens.
constexpr double reportDelay = 0.75;
constexpr double leastOverlap = 3.0;
constexpr double longHeldFrom = 120.0;
constexpr double winningFactor = 2.0;

const QString them = QStringLiteral("Them");
const QString voicePrefix = QStringLiteral("Speaker ");

// Turns in time order, made ready for overlap sums: for each interval only the turns that can reach it
// are visited, in their order, so the sum is the one over every turn. Turns out of order (or with a NaN
// time) are all visited.
class TurnTimes {
public:
    explicit TurnTimes(const std::vector<MergedSegment>& turns)
        : m_turns(turns)
    {
        m_endsSoFar.reserve(turns.size());
        for (std::size_t i = 0; i < turns.size(); ++i) {
            const MergedSegment& turn = turns[i];
            if (std::isnan(turn.start) || std::isnan(turn.end) || (i > 0 && turn.start < turns[i - 1].start))
                m_ordered = false;
            m_endsSoFar.push_back(i == 0 ? turn.end : std::max(m_endsSoFar.back(), turn.end));
        }
    }

    double overlap(const std::vector<Interval>& intervals) const
    {
        double total = 0;
        for (const Interval& interval : intervals) {
            std::size_t from = 0;
            if (m_ordered && !std::isnan(interval.start))
                // Turns that end at or before the interval starts share nothing with it.
                from = std::size_t(std::upper_bound(m_endsSoFar.begin(), m_endsSoFar.end(), interval.start)
                                   - m_endsSoFar.begin());
            for (std::size_t i = from; i < m_turns.size(); ++i) {
                const MergedSegment& turn = m_turns[i];
                if (m_ordered && turn.start >= interval.end)
                    break; // neither this turn nor any later one reaches into the interval
                const double shared = std::min(interval.end, turn.end) - std::max(interval.start, turn.start);
                if (shared > 0)
                    total += shared;
            }
        }
        return total;
    }

private:
    const std::vector<MergedSegment>& m_turns;
    std::vector<double> m_endsSoFar; // the greatest end among turns 0 … i
    bool m_ordered = true;
};

double overlap(const std::vector<Interval>& intervals, const std::vector<MergedSegment>& turns)
{
    return TurnTimes(turns).overlap(intervals);
}

QSet<QString> nameKeys(const QStringList& names)
{
    QSet<QString> keys;
    for (const QString& name : names)
        if (QString key = personNameKey(name); !key.isEmpty())
            keys.insert(std::move(key));
    return keys;
}

struct Cluster {
    QString label;
    std::vector<MergedSegment> turns;
};

struct Candidate {
    QString name;
    double overlap = 0;
    bool longHeld = false;
};

std::optional<QString> pick(const std::vector<Candidate>& candidates)
{
    std::vector<const Candidate*> shortHeld;
    for (const Candidate& c : candidates)
        if (!c.longHeld)
            shortHeld.push_back(&c);
    if (!shortHeld.empty()) {
        const Candidate& best = *shortHeld.front();
        const bool aheadOfRunnerUp = shortHeld.size() == 1 || best.overlap >= winningFactor * shortHeld[1]->overlap;
        const auto longHeld = std::find_if(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.longHeld; });
        const bool aheadOfLongHeld = longHeld == candidates.end() || longHeld->overlap < winningFactor * best.overlap;
        if (aheadOfRunnerUp && aheadOfLongHeld)
            return best.name;
    }
    if (candidates.empty())
        return std::nullopt;
    if (candidates.size() == 1 || candidates[0].overlap >= winningFactor * candidates[1].overlap)
        return candidates[0].name;
    return std::nullopt;
}

bool isPlaceholder(const QString& speaker)
{
    return speaker == them || speaker.startsWith(voicePrefix);
}

} // namespace

SpeakingIntervals speakingIntervals(const std::vector<SpeakerActivity>& activity, double until)
{
    std::vector<SpeakerActivity> events = activity;
    std::stable_sort(events.begin(), events.end(),
                     [](const SpeakerActivity& a, const SpeakerActivity& b) { return a.at < b.at; });
    SpeakingIntervals intervals;
    QMap<QString, double> open;
    std::vector<QString> openOrder; // closes what is left in the order it opened
    for (const SpeakerActivity& event : events) {
        const auto started = open.constFind(event.name);
        if (event.speaking) {
            if (started == open.constEnd()) {
                open.insert(event.name, std::max(0.0, event.at - reportDelay));
                openOrder.push_back(event.name);
            }
        } else if (started != open.constEnd()) {
            const double start = started.value();
            open.remove(event.name);
            openOrder.erase(std::find(openOrder.begin(), openOrder.end(), event.name));
            intervals[event.name].push_back(Interval{start, std::max(start, event.at - reportDelay)});
        }
    }
    for (const QString& name : openOrder) {
        const double start = open.value(name);
        intervals[name].push_back(Interval{start, std::max(start, until)});
    }
    return intervals;
}

QSet<QString> localNames(const SpeakingIntervals& intervals, const std::vector<MergedSegment>& mic,
                         const std::vector<MergedSegment>& remote, const QStringList& localUserNames)
{
    const QSet<QString> userKeys = nameKeys(localUserNames);
    const TurnTimes micTimes(mic);
    const TurnTimes remoteTimes(remote);
    QSet<QString> local;
    for (auto it = intervals.constBegin(); it != intervals.constEnd(); ++it)
        if (userKeys.contains(personNameKey(it.key())) || micTimes.overlap(it.value()) > remoteTimes.overlap(it.value()))
            local.insert(it.key());
    return local;
}

std::vector<MergedSegment> nameVoices(const std::vector<MergedSegment>& turns,
                                      const std::vector<SpeakerActivity>& activity, const QStringList& localUserNames)
{
    if (activity.empty() || turns.empty())
        return turns;
    const double until =
        std::max_element(turns.begin(), turns.end(), [](const auto& a, const auto& b) { return a.end < b.end; })->end;
    const SpeakingIntervals intervals = speakingIntervals(activity, until);
    if (intervals.isEmpty())
        return turns;

    std::vector<MergedSegment> mic;
    std::vector<MergedSegment> remote;
    for (const MergedSegment& turn : turns)
        (turn.track == AudioTrack::Mic ? mic : remote).push_back(turn);
    const QSet<QString> local = localNames(intervals, mic, remote, localUserNames);

    std::vector<Cluster> clusters;
    for (const MergedSegment& turn : remote) {
        if (turn.speaker == them)
            continue;
        auto cluster = std::find_if(clusters.begin(), clusters.end(),
                                    [&turn](const Cluster& c) { return c.label == turn.speaker; });
        if (cluster == clusters.end())
            cluster = clusters.insert(clusters.end(), Cluster{turn.speaker, {}});
        cluster->turns.push_back(turn);
    }

    QSet<QString> longHeld;
    for (auto it = intervals.constBegin(); it != intervals.constEnd(); ++it)
        if (std::any_of(it.value().begin(), it.value().end(),
                        [](const Interval& i) { return i.end - i.start >= longHeldFrom; }))
            longHeld.insert(it.key());

    // The clusters each name won, in cluster order.
    QMap<QString, std::vector<const Cluster*>> won;
    for (const Cluster& cluster : clusters) {
        std::vector<Candidate> candidates;
        for (auto it = intervals.constBegin(); it != intervals.constEnd(); ++it) {
            if (local.contains(it.key()))
                continue;
            const double shared = overlap(it.value(), cluster.turns);
            if (shared >= leastOverlap)
                candidates.push_back(Candidate{it.key(), shared, longHeld.contains(it.key())});
        }
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Candidate& a, const Candidate& b) { return a.overlap > b.overlap; });
        if (const std::optional<QString> name = pick(candidates))
            won[*name].push_back(&cluster);
    }

    QMap<QString, QString> labels; // a cluster's label → its final name
    for (auto it = won.begin(); it != won.end(); ++it) {
        std::vector<const Cluster*>& held = it.value();
        if (held.size() == 1) {
            labels.insert(held.front()->label, it.key());
            continue;
        }
        // Clusters whose first turns start together stay in the order they first appear.
        std::stable_sort(held.begin(), held.end(), [](const Cluster* a, const Cluster* b) {
            return a->turns.front().start < b->turns.front().start;
        });
        for (size_t i = 0; i < held.size(); ++i)
            labels.insert(held[i]->label, it.key() + QStringLiteral(" (voice %1)").arg(i + 1));
    }

    std::vector<MergedSegment> named = turns;
    for (MergedSegment& turn : named)
        if (turn.track == AudioTrack::Remote)
            if (const auto label = labels.constFind(turn.speaker); label != labels.constEnd())
                turn.speaker = label.value();
    return named;
}

std::vector<MergedSegment> nameSoleOtherPerson(const std::vector<MergedSegment>& turns,
                                               const QStringList& participants, const QStringList& localUserNames,
                                               const QStringList& attendees)
{
    const QSet<QString> userKeys = nameKeys(localUserNames);
    // The other people found, by key in the order first seen, with their display names.
    const auto others = [&](const QStringList& names, const auto& display) {
        QStringList keys;
        QStringList displays;
        for (const QString& name : names) {
            const QString key = personNameKey(name);
            if (key.isEmpty() || userKeys.contains(key) || isNonParticipantLabel(name) || keys.contains(key))
                continue;
            keys << key;
            displays << display(name);
        }
        return displays;
    };
    QStringList found = others(participants, [&](const QString& name) { return canonicalName(name, attendees); });
    if (found.isEmpty())
        found = others(attendees, [](const QString& name) { return name; });
    if (found.size() != 1)
        return turns;

    bool anyRemote = false;
    for (const MergedSegment& turn : turns) {
        if (turn.track != AudioTrack::Remote)
            continue;
        if (!isPlaceholder(turn.speaker))
            return turns;
        anyRemote = true;
    }
    if (!anyRemote)
        return turns;
    std::vector<MergedSegment> named = turns;
    for (MergedSegment& turn : named)
        if (turn.track == AudioTrack::Remote)
            turn.speaker = found.front();
    return named;
}

} // namespace ClusterNamer
