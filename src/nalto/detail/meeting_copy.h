#pragma once
// A meeting's summary copied as Markdown: its title as a heading, the summary and the On screen notes
// with speaker tokens turned into names, each part apart by a blank line. Main thread (the meeting
// record is read there).

#include <QString>

#include <optional>

class MeetingSession;

namespace nalto::dashboard {
class DashboardState;
}

namespace nalto::detail {

// The meeting has a summary, or On screen notes that are not empty.
bool canCopySummary(const MeetingSession& meeting);
// "# <title>", the summary and the On screen notes, joined by a blank line, ending in a line feed;
// none when there is neither summary nor On screen text.
std::optional<QString> summaryMarkdown(const MeetingSession& meeting, const QString& userName);
// Puts that text on the clipboard and shows the copied confirmation "Summary"; nothing without it.
void copySummary(const MeetingSession& meeting, const QString& userName, dashboard::DashboardState& toast);

} // namespace nalto::detail
