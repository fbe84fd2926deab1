#pragma once
// The forms in which a meeting leaves the app: its summary and On screen notes as Markdown, the whole
// transcript as Markdown (copied, or saved to a file the user picks), and its link. Each copy puts one
// plain-text item on the clipboard and shows the copied confirmation with the word for what it was;
// with nothing to copy nothing changes. Also the two questions the meeting's menus share: before
// transcribing again and before deleting. Main thread (the meeting record is read there).

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class MeetingSession;
class MeetingEdits;
enum class TranscriptionLocale;

namespace nalto::ui {
class DashboardState;
class Dialogs;
}

namespace nalto::ui {

// The meeting has a summary (even an empty one), or On screen text that is not empty (white space
// counts: this is a cheap test on the stored texts, and the copy may still find nothing).
bool canCopySummary(const MeetingSession& meeting);
// "## On screen", a line feed and the On screen text with names for the speaker tokens (the user as
// `userName`, "Me" when blank), trimmed; none when nothing is left.
std::optional<QString> onScreenSection(const MeetingSession& meeting, const QString& userName);
// "# <title>", a blank line, the summary with names (trimmed, kept even when empty) and the On screen
// section, apart by a blank line, ending in a line feed; none when there is neither.
std::optional<QString> summaryMarkdown(const MeetingSession& meeting, const QString& userName);
// Put that text / the On screen section and a line feed on the clipboard and show "Summary" / "On
// screen"; nothing when there is no text.
void copySummary(const MeetingSession& meeting, const QString& userName, ui::DashboardState& toast);
void copyOnScreen(const MeetingSession& meeting, const QString& userName, ui::DashboardState& toast);

// The transcript as Markdown, as it is copied and exported: the export header, then the turns with
// the chosen speaker names and neighbouring turns of one speaker joined, the user's own under the
// user's name (unmarked), dates in the computer's time zone. For a meeting in any state.
QString transcriptMarkdown(const MeetingSession& meeting, const QString& userName);
// Puts the transcript on the clipboard and shows "Transcript".
void copyTranscript(const MeetingSession& meeting, const QString& userName, ui::DashboardState& toast);
// Puts the meeting's link "nalto://meeting/<ID>" on the clipboard and shows "Link".
void copyLink(const MeetingSession& meeting, ui::DashboardState& toast);

// Asks where to save the transcript (suggesting the export's file name in the computer's time zone),
// then writes it there whole as UTF-8 through a file beside it that replaces the target, so a failed
// write leaves nothing new. A failure is logged ("Export failed: …") and shown as "The transcript
// couldn't be exported." with the reason. `done` hears the path written, or none when the user
// cancelled or writing failed.
void exportMarkdown(const std::shared_ptr<MeetingSession>& meeting, const QString& userName,
                    ui::Dialogs& dialogs, std::function<void(std::optional<QString>)> done = {});

// What the window's copy command copies for the selected meeting, and the word the confirmation shows.
struct CopyContent {
    QString text;
    QString label; // "Summary" or "Link"
    bool operator==(const CopyContent&) const = default;
};
// The summary's Markdown when there is one to copy, else the meeting's link. Writes nothing.
CopyContent copyCommandContent(const MeetingSession& meeting, const QString& userName);

// Asks before transcribing the meeting again, naming what would be replaced (an edited summary only
// while summaries are on); on yes the edits reprocess it (`language` none: in its own language) or
// store the new language and reprocess.
void confirmAndReprocess(const std::shared_ptr<MeetingSession>& meeting, std::optional<TranscriptionLocale> language,
                         MeetingEdits& edits, bool summariesEnabled, ui::Dialogs& dialogs);

// Asks before deleting the meeting for good; on yes clears the dashboard's selection when it shows
// the meeting, takes the meeting out of the back and forward history and has the edits delete it.
void confirmAndDelete(const std::shared_ptr<MeetingSession>& meeting, MeetingEdits& edits,
                      ui::DashboardState& dashboard, ui::Dialogs& dialogs);

} // namespace nalto::ui
