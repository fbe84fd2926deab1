#pragma once
// What the Summary card says and draws, without widgets: the reason a queued summary waits, and one
// summary line as rich text with its inline styles and find highlights. Pure.

#include "nalto/model/session_state.h"
#include "nalto/search/search_highlight.h"
#include "nalto/summaries/summary_model.h"
#include "nalto/summaries/summary_text.h"

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

namespace nalto::ui::SummaryCardText {

// The reason beside the progress indicator of a queued summary (the battery row aside): a model in
// use waits for the recording or for other meetings; without one, for the model's download (its
// percentage cut towards zero), or for the model itself.
QString waitingReason(bool recording, bool modelInUse, const SummaryModel::State& state);

// Why the card's model action (Summarize, Retry, Regenerate) is disabled, as its help text says it;
// none while it is enabled. The setting comes first: turning it on is what the user can do now.
std::optional<QString> actionUnavailable(bool summariesEnabled, SessionState state);

// The colours of a find match and of the current match; the text over both is black.
QColor matchColor();
QColor currentMatchColor();

// The line's characters as HTML: emphasis, strong and code spans, and the highlights as backgrounds.
QString html(const StyledText& line, const std::vector<SearchHighlight::Highlight>& highlights);

} // namespace nalto::ui::SummaryCardText
