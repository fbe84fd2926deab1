#pragma once
// A meeting's summary copied as Markdown: its title as a heading, the summary and the On screen notes
// with speaker tokens turned into names, each part apart by a blank line. Main thread (the meeting
// record is read there).

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class MeetingSession;
class SessionOrchestrator;
class SessionStore;
enum class TranscriptionLocale;

namespace nalto::dashboard {
class DashboardState;
class Dialogs;
}

namespace nalto::detail {

// The meeting has a summary, or On screen notes that are not empty.
bool canCopySummary(const MeetingSession& meeting);
// "# <title>", the summary and the On screen notes, joined by a blank line, ending in a line feed;
// none when there is neither summary nor On screen text.
std::optional<QString> summaryMarkdown(const MeetingSession& meeting, const QString& userName);
// Puts that text on the clipboard and shows the copied confirmation "Summary"; nothing without it.
void copySummary(const MeetingSession& meeting, const QString& userName, dashboard::DashboardState& toast);

// The transcript of a done meeting as Markdown: the export header and its turns with speaker names,
// the user's own turns named and marked; none for a meeting not done or without an end.
std::optional<QString> transcriptMarkdown(const std::shared_ptr<MeetingSession>& meeting, SessionStore& store,
                                          const QString& userName);
// Puts the transcript on the clipboard and shows "Transcript"; nothing without one.
void copyTranscript(const std::shared_ptr<MeetingSession>& meeting, SessionStore& store, const QString& userName,
                    dashboard::DashboardState& toast);
// Puts the meeting's link on the clipboard and shows "Link".
void copyLink(const MeetingSession& meeting, dashboard::DashboardState& toast);
// Asks where to save the transcript (suggesting the export's file name) and writes it there whole:
// through a temporary file moved into place, so a failed write leaves what was there. `done` hears
// the path written, or none when the user cancelled, there was nothing to write or writing failed.
void exportMarkdown(const std::shared_ptr<MeetingSession>& meeting, SessionStore& store, const QString& userName,
                    dashboard::Dialogs& dialogs, std::function<void(std::optional<QString>)> done = {});

// Asks before transcribing the meeting again in `language`, naming what would be lost; on yes the
// coordinator stores the language and queues the meeting. Nothing on no.
void confirmAndReprocess(const std::shared_ptr<MeetingSession>& meeting, TranscriptionLocale language,
                         SessionOrchestrator& orchestrator, dashboard::Dialogs& dialogs);

// What copying a meeting puts on the clipboard, and the copied confirmation that names it.
struct CopyPayload {
    QString text;
    QString label; // "Summary" or "Link"
    bool operator==(const CopyPayload&) const = default;
};
// The summary's Markdown (as copySummary copies it) when the meeting has a summary, else its link
// "nalto://meeting/<id>". Writes nothing to the clipboard.
CopyPayload copyPayload(const MeetingSession& meeting, const QString& userName);

// Asks before deleting the meeting for good; on yes moves the dashboard off it (to Today when it
// shows it), takes it out of the history and hands it to `remove`. Nothing on no.
void deleteMeetingWithConfirmation(const std::shared_ptr<MeetingSession>& meeting, dashboard::Dialogs& dialogs,
                                   dashboard::DashboardState& dashboard,
                                   std::function<void(const std::shared_ptr<MeetingSession>&)> remove);

} // namespace nalto::detail
