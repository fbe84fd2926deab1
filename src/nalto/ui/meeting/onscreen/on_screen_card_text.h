#pragma once
// What the On screen card says and ties together, without widgets: the reason a queued reading
// waits, and the attachment a fact's time points at. Pure.

#include "nalto/model/session_state.h"
#include "nalto/summaries/summary_model.h"

#include <memory>
#include <optional>
#include <vector>

class MeetingAttachment;

namespace nalto::ui::OnScreenCardText {

// The reason beside the progress indicator of a queued reading (the battery row aside): with a model
// in use or ready, the recording or the queue; else the model's download (its percentage cut towards
// zero) or the model itself.
QString waitingText(bool recording, bool modelInUse, const SummaryModel::State& state);

// Why the read button (Read Files, Retry, Read Again) is disabled, as its help text says it; none
// while it is enabled: the summaries setting and the meeting's state as for the Summary card's action,
// then the files themselves.
std::optional<QString> readUnavailable(bool summariesEnabled, SessionState state, bool hasAttachments);

// The first attachment, in the given (meeting) order, whose clock text is the fact's: times match at
// whole seconds, and an attachment without a time reads as 00:00. None for a fact without a time.
std::shared_ptr<MeetingAttachment> matchingAttachment(std::optional<double> factOffset,
                                                      const std::vector<std::shared_ptr<MeetingAttachment>>& ordered);

} // namespace nalto::ui::OnScreenCardText
