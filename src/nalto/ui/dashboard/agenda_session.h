#pragma once
// The Today agenda's copy of a stored meeting: its times, state and calendar link as they are, and the
// user's own action items from its summary as plain sentences, speaker tokens turned into names.

#include "nalto/calendar/today_agenda.h"

#include <QString>

#include <optional>

class MeetingSession;

namespace nalto::ui {

// The copy of `meeting`. Its actions are the summary's "- @ME: …" items, each with its tokens named
// ("@ME" by `userName`, another by its speakers' chosen names, an unknown one by the word for someone
// in the meeting's language), a name repeated in a list said once, and the inline Markdown reduced to
// its characters. No user name, a meeting deleted or held by no context, or no summary: no actions.
// Never fails. Main thread, like the store it reads.
AgendaSession agendaSession(const MeetingSession& meeting, const std::optional<QString>& userName);

} // namespace nalto::ui
