#include "nalto/speakers/speaker_name_carry_over.h"

#include <QMap>
#include <QSet>

#include <algorithm>

namespace {

struct NamedSpeech {
    double start;
    double end;
    QString name;
};

// The distinct names not among `carried`'s values, in text order (UTF-16 code units, as QMap keeps
// its keys).
QStringList namesLeftOver(const SpeakerRenames::RenameMap& names, const SpeakerRenames::RenameMap& carried)
{
    const QList<QString> given = carried.values();
    const QSet<QString> taken(given.cbegin(), given.cend());
    QStringList left;
    for (const QString& name : names) {
        if (!taken.contains(name))
            left.append(name);
    }
    std::sort(left.begin(), left.end());
    left.erase(std::unique(left.begin(), left.end()), left.end());
    return left;
}

} // namespace

SpeakerNameCarryOver carryOverSpeakerNames(const std::vector<MergedSegment>& oldTurns,
                                           const SpeakerRenames::RenameMap& names,
                                           const std::vector<MergedSegment>& newTurns, double threshold)
{
    if (names.isEmpty())
        return {};

    std::vector<NamedSpeech> named;
    for (const MergedSegment& turn : oldTurns) {
        if (turn.track != AudioTrack::Remote)
            continue;
        const auto it = names.constFind(turn.speaker);
        if (it != names.constEnd())
            named.push_back({turn.start, turn.end, it.value()});
    }
    if (named.empty())
        return {{}, namesLeftOver(names, {})};

    struct LabelSpeech {
        double time = 0;
        QMap<QString, double> overlaps; // name -> seconds; iterated in text order for the tie rule
    };
    QMap<QString, LabelSpeech> labels;
    for (const MergedSegment& turn : newTurns) {
        if (turn.track != AudioTrack::Remote)
            continue;
        LabelSpeech& label = labels[turn.speaker];
        label.time += std::max(0.0, turn.end - turn.start);
        for (const NamedSpeech& old : named) {
            const double overlap = std::min(turn.end, old.end) - std::max(turn.start, old.start);
            if (overlap > 0)
                label.overlaps[old.name] += overlap;
        }
    }

    SpeakerNameCarryOver result;
    for (auto it = labels.cbegin(); it != labels.cend(); ++it) {
        const LabelSpeech& label = it.value();
        if (!(label.time > 0) || label.overlaps.isEmpty())
            continue;
        auto best = label.overlaps.cbegin();
        for (auto o = label.overlaps.cbegin(); o != label.overlaps.cend(); ++o) {
            if (o.value() > best.value())
                best = o;
        }
        if (best.value() / label.time >= threshold)
            result.carried.insert(it.key(), best.key());
    }
    result.notCarried = namesLeftOver(names, result.carried);
    return result;
}
