#pragma once
// Naming the remote speakers of a transcript after the call. Remote turns carry a voice cluster's
// label ("Speaker " and a number) or "Them"; the names come from who the meeting window showed
// speaking (matched to clusters by time overlap) and from the participants and attendees. Every
// operation is a pure function of its arguments, safe on any thread, and returns turns in the input's
// length and order with only `speaker` changed.

#include "nalto/model/merged_segment.h"
#include "nalto/speakers/speaker_activity.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

namespace ClusterNamer {

// A stretch of time, in seconds from the start of the recording, in which a person was shown speaking.
struct Interval {
    double start = 0;
    double end = 0;

    friend bool operator==(const Interval&, const Interval&) = default;
};

// A person's name as the meeting window shows it → that person's intervals in time order.
using SpeakingIntervals = QMap<QString, std::vector<Interval>>;

// The intervals of the events taken in time order (equal times in their order): a start opens one
// unless the name already speaks, a stop closes it, a stop without a start is ignored, and what is
// still open closes at `until`. Both edges move 0.75 s earlier than the events that reported them
// (never before 0, and an end never before its start); `until` is used as it is.
SpeakingIntervals speakingIntervals(const std::vector<SpeakerActivity>& activity, double until);

// The names of the intervals that stand for the user: those whose person key is one of the user's
// own names', and those that overlap the mic turns strictly more than the remote turns.
QSet<QString> localNames(const SpeakingIntervals& intervals, const std::vector<MergedSegment>& mic,
                         const std::vector<MergedSegment>& remote, const QStringList& localUserNames);

// Each voice cluster (the remote turns of one label other than "Them") named after the person whose
// intervals overlap it by at least 3 s and at least twice as much as the runner-up's; a person shown
// speaking for 120 s or more at a stretch must also beat the others by a factor of two before it wins
// over them. The user's own names never win. A name won by several clusters is numbered by their
// first turns' starts: "Dana (voice 1)", "Dana (voice 2)".
std::vector<MergedSegment> nameVoices(const std::vector<MergedSegment>& turns,
                                      const std::vector<SpeakerActivity>& activity, const QStringList& localUserNames);

// When the participants (or, when they name nobody else, the attendees) hold exactly one person
// besides the user, and every remote turn still carries a placeholder ("Them" or "Speaker …"), every
// remote turn takes that person's name, spelled as in the attendees where they have it.
std::vector<MergedSegment> nameSoleOtherPerson(const std::vector<MergedSegment>& turns,
                                               const QStringList& participants, const QStringList& localUserNames,
                                               const QStringList& attendees);

} // namespace ClusterNamer
