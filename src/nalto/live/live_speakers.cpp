#include "nalto/live/live_speakers.h"

#include "nalto/speakers/person_names.h"

#include <algorithm>
#include <limits>

namespace {

// A line needs this share of its length (at least a tenth of a second) spoken by one participant.
constexpr double kShareOfLine = 0.3;
constexpr double kShortestLine = 0.1;

} // namespace

LiveSpeakers::LiveSpeakers(const QStringList& ownNames, QObject* parent)
    : QObject(parent)
{
    for (const QString& name : ownNames) {
        const QString key = personNameKey(name);
        if (!key.isEmpty())
            m_local.insert(key);
    }
}

void LiveSpeakers::record(const QString& name, bool speaking, double at)
{
    if (m_local.contains(personNameKey(name)))
        return;
    m_events.push_back(SpeakerActivity{at, name, speaking});
    // Whoever has not stopped yet speaks on past the end of every line.
    ClusterNamer::SpeakingIntervals intervals =
        ClusterNamer::speakingIntervals(m_events, std::numeric_limits<double>::max());
    if (intervals == m_intervals)
        return;
    m_intervals = std::move(intervals);
    emit intervalsChanged();
}

void LiveSpeakers::roster(const QStringList& names)
{
    QMap<QString, QString> others = m_others;
    for (const QString& name : names) {
        const QString key = personNameKey(name);
        if (key.isEmpty() || m_local.contains(key) || others.contains(key))
            continue;
        others.insert(key, displayNameFromHandle(name));
    }
    if (others == m_others)
        return;
    m_others = std::move(others);
    emit othersChanged();
}

QString LiveSpeakers::speaker(const LiveTranscript::Line& line) const
{
    if (line.track != AudioTrack::Remote)
        return QStringLiteral("Me");
    const double threshold = kShareOfLine * std::max(kShortestLine, line.end - line.start);
    struct Overlap {
        QString name;
        double seconds = 0;
    };
    std::vector<Overlap> kept;
    for (auto it = m_intervals.constBegin(); it != m_intervals.constEnd(); ++it) {
        double seconds = 0;
        for (const ClusterNamer::Interval& interval : it.value())
            seconds += std::max(0.0, std::min(interval.end, line.end) - std::max(interval.start, line.start));
        if (seconds >= threshold)
            kept.push_back({it.key(), seconds});
    }
    std::sort(kept.begin(), kept.end(), [](const Overlap& a, const Overlap& b) { return a.seconds > b.seconds; });
    if (!kept.empty() && (kept.size() == 1 || kept[0].seconds >= 2 * kept[1].seconds))
        return displayNameFromHandle(kept[0].name);
    if (m_others.size() == 1)
        return m_others.first();
    return QStringLiteral("Them");
}
