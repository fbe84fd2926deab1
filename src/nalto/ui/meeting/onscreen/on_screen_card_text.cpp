#include "nalto/ui/meeting/onscreen/on_screen_card_text.h"

#include "nalto/model/time_format.h"
#include "nalto/store/meeting_attachment.h"
#include "nalto/ui/meeting/summary/summary_card_text.h"

#include <algorithm>
#include <cmath>

namespace nalto::ui::OnScreenCardText {

std::optional<QString> readUnavailable(bool summariesEnabled, SessionState state, bool hasAttachments)
{
    if (auto unavailable = ui::SummaryCardText::actionUnavailable(summariesEnabled, state))
        return unavailable;
    if (!hasAttachments)
        return QStringLiteral("No files were attached to this meeting.");
    return std::nullopt;
}

QString waitingText(bool recording, bool modelInUse, const SummaryModel::State& state)
{
    using Kind = SummaryModel::State::Kind;
    if (modelInUse || state.kind == Kind::ready)
        return recording ? QStringLiteral("Waiting until the current recording ends…")
                         : QStringLiteral("Waiting to read the files…");
    if (state.kind == Kind::downloading) {
        const double percent = std::trunc(std::clamp(state.fraction, 0.0, 1.0) * 100);
        return QStringLiteral("Waiting for the summary model to download (%1 %)…").arg(qint64(percent));
    }
    return QStringLiteral("Waiting for the summary model; see Settings → Summaries.");
}

std::shared_ptr<MeetingAttachment> matchingAttachment(std::optional<double> factOffset,
                                                      const std::vector<std::shared_ptr<MeetingAttachment>>& ordered)
{
    if (!factOffset)
        return nullptr;
    const QString clock = formatClock(*factOffset);
    for (const auto& attachment : ordered)
        if (formatClock(attachment->offset().value_or(-1)) == clock)
            return attachment;
    return nullptr;
}

} // namespace nalto::ui::OnScreenCardText
