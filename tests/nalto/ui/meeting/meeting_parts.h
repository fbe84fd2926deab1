#pragma once
// The recording coordinator's parts as the app hands them to the meeting page, the dashboard window
// and their views.
#include "nalto/sessions/orchestrator/session_orchestrator.h"
#include "nalto/ui/meeting/page/meeting_page.h"

#include <optional>

namespace testsupport {

inline nalto::ui::MeetingPage::Parts meetingParts(SessionOrchestrator& coordinator)
{
    return {coordinator, coordinator.recording(), coordinator.work(), coordinator.edits()};
}

// None without a coordinator.
inline std::optional<nalto::ui::MeetingPage::Parts> meetingParts(SessionOrchestrator* coordinator)
{
    if (!coordinator)
        return std::nullopt;
    return meetingParts(*coordinator);
}

} // namespace testsupport
