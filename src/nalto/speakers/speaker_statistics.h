#pragma once
// The speaker block of a processed meeting's performance report. Pure; safe on any thread.

#include "brisko/diagnostics/metric_report.h"
#include "nalto/model/merged_segment.h"
#include "nalto/speakers/speaker_activity.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace SpeakerRenames {

// How well the window's speaking highlights covered a processed meeting, for the performance report:
// tiles seen and lit, the share of remote speech that lit intervals cover, the longest lit interval's
// share of the meeting, the most starts of one name, and the remote voices with the shares named and
// heard as several voices under one name. `duration` is the meeting's length when it has ended. Only
// counts and shares leave; none when the meeting has no remote turn.
std::optional<brisko::diagnostics::MetricSpeakers> statistics(const std::vector<MergedSegment>& segments,
                                                              const std::vector<SpeakerActivity>& activity,
                                                              const QStringList& participants,
                                                              const QStringList& localUserNames,
                                                              std::optional<double> duration,
                                                              std::optional<bool> presentation);

} // namespace SpeakerRenames
